/*
 * Computes three digests. MurmurHash2 works over raw bytes, MD5Hex over a text first folded to one
 * byte per UTF-16 unit, and Sha256Hex over raw bytes. The last two return lowercase hex and throw
 * std::runtime_error when OpenSSL cannot compute the digest.
 */
#include "foundation/Digests.h"

#include "foundation/TextCodec.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace korvel {

std::uint32_t MurmurHash2(std::string_view AText, std::uint32_t ASeed)
{
    constexpr std::uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    const auto* data = reinterpret_cast<const unsigned char*>(AText.data());
    size_t len = AText.size();
    // The published algorithm takes the length as a 32-bit int.
    std::uint32_t h = ASeed ^ static_cast<std::uint32_t>(len);
    while (len >= 4) {
        // Each word is assembled little-endian byte by byte, so the result does not depend on the
        // host's byte order or alignment.
        std::uint32_t k = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                          static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    // The one to three leftover bytes fall through, e.g. three left mix in data[2], data[1], then
    // data[0] before a single multiply.
    switch (len) {
    case 3:
        h ^= static_cast<std::uint32_t>(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= static_cast<std::uint32_t>(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= data[0];
        h *= m;
        break;
    default:
        break;
    }
    // These final shifts and multiply spread the effect of the last bytes over all bits of h.
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

std::string MD5Hex(std::string_view AText)
{
    // A message key is ASCII: it is hashed as it is.
    std::string folded;
    const bool ascii = IsAsciiText(AText);
    if (!ascii) {
        const std::u16string units = Utf8ToUtf16(AText);
        folded.reserve(units.size());
        for (const char16_t unit : units)
            folded += unit < 128 ? static_cast<char>(unit) : '?';
    }
    const std::string_view bytes = ascii ? AText : std::string_view(folded);

    // Fetched once: looking the algorithm up costs more than hashing a key.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // A failed fetch and a failed digest end in the same exception.
    if (!md5 || EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, md5, nullptr) != 1)
        throw std::runtime_error("MD5Hex: MD5 is not available");

    static constexpr char Hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(size_t{digestLength} * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        // Each byte gives two digits, high nibble first, e.g. 0x3a gives "3a".
        result += Hex[digest[i] >> 4];
        result += Hex[digest[i] & 0x0F];
    }
    return result;
}

std::string Sha256Hex(std::string_view ABytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(ABytes.data(), ABytes.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digestLength * 2);
    // SHA-256 gives 32 bytes, hence 64 digits, high nibble first as in MD5Hex.
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace korvel
