/*
 * Checks the GOST hash against published digests under two substitution tables, with the message
 * fed at once or in uneven pieces. It also checks that a table packs into bytes and back. Each
 * case pairs a message with a table and the expected digest, and CaseName turns the case into a
 * test name that gtest accepts.
 */
#include "signlib/dstu/GostHash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace korvel::signlib {
namespace {

// The cipher's test table, with which the hash's published examples are computed.
const TGostSbox TestSbox({{
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
}});

// Lowercase hex of the digest, high nibble first, with the bytes in the order the digest holds
// them.
std::string Hex(const TGostHash::TDigest& ADigest)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const auto byte : ADigest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Views the string's characters as bytes without copying them.
std::span<const std::uint8_t> ByteSpan(const std::string& AText)
{
    return {reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size()};
}

// Sbox points at the table to hash with. CaseName tells the two tables apart by comparing this
// pointer with &TestSbox.
struct THashCase {
    std::string Message;
    const TGostSbox* Sbox;
    std::string Digest;
};

// A case as its table and message: "Dstu/abc", the message cut after 20 characters.
std::string CaseName(const THashCase& c)
{
    std::string name = c.Sbox == &TestSbox ? "Test" : "Dstu";
    name += '_';
    // Any character that is not a letter or digit becomes an underscore, since gtest names allow
    // only letters, digits and underscores. "message digest" under the test table gives
    // Test_message_digest, and the empty message gives Test_Empty.
    for (const char ch : c.Message.substr(0, 20))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return c.Message.empty() ? name + "Empty" : name;
}

void PrintTo(const THashCase& c, std::ostream* out)
{
    *out << CaseName(c);
}

class GostHashVectors : public testing::TestWithParam<THashCase> {};

TEST_P(GostHashVectors, DigestMatchesPublishedValue)
{
    const auto& c = GetParam();
    EXPECT_EQ(Hex(TGostHash::Of(ByteSpan(c.Message), *c.Sbox)), c.Digest);
}

// Published examples under the test table (digest bytes least significant first), and the
// signature standard's default table as an independent implementation computes it.
INSTANTIATE_TEST_SUITE_P(
    Published, GostHashVectors,
    testing::Values(
        THashCase{"", &TestSbox, "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
        THashCase{"a", &TestSbox, "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
        THashCase{"abc", &TestSbox, "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
        THashCase{"message digest", &TestSbox, "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
        THashCase{"The quick brown fox jumps over the lazy dog", &TestSbox,
                  "77b7fa410c9ac58a25f49bca7d0468c9296529315eaca76bd1a10f376d1f4294"},
        THashCase{std::string(128, 'U'), &TestSbox, "53a3a3ed25180cef0c1d85a074273e551c25660a87062a52d926a9e8fe5733a4"},
        THashCase{"", &TGostSbox::DstuDefault(), "da37bdf41145e39e34111775b40646e8059c2e969c1460bb98abccb26f0f76a5"},
        THashCase{"abc", &TGostSbox::DstuDefault(), "a34a53504d8ba070cb73a583146167a0a3c226d793440d9cea24465fe02251f2"},
        THashCase{"Suppose the original message has length = 50 bytes", &TGostSbox::DstuDefault(),
                  "3087537a2bb2b9e986fddcc5ed136fd94ac29b9b5ad13f204a66fc631704f3ab"}),
    [](const testing::TestParamInfo<THashCase>& AInfo) { return CaseName(AInfo.param); });

TEST(GostHash, MillionBytesInUnevenPiecesMatchPublishedValue)
{
    TGostHash hash(TestSbox);
    // A piece of 997 bytes is not a multiple of the 32-byte block, so blocks straddle Update
    // calls. 1003 full pieces and a last piece of 9 bytes make up the 1000000 bytes.
    const std::string piece(997, 'a');
    std::size_t left = 1000000;
    while (left > 0) {
        const std::size_t take = std::min(left, piece.size());
        hash.Update(ByteSpan(piece).first(take));
        left -= take;
    }
    EXPECT_EQ(Hex(hash.Final()), "5c00ccc2734cdd3332d3d4749576e3c1a7dbaf0e7ea74e9fa602413c90a129fa");
}

TEST(GostHash, PackedTableRoundTrips)
{
    // The 8 by 16 table of four-bit entries packs two entries per byte into 64 bytes, and a fixed
    // first byte checks the packing order. FromPacked refuses input one byte short.
    const auto packed = TGostSbox::DstuDefault().Packed();
    EXPECT_EQ(packed[0], 0xA9);
    EXPECT_EQ(TGostSbox::FromPacked(packed), TGostSbox::DstuDefault());
    EXPECT_FALSE(TGostSbox::FromPacked(std::span(packed).first(63)));
}

}  // namespace
}  // namespace korvel::signlib
