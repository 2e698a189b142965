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

// What the program headers say of a file in this machine's own class and byte order.
struct TElfSegments {
    bool Complete = false;  // the headers and every loaded segment lie within the bytes
    bool Loads = false;     // at least one segment is loaded
    bool Interpreter = false;
};

template <typename THeader, typename TProgramHeader> TElfSegments ReadSegments(std::string_view ABytes)
{
    TElfSegments segments;
    THeader header;
    std::memcpy(&header, ABytes.data(), sizeof header);
    const std::uint64_t count = header.e_phnum;
    if (header.e_phoff == 0 || count == 0 || header.e_phentsize != sizeof(TProgramHeader) ||
        header.e_phoff > ABytes.size() || count * sizeof(TProgramHeader) > ABytes.size() - header.e_phoff)
        return segments;
    segments.Complete = true;
    for (std::uint64_t i = 0; i < count; ++i) {
        TProgramHeader program;
        std::memcpy(&program, ABytes.data() + header.e_phoff + i * sizeof program, sizeof program);
        if (program.p_type == PT_INTERP)
            segments.Interpreter = true;
        if (program.p_type != PT_LOAD)
            continue;
        segments.Loads = true;
        if (program.p_offset > ABytes.size() || program.p_filesz > ABytes.size() - program.p_offset)
            segments.Complete = false;
    }
    return segments;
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
    // Same class and byte order as this program's own: the headers read as native structures.
    const TElfSegments segments = identity->Class == ELFCLASS64 ? ReadSegments<Elf64_Ehdr, Elf64_Phdr>(ABytes)
                                                                : ReadSegments<Elf32_Ehdr, Elf32_Phdr>(ABytes);
    if (!segments.Complete || !segments.Loads)
        return "неповна програма ELF";
    // A position-independent program names its loader; a shared library does not, and must not take
    // the program's place.
    if (identity->Type == ET_DYN && !segments.Interpreter)
        return "бібліотека, а не програма";
    return "";
}

}  // namespace korvel
