#pragma once

// Swaps a program file for its counterpart in an update archive, keeping the old file as a
// time-stamped backup beside it. The swap survives a crash or a power loss at any moment: the old
// file stays in place, runnable, until the backup exists and the new file is whole on disk beside
// it; then one rename puts the new file in its place. A failed write leaves the old file as it was.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Seams for tests; an empty member means the real one.
struct TZipReplaceSeams {
    // The moment of the backup's name.
    std::function<std::chrono::system_clock::time_point()> Clock;
    // Writes the new file's temporary name AFileName (beside the target) with AContent and the
    // permission bits AMode; false when it fails.
    std::function<bool(const std::string& AFileName, std::string_view AContent, mode_t AMode)> WriteNewFile;
};

// Replaces AFolder + AFileName by the archive's top-level entry of that name (letters A-Z in any
// case). False, and nothing changed, when the archive has no such entry or the file is not already
// there; false after a failed backup or write, which is logged and undone. The new file keeps the
// old one's permission bits. Throws when the archive is damaged.
bool ReplaceFileFromZip(std::string_view AZipBytes, const std::string& AFileName, const std::string& AFolder,
                        const TZipReplaceSeams& ASeams = {});
// The same with an entry whose name differs from the file's (the archive names the programs as
// the maker's other platform does).
bool ReplaceFileFromZipEntry(std::string_view AZipBytes, const std::string& AEntryName, const std::string& AFileName,
                             const std::string& AFolder, const TZipReplaceSeams& ASeams = {});
// A file swapped for an archive entry, with the old file kept under its backup name.
struct TSwappedFile {
    std::string FileName;  // the swapped file's name, as the log says it
    std::string Target;
    std::string Backup;
};
// The same as ReplaceFileFromZipEntry, telling which file was swapped and where the old one is kept.
std::optional<TSwappedFile> SwapFileFromZipEntry(std::string_view AZipBytes, const std::string& AEntryName,
                                                 const std::string& AFileName, const std::string& AFolder,
                                                 const TZipReplaceSeams& ASeams = {});
// Puts the old file back over a swapped one, as when the new program proved unfit, and logs it.
// False when the backup could not be moved back.
bool PutBackupBack(const TSwappedFile& AFile);
// The same for the whole stream, read from its start.
bool ReplaceFileFromZip(std::istream& AZipStream, const std::string& AFileName, const std::string& AFolder,
                        const TZipReplaceSeams& ASeams = {});

// AFolder + AFileName without its extension + "yyyyMMdd_hhnnss" (local time) + ".exe".
std::string BackupFileName(const std::string& AFolder, const std::string& AFileName,
                           std::chrono::system_clock::time_point AWhen);

// The real writer: the whole content, flushed to disk, with exactly AMode.
bool WriteNewFile(const std::string& AFileName, std::string_view AContent, mode_t AMode);

}  // namespace korvel
