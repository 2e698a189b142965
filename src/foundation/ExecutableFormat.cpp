#include "foundation/ExecutableFormat.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <optional>

namespace korvel {
namespace {

// The part of the ELF header that tells what machine a program is for; both classes share its layout.
struct TElfIdentity {
    unsigned char Class = 0;
    unsigned char ByteOrder = 0;
    std::uint16_t Type = 0;
    std::uint16_t Machine = 0;
};

// The header's first fields; nothing when the bytes are too short or lack the ELF magic.
std::optional<TElfIdentity> ReadIdentity(std::string_view ABytes)
{
    if (ABytes.size() < sizeof(Elf32_Ehdr) || std::memcmp(ABytes.data(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    TElfIdentity identity;
    identity.Class = static_cast<unsigned char>(ABytes[EI_CLASS]);
    identity.ByteOrder = static_cast<unsigned char>(ABytes[EI_DATA]);
    // e_type and e_machine follow e_ident in both classes, in the file's byte order.
    const auto field = [&](std::size_t AOffset) {
        const auto low = static_cast<unsigned char>(ABytes[AOffset]);
        const auto high = static_cast<unsigned char>(ABytes[AOffset + 1]);
        return static_cast<std::uint16_t>(identity.ByteOrder == ELFDATA2MSB ? (low << 8) | high : (high << 8) | low);
    };
    identity.Type = field(EI_NIDENT);
    identity.Machine = field(EI_NIDENT + 2);
    return identity;
}

// What this machine runs, read from the running program itself.
const std::optional<TElfIdentity>& OwnIdentity()
{
    static const std::optional<TElfIdentity> identity = [] {
        std::ifstream self("/proc/self/exe", std::ios::binary);
        std::string header(sizeof(Elf64_Ehdr), '\0');
        self.read(header.data(), static_cast<std::streamsize>(header.size()));
        header.resize(static_cast<std::size_t>(self.gcount()));
        return ReadIdentity(header);
    }();
    return identity;
}

}  // namespace

std::string ElfExecutableProblem(std::string_view ABytes)
{
    if (ABytes.empty())
        return "порожній файл";
    const auto identity = ReadIdentity(ABytes);
    if (!identity || (identity->Class == ELFCLASS64 && ABytes.size() < sizeof(Elf64_Ehdr)))
        return "не є програмою ELF";
    if (identity->Type != ET_EXEC && identity->Type != ET_DYN)
        return "не є виконуваною програмою";
    const auto& own = OwnIdentity();
    if (!own || identity->Class != own->Class || identity->ByteOrder != own->ByteOrder ||
        identity->Machine != own->Machine)
        return "програма для іншої архітектури";
    return "";
}

}  // namespace korvel
