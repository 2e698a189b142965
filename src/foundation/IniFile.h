#pragma once

// Reads and writes one INI file the way the profile functions of our Windows peers do: section
// lines in square brackets, key=value lines, names compared without regard to case, values
// trimmed. Every call is a complete open, access and close; nothing is cached.
//
// Several programs and users may write one file (config.ini, a key store): every change re-reads
// the file and rewrites it under an exclusive lock shared by all writers (TFileLock), so no
// writer's change is lost, and replaces it atomically, so no reader sees half a file.

#include <istream>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvel {

class TIniFile {
public:
    // ANewFileMode: the mode of the file when a write creates it; an existing file keeps its own.
    explicit TIniFile(std::string AFileName, mode_t ANewFileMode = 0644);

    const std::string& FileName() const { return FFileName; }

    // The value, or nothing when the file, the section or the key is absent.
    std::optional<std::string> Read(const std::string& ASection, const std::string& AKey) const;
    std::string ReadString(const std::string& ASection, const std::string& AKey, const std::string& ADefault) const;

    // Every key=value of the section, in file order; empty when the file or the section is absent.
    std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& ASection) const;
    // The same of INI text read from AText.
    static std::vector<std::pair<std::string, std::string>> ReadSection(std::istream& AText,
                                                                        const std::string& ASection);

    // Sets the key, keeping every other line as it was. The file is replaced atomically
    // (temporary file, flush, rename) keeping its mode, so a crash never leaves half a file.
    // Throws "Unable to write to <path>" when the folder is missing, the file is read-only or
    // the writers' lock cannot be had, and then leaves the file as it was.
    void Write(const std::string& ASection, const std::string& AKey, const std::string& AValue) const;
    // Removes the key from the section, the same way; nothing happens when it is not there.
    void DeleteKey(const std::string& ASection, const std::string& AKey) const;

private:
    template <typename TChange> void Change(TChange AChange) const;

    std::string FFileName;
    mode_t FNewFileMode;
};

}  // namespace korvel
