#pragma once

// A zip archive held in memory, read-only: its top-level entries found by name and read whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace korvel {

class TZipArchive {
public:
    // ABytes must outlive the archive. Throws std::runtime_error "Damaged zip archive: ..." when
    // they are not a zip archive.
    explicit TZipArchive(std::string_view ABytes);
    ~TZipArchive();
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    // The first entry whose whole stored name (folders included) equals AName, letters A-Z in any case.
    std::optional<std::uint64_t> FindEntry(const std::string& AName) const;
    // The entry's bytes; throws when they cannot be read or fail their check sum.
    std::string Extract(std::uint64_t AIndex) const;
    // The named entry's bytes, nothing when there is no such entry.
    std::optional<std::string> Read(const std::string& AName) const;

private:
    zip* FArchive = nullptr;
};

}  // namespace korvel
