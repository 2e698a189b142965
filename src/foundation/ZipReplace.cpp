/*
 * Replaces a file in a folder with the bytes of a named entry from an in-memory zip archive,
 * keeping the old file under a time-stamped backup name. SwapFileFromZipEntry reads the entry
 * before touching the disk, checks that the target is a regular file and takes its permission
 * bits, makes the backup as a hard link (or a copy), then writes the new bytes under a temporary
 * name and renames that over the target. If the write or rename fails, the backup is put back
 * under the target name. The ReplaceFileFromZip overloads and ReplaceFileFromZipEntry all end in
 * it, and PutBackupBack undoes a finished swap.
 */
#include "foundation/ZipReplace.h"

#include "foundation/Log.h"
#include "foundation/UniqueFd.h"
#include "foundation/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>

namespace korvel {
namespace {

// Adds '/' unless the folder is empty or already ends in one, so "opt/app" becomes "opt/app/"; an
// empty folder stays empty, and the names built from it are then relative to the working
// directory.
std::string WithDelimiter(std::string AFolder)
{
    if (!AFolder.empty() && AFolder.back() != '/')
        AFolder += '/';
    return AFolder;
}

// stat follows symbolic links, so a link to a regular file passes; a missing name, a folder or a
// device gives nothing.
std::optional<struct stat> RegularFileInfo(const std::string& AFileName)
{
    struct stat info {};
    if (::stat(AFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

// lstat does not follow links, so this is true only when both names exist as the same inode on the
// same device, that is, as two hard links to one file; false when either lstat fails.
bool SameFile(const std::string& A, const std::string& B)
{
    struct stat a {};
    struct stat b {};
    return ::lstat(A.c_str(), &a) == 0 && ::lstat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Flushes the folder itself so that links, renames and unlinks in it reach the disk; a failure to
// open or sync it is ignored.
void SyncFolder(const std::string& AFolder)
{
    TUniqueFd folder(::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.Get());
}

// write may take fewer bytes than asked, so the loop sends the rest; EINTR retries, while a zero
// or any other error gives false.
bool WriteAll(int AFd, std::string_view AContent)
{
    while (!AContent.empty()) {
        const ssize_t written = ::write(AFd, AContent.data(), AContent.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        AContent.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads 64 KiB at a time until end of file; nothing when the open or any read fails.
std::optional<std::string> ReadWholeFile(const std::string& AFileName)
{
    TUniqueFd file(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    std::string content;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(file.Get(), buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

// A copy with the file's bits, where the file system takes no second link; never over an existing file.
bool CopyToBackup(const std::string& AFrom, const std::string& ATo, mode_t AMode)
{
    const auto content = ReadWholeFile(AFrom);
    if (!content)
        return false;
    // O_EXCL makes the open fail when ATo already exists, so an earlier backup is never
    // overwritten.
    TUniqueFd file(::open(ATo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file)
        return false;
    const bool written = WriteAll(file.Get(), *content) && ::fchmod(file.Get(), AMode) == 0 && ::fsync(file.Get()) == 0;
    // A write error may only show at close, so close is checked too; on any failure the partial
    // copy is unlinked.
    if (::close(file.Release()) == 0 && written)
        return true;
    ::unlink(ATo.c_str());
    return false;
}

// The old file under its backup name as well, so it is never missing from its own name. A second
// link is never made over an existing file: two updates in one second must not lose the first backup.
bool MakeBackup(const std::string& ATarget, const std::string& ABackup, mode_t AMode)
{
    if (::link(ATarget.c_str(), ABackup.c_str()) == 0)
        return true;
    // The backup name is taken: no copy is tried. Any other link error, such as a file system
    // without hard links, falls back to a copy.
    if (errno == EEXIST)
        return false;
    return CopyToBackup(ATarget, ABackup, AMode);
}

// The old file back under its name, and the backup gone, as before the swap began.
bool RestoreBackup(const std::string& ATarget, const std::string& ABackup)
{
    // Renaming one link of a file onto another does nothing at all: the spare name goes instead.
    if (SameFile(ATarget, ABackup))
        return ::unlink(ABackup.c_str()) == 0;
    // rename replaces the target name with the backup in one step, so the name never goes missing.
    return std::rename(ABackup.c_str(), ATarget.c_str()) == 0;
}

// The new content whole on disk under a temporary name beside the target, then renamed over it.
bool WriteAndSwap(const std::string& ATarget, std::string_view AContent, mode_t AMode, const TZipReplaceSeams& ASeams)
{
    // mkostemp swaps the six X's for unique characters and creates that file, reserving the name
    // in the target's folder so the later rename stays on one file system.
    std::string temporary = ATarget + ".XXXXXX";
    TUniqueFd reserved(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!reserved)
        return false;
    // The reserved descriptor is closed at once: the writer opens the name again and truncates it.
    reserved.Reset();
    const bool written = ASeams.WriteNewFile ? ASeams.WriteNewFile(temporary, AContent, AMode)
                                             : WriteNewFile(temporary, AContent, AMode);
    if (written && std::rename(temporary.c_str(), ATarget.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());  // half a program must not stay behind
    return false;
}

bool SwapAndRestoreOnFailure(const std::string& AFolder, const std::string& ATarget, const std::string& ABackup,
                             const std::string& AFileName, std::string_view AContent, mode_t AMode,
                             const TZipReplaceSeams& ASeams)
{
    // After a successful rename the folder is synced so the swap is on disk; after a failure the
    // backup is restored and the folder synced all the same.
    const bool swapped = WriteAndSwap(ATarget, AContent, AMode, ASeams);
    if (swapped) {
        SyncFolder(AFolder);
        TLog::Log("Оновлення файлу " + AFileName + " виконано успішно");
        return true;
    }
    TLog::Log("Помилка підчас збереження файлу " + AFileName);
    if (RestoreBackup(ATarget, ABackup))
        TLog::Log("Відновлення файлу " + AFileName);
    else
        TLog::Log("Помилка відновлення файлу " + AFileName);
    SyncFolder(AFolder);
    return false;
}

}  // namespace

std::string BackupFileName(const std::string& AFolder, const std::string& AFileName,
                           std::chrono::system_clock::time_point AWhen)
{
    // Local time to the second, as "%Y%m%d_%H%M%S": 15 characters, which fit the 32-byte buffer.
    // Two backups within one second get the same name, which MakeBackup refuses.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(AWhen);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    // stem drops only the last extension: folder "/opt/" and "tool.bin" give "/opt/tool" + stamp +
    // ".exe".
    return AFolder + std::filesystem::path(AFileName).stem().string() + stamp + ".exe";
}

bool WriteNewFile(const std::string& AFileName, std::string_view AContent, mode_t AMode)
{
    // O_TRUNC empties a file already under this name; it is created with mode 0600 and gets AMode
    // only through the fchmod below.
    TUniqueFd file(::open(AFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file)
        return false;
    // fchmod, not the creation mode: the umask must not strip the old file's bits.
    const bool written = WriteAll(file.Get(), AContent) && ::fchmod(file.Get(), AMode) == 0 && ::fsync(file.Get()) == 0;
    // close is checked as well, since a deferred write error may only appear there.
    const bool closed = ::close(file.Release()) == 0;
    return written && closed;
}

std::optional<TSwappedFile> SwapFileFromZipEntry(std::string_view AZipBytes, const std::string& AEntryName,
                                                 const std::string& AFileName, const std::string& AFolder,
                                                 const TZipReplaceSeams& ASeams)
{
    // The archive is parsed and the entry read before the folder is touched: a damaged archive
    // throws and a missing entry returns nothing, with no file changed.
    const TZipArchive archive(AZipBytes);
    const auto content = archive.Read(AEntryName);
    if (!content)
        return std::nullopt;
    const auto now = ASeams.Clock ? ASeams.Clock() : std::chrono::system_clock::now();
    const std::string folder = WithDelimiter(AFolder);
    const std::string target = folder + AFileName;
    const auto info = RegularFileInfo(target);
    if (!info)
        return std::nullopt;
    // 07777 keeps the permission bits together with setuid, setgid and sticky, dropping the
    // file-type bits.
    const mode_t mode = info->st_mode & 07777;
    const std::string backup = BackupFileName(folder, AFileName, now);
    if (!MakeBackup(target, backup, mode)) {
        TLog::Log("Не вдалося перейменувати " + AFileName);
        return std::nullopt;
    }
    // The folder is synced before the swap so the backup link is on disk before the target's name
    // is given to new bytes.
    SyncFolder(folder);
    if (!SwapAndRestoreOnFailure(folder, target, backup, AFileName, *content, mode, ASeams))
        return std::nullopt;
    return TSwappedFile{AFileName, target, backup};
}

bool ReplaceFileFromZipEntry(std::string_view AZipBytes, const std::string& AEntryName, const std::string& AFileName,
                             const std::string& AFolder, const TZipReplaceSeams& ASeams)
{
    return SwapFileFromZipEntry(AZipBytes, AEntryName, AFileName, AFolder, ASeams).has_value();
}

bool PutBackupBack(const TSwappedFile& AFile)
{
    // The backup's rename onto the target name is what restores it; the folder synced is the
    // target's parent, and a bare name with no folder gives "" there, which SyncFolder cannot
    // open.
    const bool restored = std::rename(AFile.Backup.c_str(), AFile.Target.c_str()) == 0;
    TLog::Log((restored ? "Відновлення файлу " : "Помилка відновлення файлу ") + AFile.FileName);
    SyncFolder(std::filesystem::path(AFile.Target).parent_path().string());
    return restored;
}

bool ReplaceFileFromZip(std::string_view AZipBytes, const std::string& AFileName, const std::string& AFolder,
                        const TZipReplaceSeams& ASeams)
{
    return ReplaceFileFromZipEntry(AZipBytes, AFileName, AFileName, AFolder, ASeams);
}

bool ReplaceFileFromZip(std::istream& AZipStream, const std::string& AFileName, const std::string& AFolder,
                        const TZipReplaceSeams& ASeams)
{
    // clear resets end-of-file or failure flags from earlier reads, which would otherwise make
    // seekg and the read below do nothing.
    AZipStream.clear();
    AZipStream.seekg(0);
    // The bytes live in this string until the call returns, which outlasts the TZipArchive made
    // from them.
    const std::string bytes{std::istreambuf_iterator<char>(AZipStream), std::istreambuf_iterator<char>()};
    return ReplaceFileFromZip(std::string_view(bytes), AFileName, AFolder, ASeams);
}

}  // namespace korvel
