/*
 * Reads a zip archive held in memory through libzip, refusing it at once when its central
 * directory declares an entry too large, or all entries together too large. The constructor opens
 * the bytes read-only and runs the size check; Read finds an entry by an ASCII case-insensitive
 * name and Extract inflates it, checking the bytes it gets against the declared size. Every
 * failure is thrown as std::runtime_error built by DamagedArchive, with ZipErrorReason turning
 * libzip's error codes into the user's words.
 */
#include "foundation/ZipArchive.h"

#include "foundation/TextUtils.h"

#include <zip.h>

#include <stdexcept>

namespace korvel {
namespace {

std::runtime_error DamagedArchive(const std::string& AReason)
{
    return std::runtime_error("Пошкоджений zip-архів: " + AReason);
}

// The zip library's error said in the user's words instead of its English.
std::string ZipErrorReason(const zip_error_t* AError)
{
    switch (zip_error_code_zip(AError)) {
    case ZIP_ER_NOZIP:
        return "це не zip-архів";
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return "архів неповний або суперечливий";
    case ZIP_ER_CRC:
        return "контрольна сума не збігається";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return "стиснені дані пошкоджено";
    case ZIP_ER_COMPNOTSUPP:
        return "непідтримуваний спосіб стиснення";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return "архів зашифровано";
    case ZIP_ER_MEMORY:
        return "недостатньо пам'яті";
    default:
        return "помилка читання архіву (код " + std::to_string(zip_error_code_zip(AError)) + ")";
    }
}

}  // namespace

TZipArchive::TZipArchive(std::string_view ABytes)
{
    // libzip would take no bytes for an empty archive; an empty download is not one.
    if (ABytes.empty())
        throw DamagedArchive("немає даних");
    zip_error_t error;
    zip_error_init(&error);
    // A freep of 0 leaves ABytes owned by the caller.
    zip_source_t* source = zip_source_buffer_create(ABytes.data(), ABytes.size(), 0, &error);
    if (source != nullptr) {
        FArchive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A source that zip_open_from_source did not take is still ours to free; once it opens,
        // the archive owns it.
        if (FArchive == nullptr)
            zip_source_free(source);
    }
    if (FArchive == nullptr) {
        // The reason is read before zip_error_fini releases the error.
        const std::string reason = ZipErrorReason(&error);
        zip_error_fini(&error);
        throw DamagedArchive(reason);
    }
    zip_error_fini(&error);
    // A throwing constructor gets no destructor call, so the opened archive is discarded here
    // before the exception goes on.
    try {
        CheckDeclaredSizes();
    } catch (...) {
        zip_discard(FArchive);
        throw;
    }
}

TZipArchive::~TZipArchive()
{
    // zip_discard closes without writing anything back, as fits a read-only archive.
    zip_discard(FArchive);
}

std::uint64_t TZipArchive::EntryCount() const
{
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    // zip_get_num_entries gives -1 on failure, which counts as no entries.
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::string TZipArchive::EntryName(std::uint64_t AIndex) const
{
    const char* name = zip_get_name(FArchive, AIndex, ZIP_FL_ENC_GUESS);
    return name != nullptr ? name : "";
}

std::uint64_t TZipArchive::DeclaredSize(std::uint64_t AIndex) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry whose size libzip cannot state is treated as damage, since the size limits and
    // Extract both depend on it.
    if (zip_stat_index(FArchive, AIndex, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        throw DamagedArchive("невідомий розмір запису " + std::to_string(AIndex));
    return stat.size;
}

// From the central directory alone, before a byte is inflated.
void TZipArchive::CheckDeclaredSizes() const
{
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < EntryCount(); ++i) {
        const std::uint64_t size = DeclaredSize(i);
        // Each entry is checked alone before it is added, so one oversized entry is named in the
        // message.
        if (size > MaxEntryBytes)
            throw DamagedArchive("запис " + EntryName(i) + " оголошує " + std::to_string(size) + " байт, більше за " +
                                 std::to_string(MaxEntryBytes));
        total += size;
        if (total > MaxTotalBytes)
            throw DamagedArchive("записи оголошують разом більше за " + std::to_string(MaxTotalBytes) + " байт");
    }
}

std::optional<std::uint64_t> TZipArchive::FindEntry(const std::string& AName) const
{
    // Directory order is searched linearly; with two names differing only in case, the first wins.
    for (std::uint64_t i = 0; i < EntryCount(); ++i)
        if (SameTextAscii(EntryName(i), AName))
            return i;
    return std::nullopt;
}

// The directory may lie about the size: inflation stops at the first chunk that would go past it.
std::string TZipArchive::Extract(std::uint64_t AIndex) const
{
    const std::uint64_t declared = DeclaredSize(AIndex);
    zip_file_t* file = zip_fopen_index(FArchive, AIndex, 0);
    if (file == nullptr)
        throw DamagedArchive(ZipErrorReason(zip_get_error(FArchive)));
    std::string content;
    std::string reason;
    char buffer[65536];
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
        // The check runs before appending: with 100 bytes declared and chunks of 64 and 40, the
        // second is refused and content keeps 64 bytes.
        if (content.size() + static_cast<std::uint64_t>(got) > declared) {
            reason = "запис " + EntryName(AIndex) + " довший за оголошені " + std::to_string(declared) + " байт";
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    // A read error leaves got negative and takes libzip's reason; a refused chunk leaves got
    // positive, so its reason stays.
    if (got < 0)
        reason = ZipErrorReason(zip_file_get_error(file));
    else if (reason.empty() && content.size() != declared)
        reason = "запис " + EntryName(AIndex) + " коротший за оголошені " + std::to_string(declared) + " байт";
    // The file is closed before any throw, so it is never left open.
    zip_fclose(file);
    if (!reason.empty())
        throw DamagedArchive(reason);
    return content;
}

std::optional<std::string> TZipArchive::Read(const std::string& AName) const
{
    const auto entry = FindEntry(AName);
    if (!entry)
        return std::nullopt;
    // Only an absent name gives nullopt; a damaged entry throws instead.
    return Extract(*entry);
}

}  // namespace korvel
