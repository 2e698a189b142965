#include "foundation/ZipArchive.h"

#include <zip.h>

#include <stdexcept>

namespace korvel {
namespace {

std::runtime_error DamagedArchive(const std::string& AReason)
{
    return std::runtime_error("Damaged zip archive: " + AReason);
}

bool SameNameIgnoringLatinCase(std::string_view A, std::string_view B)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (lower(A[i]) != lower(B[i]))
            return false;
    return true;
}

}  // namespace

TZipArchive::TZipArchive(std::string_view ABytes)
{
    // libzip would take no bytes for an empty archive; an empty download is not one.
    if (ABytes.empty())
        throw DamagedArchive("no data");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(ABytes.data(), ABytes.size(), 0, &error);
    if (source != nullptr) {
        FArchive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (FArchive == nullptr)
            zip_source_free(source);
    }
    if (FArchive == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw DamagedArchive(reason);
    }
    zip_error_fini(&error);
}

TZipArchive::~TZipArchive()
{
    zip_discard(FArchive);
}

std::optional<std::uint64_t> TZipArchive::FindEntry(const std::string& AName) const
{
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(FArchive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name != nullptr && SameNameIgnoringLatinCase(name, AName))
            return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

std::string TZipArchive::Extract(std::uint64_t AIndex) const
{
    zip_file_t* file = zip_fopen_index(FArchive, AIndex, 0);
    if (file == nullptr)
        throw DamagedArchive(zip_strerror(FArchive));
    std::string content;
    char buffer[65536];
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    const std::string reason = got < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (got < 0)
        throw DamagedArchive(reason);
    return content;
}

std::optional<std::string> TZipArchive::Read(const std::string& AName) const
{
    const auto entry = FindEntry(AName);
    if (!entry)
        return std::nullopt;
    return Extract(*entry);
}

}  // namespace korvel
