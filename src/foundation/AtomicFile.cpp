#include "foundation/AtomicFile.h"

#include "foundation/UniqueFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {
namespace {

constexpr std::size_t TemporarySuffixLength = 6;
constexpr std::chrono::minutes StaleTemporaryAge{1};

bool WriteAll(int AFd, const std::string& ABytes)
{
    std::size_t done = 0;
    while (done < ABytes.size()) {
        const ssize_t n = ::write(AFd, ABytes.data() + done, ABytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& AFileName)
{
    const auto slash = AFileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : AFileName.substr(0, slash);
}

bool IsReadOnly(const std::string& AFileName)
{
    struct stat info {};
    if (::stat(AFileName.c_str(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0;
}

void SyncFolder(const std::string& AFolder)
{
    TUniqueFd folder(::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
}

// "<file>.XXXXXX": the name a temporary file of ours has beside AFileName.
bool IsTemporaryName(const std::string& AName, const std::string& AFileName)
{
    if (AName.size() != AFileName.size() + 1 + TemporarySuffixLength ||
        AName.compare(0, AFileName.size(), AFileName) != 0 || AName[AFileName.size()] != '.')
        return false;
    return std::all_of(AName.begin() + static_cast<std::ptrdiff_t>(AFileName.size()) + 1, AName.end(),
                       [](char AChar) { return std::isalnum(static_cast<unsigned char>(AChar)) != 0; });
}

// What a writer killed between writing and renaming left behind: each a full copy of the file, perhaps with
// secrets in it. Only files older than any write in progress could be.
void RemoveStaleTemporaries(const std::string& AFileName)
{
    namespace fs = std::filesystem;
    const fs::path file(AFileName);
    const std::string name = file.filename().string();
    const auto staleBefore = fs::file_time_type::clock::now() - StaleTemporaryAge;
    std::error_code error;
    for (fs::directory_iterator entry(file.has_parent_path() ? file.parent_path() : fs::path("."), error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code entryError;
        if (IsTemporaryName(entry->path().filename().string(), name) && entry->is_regular_file(entryError) &&
            entry->last_write_time(entryError) < staleBefore && !entryError)
            fs::remove(entry->path(), entryError);
    }
}

// A name for the finished unnamed file, linked in only to be renamed over AFileName at once.
bool LinkUnnamed(int AFd, const std::string& AFileName, std::string& ATemporary)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
    const std::string descriptor = "/proc/self/fd/" + std::to_string(AFd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        ATemporary = AFileName + ".";
        for (std::size_t i = 0; i < TemporarySuffixLength; ++i)
            ATemporary += Alphabet[pick(random)];
        if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, ATemporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The new contents in a file of their own, flushed to disk and given a name beside AFileName (ATemporary). The
// file has no name while it is written where the file system allows (a crash then leaves nothing behind).
bool WriteTemporary(const std::string& AFileName, const std::string& ABytes, mode_t AMode, std::string& ATemporary)
{
    TUniqueFd fd(::open(FolderOf(AFileName).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, AMode));
    const bool unnamed = fd.IsValid();
    if (!unnamed) {
        ATemporary = AFileName + ".XXXXXX";
        fd.Reset(::mkostemp(ATemporary.data(), O_CLOEXEC));
        if (!fd.IsValid())
            return false;
    }
    bool written = ::fchmod(fd.Get(), AMode) == 0 && WriteAll(fd.Get(), ABytes) && ::fsync(fd.Get()) == 0;
    if (written && unnamed)
        written = LinkUnnamed(fd.Get(), AFileName, ATemporary);
    const bool closed = ::close(fd.Release()) == 0;
    if ((!written || !closed) && !ATemporary.empty())
        ::unlink(ATemporary.c_str());
    return written && closed;
}

}  // namespace

bool WriteFileAtomically(const std::string& AFileName, const std::string& ABytes, mode_t AMode)
{
    if (IsReadOnly(AFileName))
        return false;
    RemoveStaleTemporaries(AFileName);
    std::string temporary;
    if (!WriteTemporary(AFileName, ABytes, AMode, temporary))
        return false;
    if (::rename(temporary.c_str(), AFileName.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(AFileName));
    return true;
}

}  // namespace korvel
