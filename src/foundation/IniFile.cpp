/*
 * Reads and edits an INI file as a list of text lines, so a write changes one line and leaves the
 * rest of the file as it was. Readers scan the file fresh on every call and track whether the
 * current line lies inside the wanted section. Section and key names match through SameTextAscii,
 * and values are trimmed. Write and DeleteKey both go through Change, which takes the writers'
 * lock, re-reads the lines under it, lets a line editor alter them and writes the result back
 * atomically with the file's mode.
 */
#include "foundation/IniFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/FileLock.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvel {
namespace {

// "[name]" gives name; any other line gives nothing.
std::optional<std::string> SectionName(const std::string& ALine)
{
    const std::string line = Trim(ALine);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    // A line of just "[]" gives an empty name, and "[ Main ]" gives "Main".
    return Trim(line.substr(1, line.size() - 2));
}

// "key=value" gives key; comments and lines without "=" give nothing.
std::optional<std::string> KeyName(const std::string& ALine)
{
    const std::string line = Trim(ALine);
    // Comment lines are ruled out before the "=" search, so ";a=b" is never a key.
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    // Only the first "=" splits, so "a = b=c" gives key "a", and readers take "b=c" after that
    // same "=". Callers test for a section first, so "[a=b]" is a section.
    return Trim(line.substr(0, equals));
}

std::vector<std::string> ReadLines(std::istream& AIn)
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(AIn, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    // Strips that three-byte sequence only from the start of the first line, so a file beginning
    // with it still yields its first name as written.
    if (!lines.empty() && lines.front().rfind("\xEF\xBB\xBF", 0) == 0)
        lines.front().erase(0, 3);
    return lines;
}

std::vector<std::string> ReadLines(const std::string& AFileName)
{
    // A file that cannot be opened leaves the stream failed, so no lines come back: an absent file
    // and an unreadable one both read as empty.
    std::ifstream in(AFileName, std::ios::binary);
    return ReadLines(in);
}

void SetKey(std::vector<std::string>& ALines, const std::string& ASection, const std::string& AKey,
            const std::string& AValue)
{
    const std::string entry = AKey + "=" + AValue;
    bool inSection = false;
    // For ["[a]","x=1","","[b]"] and key y of a: sectionEnd goes to 1, then to 2 at "x=1", stays
    // there at the blank line, and the scan stops at "[b]". "y=2" is inserted at 2, before the
    // blank separator.
    std::optional<std::size_t> sectionEnd;  // where a new key of the section goes
    for (std::size_t i = 0; i < ALines.size(); ++i) {
        if (auto section = SectionName(ALines[i])) {
            // The first section line after the matching one ends the scan, so a later section of
            // the same name is never reached.
            if (inSection)
                break;
            inSection = SameTextAscii(*section, ASection);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (auto key = KeyName(ALines[i]); key && SameTextAscii(*key, AKey)) {
            // The key's line is replaced whole, so its old spacing goes too. Only the first match
            // in the section changes.
            ALines[i] = entry;
            return;
        }
        if (!Trim(ALines[i]).empty())
            sectionEnd = i + 1;
    }
    if (sectionEnd) {
        ALines.insert(ALines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
        return;
    }
    // With no matching section, the section is appended at the end of the file with the key as its
    // only line.
    ALines.push_back("[" + ASection + "]");
    ALines.push_back(entry);
}

// Index of the key's line within the section, nothing when absent.
std::optional<std::size_t> FindKey(const std::vector<std::string>& ALines, const std::string& ASection,
                                   const std::string& AKey)
{
    bool inSection = false;
    for (std::size_t i = 0; i < ALines.size(); ++i) {
        if (auto section = SectionName(ALines[i])) {
            // This keeps scanning past the section's end, so the key is also found in a later
            // section of the same name.
            inSection = SameTextAscii(*section, ASection);
            continue;
        }
        if (auto key = KeyName(ALines[i]); inSection && key && SameTextAscii(*key, AKey))
            return i;
    }
    return std::nullopt;
}

// The existing file's permission bits; ANewFileMode for a file still to be made.
mode_t ModeToKeep(const std::string& AFileName, mode_t ANewFileMode)
{
    struct stat info {};
    // Any stat failure, not only absence, gives the new-file mode.
    if (::stat(AFileName.c_str(), &info) != 0)
        return ANewFileMode;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return info.st_mode & 07777;
}

}  // namespace

TIniFile::TIniFile(std::string AFileName, mode_t ANewFileMode)
    : FFileName(std::move(AFileName)), FNewFileMode(ANewFileMode)
{
}

std::optional<std::string> TIniFile::Read(const std::string& ASection, const std::string& AKey) const
{
    bool inSection = false;
    for (const std::string& line : ReadLines(FFileName)) {
        if (auto section = SectionName(line)) {
            inSection = SameTextAscii(*section, ASection);
            continue;
        }
        if (!inSection)
            continue;
        if (auto key = KeyName(line); key && SameTextAscii(*key, AKey))
            return Trim(line.substr(line.find('=') + 1));
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& ASection, const std::string& AKey,
                                 const std::string& ADefault) const
{
    return Read(ASection, AKey).value_or(ADefault);
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(const std::string& ASection) const
{
    std::ifstream in(FFileName, std::ios::binary);
    return ReadSection(in, ASection);
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(std::istream& AText, const std::string& ASection)
{
    std::vector<std::pair<std::string, std::string>> entries;
    bool inSection = false;
    for (const std::string& line : ReadLines(AText)) {
        if (auto section = SectionName(line)) {
            inSection = SameTextAscii(*section, ASection);
            continue;
        }
        // Every key line is kept, including repeated keys and keys of repeated sections.
        if (auto key = KeyName(line); inSection && key)
            entries.emplace_back(*key, Trim(line.substr(line.find('=') + 1)));
    }
    return entries;
}

template <typename TChange> void TIniFile::Change(TChange AChange) const
{
    const mode_t mode = ModeToKeep(FFileName, FNewFileMode);
    // The mode is worked out before the lock, so the lock and the rewritten file get the same
    // mode.
    const TFileLock lock(FFileName, mode);
    if (!lock.Owns())
        throw std::runtime_error("Unable to write to " + FFileName);
    // A file that exists but cannot be read must not be replaced by one holding only this change.
    if (::access(FFileName.c_str(), F_OK) == 0 && ::access(FFileName.c_str(), R_OK) != 0)
        throw std::runtime_error("Unable to write to " + FFileName);
    // The lines are read only once the lock is held, so a change another writer made just before
    // is kept.
    std::vector<std::string> lines = ReadLines(FFileName);
    if (!AChange(lines))
        return;
    std::ostringstream text;
    // Every line, the last one included, ends in a bare LF, so the CR LF endings of a file that
    // was read are not kept.
    for (const std::string& line : lines)
        text << line << '\n';
    if (!WriteFileAtomically(FFileName, text.str(), mode))
        throw std::runtime_error("Unable to write to " + FFileName);
}

void TIniFile::Write(const std::string& ASection, const std::string& AKey, const std::string& AValue) const
{
    // An "=" in the key would split the key at the next read, and a CR or LF would break the entry
    // over two lines. An empty key is refused too. All of these throw before any lock is taken.
    if (AKey.empty() || AKey.find_first_of("=\r\n") != std::string::npos ||
        AValue.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("Unable to write to " + FFileName);
    Change([&](std::vector<std::string>& ALines) {
        SetKey(ALines, ASection, AKey, AValue);
        return true;
    });
}

void TIniFile::DeleteKey(const std::string& ASection, const std::string& AKey) const
{
    Change([&](std::vector<std::string>& ALines) {
        const auto found = FindKey(ALines, ASection, AKey);
        if (found)
            ALines.erase(ALines.begin() + static_cast<std::ptrdiff_t>(*found));
        // A false result when the key is absent skips the rewrite. Only the first matching line is
        // removed.
        return found.has_value();
    });
}

}  // namespace korvel
