/*
 * Writes, reads back and removes the logon autostart entry. SetAutoRun either builds the entry
 * text through EntryText, whose Exec comes from ExecValueOf, and writes it atomically, or deletes
 * the file. IsAutoRunSet reads the file's [Desktop Entry] group, undoes string escapes on Exec and
 * compares the result with both forms built for the path. Escaping has two layers: ExecProgramOf
 * quotes and doubles "%" for the launcher, then EscapeString applies string-value escapes on top.
 * UnescapeString undoes that second layer when the entry is read.
 */
#include "foundation/AutoRun.h"
#include "foundation/TextUtils.h"

#include "foundation/AtomicFile.h"
#include "foundation/Constants.h"
#include "foundation/ProgramFolders.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace korvel {
namespace {

constexpr std::string_view EntryGroup = "[Desktop Entry]";

// WriteEntry and RemoveEntry both throw this one error, so a caller of SetAutoRun sees the same
// message whichever step failed.
std::runtime_error SetDataError()
{
    return std::runtime_error("Failed to set data for '" + std::string(constants::AppName) + "'");
}

bool NeedsQuoting(const std::string& AArgument)
{
    // An empty path is quoted too, so it still appears as one argument; the set holds blanks,
    // quotes and characters the launcher would split on or expand.
    return AArgument.empty() || AArgument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

// The escapes of a string value in a desktop entry file.
std::string EscapeString(std::string_view AValue)
{
    std::string result;
    for (const char c : AValue) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            // Spaces stay as they are; UnescapeString also accepts "\s" on reading.
            result += c;
        }
    }
    return result;
}

std::string UnescapeString(std::string_view AValue)
{
    std::string result;
    for (std::size_t i = 0; i < AValue.size(); ++i) {
        // A lone backslash at the very end of the value is kept as it is rather than dropped.
        if (AValue[i] != '\\' || i + 1 == AValue.size()) {
            result += AValue[i];
            continue;
        }
        switch (const char next = AValue[++i]) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        default:
            result += next;
        }
    }
    return result;
}

struct TEntryLine {
    std::string Key;
    std::string Value;
};

std::optional<TEntryLine> SplitEntryLine(const std::string& ALine)
{
    // Only the first "=" splits, so a value may itself hold "="; the key is trimmed but the value
    // is kept raw, e.g. " Exec = a=b" gives key "Exec" and value " a=b".
    const auto equals = ALine.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    return TEntryLine{Trim(std::string_view(ALine).substr(0, equals)), ALine.substr(equals + 1)};
}

struct TEntry {
    std::optional<std::string> Exec;  // as stored, string escapes undone
    bool Hidden = false;
};

// A missing or unreadable file yields an entry with no Exec that is not hidden, which IsAutoRunSet
// reports as unset.
TEntry ReadEntry(const std::string& AFileName)
{
    TEntry entry;
    std::ifstream in(AFileName, std::ios::binary);
    bool inEntryGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string trimmed = Trim(line);
        // Every group header switches groups, so keys count only while inside [Desktop Entry] and
        // an Exec in another group is ignored.
        if (trimmed.starts_with('[')) {
            inEntryGroup = trimmed == EntryGroup;
            continue;
        }
        const auto keyValue = inEntryGroup ? SplitEntryLine(line) : std::nullopt;
        if (!keyValue)
            continue;
        // The first Exec wins over later duplicates, while the last Hidden decides; Hidden holds
        // only when its trimmed value is exactly "true".
        if (keyValue->Key == "Exec" && !entry.Exec)
            entry.Exec = UnescapeString(keyValue->Value);
        else if (keyValue->Key == "Hidden")
            entry.Hidden = Trim(keyValue->Value) == "true";
    }
    return entry;
}

std::string EntryText(const std::string& AExePath)
{
    std::string text(EntryGroup);
    text += "\nType=Application\n";
    text += "Name=" + std::string(constants::AppName) + "\n";
    // A path /a\b is quoted with its backslash escaped, giving two backslashes, and EscapeString
    // then doubles each, so the file holds four.
    text += "Exec=" + EscapeString(ExecValueOf(AExePath)) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

void WriteEntry(const std::string& AExePath)
{
    const std::string fileName = AutoRunEntryFileName();
    std::error_code error;
    // The autostart folder may not exist yet; create_directories does not report a folder that
    // already exists as an error.
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), error);
    // Mode 0644 makes the entry readable to everyone, where WriteFileAtomically's default would
    // restrict it to the owner.
    if (error || !WriteFileAtomically(fileName, EntryText(AExePath), 0644))
        throw SetDataError();
}

void RemoveEntry()
{
    std::error_code error;
    // Removing an absent entry is not an error: remove returns false without setting error, so
    // disabling twice succeeds.
    std::filesystem::remove(AutoRunEntryFileName(), error);
    if (error)
        throw SetDataError();
}

}  // namespace

std::string AutoRunEntryFileName()
{
    // The special folder is used directly as a prefix, so its path must end with a separator.
    return GetSpecialFolder(TSpecialFolder::UserAppData) + "autostart/" + std::string(constants::AppName) + ".desktop";
}

namespace {

// AExePath as an Exec program: quoted when needed, "%" doubled.
std::string ExecProgramOf(const std::string& AExePath)
{
    std::string value;
    // Inside double quotes only backslash, quote, backquote and dollar need a backslash, e.g.
    // /opt/my app becomes "/opt/my app" with the quotes.
    if (!NeedsQuoting(AExePath)) {
        value = AExePath;
    } else {
        value = "\"";
        for (const char c : AExePath) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                value += '\\';
            value += c;
        }
        value += '"';
    }
    // "%" starts a field code of the launcher.
    std::string result;
    // Doubling runs after quoting, so a "%" inside quotes is doubled too, e.g. /x%y becomes /x%%y.
    for (const char c : value)
        result += c == '%' ? std::string("%%") : std::string(1, c);
    return result;
}

}  // namespace

std::string ExecValueOf(const std::string& AExePath)
{
    // For example, /usr/bin/k gives "env GNUTLS_NO_IMPLICIT_INIT=1 /usr/bin/k".
    return std::string("env ") + LaunchEnvironment + " " + ExecProgramOf(AExePath);
}

bool IsAutoRunSet(const std::string& AExePath)
{
    const TEntry entry = ReadEntry(AutoRunEntryFileName());
    if (!entry.Exec || entry.Hidden)
        return false;
    // The comparison uses the unescaped, launcher-level form that ExecValueOf and ExecProgramOf
    // build, not the escaped text in the file.
    const std::string stored = Trim(*entry.Exec);
    return !stored.empty() && (stored == ExecValueOf(AExePath) || stored == ExecProgramOf(AExePath));
}

void SetAutoRun(const std::string& AExePath, bool AEnable)
{
    // Enabling rewrites the whole file, replacing any other keys or a Hidden flag a previous entry
    // had.
    if (AEnable)
        WriteEntry(AExePath);
    else
        RemoveEntry();
}

}  // namespace korvel
