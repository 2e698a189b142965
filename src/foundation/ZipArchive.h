#pragma once

// A zip archive held in memory, read-only: its top-level entries found by name and read whole.
// Sizes are checked before anything is inflated: each entry's declared size and their sum against
// fixed caps, from the archive's central directory; and reading an entry stops as soon as it yields
// more than its declared size, so a small archive can never make the reader hold gigabytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace korvel {

class TZipArchive {
public:
    // The largest entry, and the largest sum of entries, an archive may declare.
    static constexpr std::uint64_t MaxEntryBytes = std::uint64_t{256} << 20;
    static constexpr std::uint64_t MaxTotalBytes = std::uint64_t{512} << 20;

    // ABytes must outlive the archive. Throws std::runtime_error "Damaged zip archive: ..." when
    // they are not a zip archive, or when its directory declares an entry or a sum over the caps.
    explicit TZipArchive(std::string_view ABytes);
    ~TZipArchive();
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    // How many entries the directory lists.
    std::uint64_t EntryCount() const;
    // The stored name of entry AIndex; "" when it has none.
    std::string EntryName(std::uint64_t AIndex) const;
    // The first entry whose whole stored name (folders included) equals AName, letters A-Z in any case.
    std::optional<std::uint64_t> FindEntry(const std::string& AName) const;
    // The entry's bytes; throws when they cannot be read, fail their check sum, or come out longer
    // or shorter than the directory declares.
    std::string Extract(std::uint64_t AIndex) const;
    // The named entry's bytes, nothing when there is no such entry.
    std::optional<std::string> Read(const std::string& AName) const;

private:
    void CheckDeclaredSizes() const;
    std::uint64_t DeclaredSize(std::uint64_t AIndex) const;

    zip* FArchive = nullptr;
};

}  // namespace korvel
