// The GOST primitives that protect the authorities' key files, against a published vector and Bouncy
// Castle, and what the library answers for damaged or foreign forms of those files.

#include "KeyTestSupport.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/UaKeyContainers.h"
#include "signlib/dstu/DstuDomain.h"
#include "signlib/dstu/DstuScalar.h"
#include "signlib/dstu/GostCfb.h"
#include "signlib/dstu/GostCipher.h"
#include "signlib/dstu/GostKeyDerivation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace korvel::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Writes each byte as two lowercase hex digits, high nibble first, so {0x3d, 0x0a} gives "3d0a"
// and an empty span gives an empty string.
std::string HexOf(std::span<const std::uint8_t> ABytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : ABytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Byte i is AStart + 7 * i, kept to its low eight bits, so Pattern(3, 250) gives 250, 1 and 8.
TBytes Pattern(std::size_t ALength, std::uint8_t AStart)
{
    TBytes bytes(ALength);
    for (std::size_t i = 0; i < ALength; ++i)
        bytes[i] = static_cast<std::uint8_t>(AStart + 7 * i);
    return bytes;
}

// GOST 28147-89 is the 64-bit cipher of GOST R 34.12-2015 under another table: its published
// example (RFC 8891, with that table) checks the rounds, the key order and the byte order.
TEST(GostCipher, EncryptsThePublishedExample)
{
    // Eight rows of sixteen 4-bit entries, one row per substitution box, matching the table the
    // published example uses.
    const signlib::TGostSbox::TRows rows = {{{12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
                                             {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
                                             {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
                                             {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
                                             {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
                                             {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
                                             {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
                                             {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2}}};
    const signlib::TGostCipher cipher{signlib::TGostSbox(rows)};
    const signlib::TGostCipher::TKey key = {0xffeeddcc, 0xbbaa9988, 0x77665544, 0x33221100,
                                            0xf0f1f2f3, 0xf4f5f6f7, 0xf8f9fafb, 0xfcfdfeff};
    // The example writes blocks most significant byte first; the cipher takes them least first.
    const std::uint8_t plain[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    std::uint8_t encrypted[8];

    cipher.Encrypt(key, plain, encrypted);

    // HexOf prints the output in the cipher's byte order, so the expected text follows the same
    // byte reversal as plain.
    EXPECT_EQ(HexOf(encrypted), "3dcad8c2e501e94e");
}

TEST(GostCfb, DecryptsWhatItEncryptedAndFeedsBackTheCiphertext)
{
    const TBytes key = Pattern(32, 1);
    const TBytes iv = Pattern(8, 200);
    // The fixed-extent views need key and iv to hold exactly 32 and 8 bytes, which is what the two
    // Pattern calls above make.
    const std::span<const std::uint8_t, 32> keyView(key.data(), 32);
    const std::span<const std::uint8_t, 8> ivView(iv.data(), 8);
    const TBytes plain = Pattern(21, 50);  // two blocks and a short one
    TBytes data = plain;

    signlib::GostCfbEncrypt(signlib::TGostSbox::DstuDefault(), keyView, ivView, data);
    TBytes firstTwo(plain.begin(), plain.begin() + 16);
    // The first 16 bytes are encrypted on their own with the same key and IV; in a stream mode
    // they must match the start of the full 21-byte run.
    signlib::GostCfbEncrypt(signlib::TGostSbox::DstuDefault(), keyView, ivView, firstTwo);
    EXPECT_NE(data, plain);
    EXPECT_TRUE(std::equal(firstTwo.begin(), firstTwo.end(), data.begin()));  // a stream: prefixes agree

    // Decryption runs in place on the ciphertext and must restore all 21 bytes, the short last
    // block included.
    signlib::GostCfbDecrypt(signlib::TGostSbox::DstuDefault(), keyView, ivView, data);
    EXPECT_EQ(data, plain);
}

#if defined(KORVEL_JAVA)

// Runs the helper with "gost" ahead of the given arguments and returns the first line of its
// output, or all of it when there is no newline. A nonzero exit records a failure with the
// helper's stderr, but the text is still returned and compared.
std::string HelperGost(const std::vector<std::string>& AArgs)
{
    std::vector<std::string> args = {"gost"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    const ProcessResult result = RunDstuHelper(args);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    return result.Out.substr(0, result.Out.find('\n'));
}

// The same inputs through our code and Bouncy Castle's: HMAC with a short and a long key, PBKDF2
// with one and several blocks, the PKCS#12 integrity key, and a feedback-mode text of no whole
// number of blocks.
TEST(GostKeyDerivation, AgreesWithBouncyCastle)
{
    // The 20-byte key is shorter than the hash's 32-byte block and the 45-byte one is longer, so
    // HMAC pads the first and hashes the second before use.
    const TBytes shortKey = Pattern(20, 3), longKey = Pattern(45, 9), data = Pattern(77, 11);
    EXPECT_EQ(HexOf(signlib::HmacGost34311(shortKey, data)), HelperGost({"hmac", HexOf(shortKey), HexOf(data)}));
    EXPECT_EQ(HexOf(signlib::HmacGost34311(longKey, data)), HelperGost({"hmac", HexOf(longKey), HexOf(data)}));

    // The Cyrillic part is UTF-8 in the source, and both sides receive those same bytes as hex.
    const std::string password = "пароль korvel";
    const TBytes passwordBytes(password.begin(), password.end());
    const TBytes salt = Pattern(32, 17);
    // 32 bytes is one 256-bit output block and 45 needs two, and 1000 iterations checks the
    // chaining of many rounds.
    for (const auto& [iterations, length] : {std::pair{1u, 32u}, std::pair{1000u, 32u}, std::pair{3u, 45u}}) {
        TBytes derived(length);
        signlib::Pbkdf2Gost34311(passwordBytes, salt, iterations, derived);
        EXPECT_EQ(HexOf(derived), HelperGost({"pbkdf2", HexOf(passwordBytes), HexOf(salt), std::to_string(iterations),
                                              std::to_string(length)}))
            << iterations;
    }

    // PKCS#12 takes the password as big-endian UTF-16 with a two-byte zero terminator, while the
    // helper gets the plain text "korvel"; agreement shows that both encode it the same way.
    const TBytes unicodePassword = {0, 'k', 0, 'o', 0, 'r', 0, 'v', 0, 'e', 0, 'l', 0, 0};
    TBytes macKey(32);
    // ID 3 asks for the MAC key material, here 32 bytes from 1000 iterations.
    signlib::Pkcs12KdfGost34311(unicodePassword, salt, 1000, 3, macKey);
    EXPECT_EQ(HexOf(macKey), HelperGost({"pkcs12-mac-key", "korvel", HexOf(salt), "1000"}));

    const TBytes key = Pattern(32, 5), iv = Pattern(8, 90);
    TBytes text = Pattern(29, 60);
    // The helper runs first because the encryption below overwrites text in place; 29 bytes are
    // three whole blocks and 5 more.
    const std::string expected = HelperGost({"cfb", HexOf(key), HexOf(iv), HexOf(text)});
    signlib::GostCfbEncrypt(signlib::TGostSbox::DstuDefault(), std::span<const std::uint8_t, 32>(key.data(), 32),
                            std::span<const std::uint8_t, 8>(iv.data(), 8), text);
    EXPECT_EQ(HexOf(text), expected);
}

// Each test gets a fresh curve-6 key and certificate from the helper in its own temporary folder;
// the ASSERT in SetUp stops the test if the helper fails.
class UaKeyFileTest : public SignLibraryTest {
protected:
    void SetUp() override
    {
        SignLibraryTest::SetUp();
        ASSERT_EQ(RunDstuHelper({"make-key", "6", FKeys.Path().string()}).ExitCode, 0);
        FKey = ReadFileBytes(FKeys.Path() / "key.pk8");
        FCertificate = ReadFileBytes(FKeys.Path() / "cert.der");
    }

    std::string Raw() const { return RawDstuPrivateKeyInfo(FKey, UaCurveForm::Named); }

    TempDir FKeys;
    std::string FKey;
    std::string FCertificate;
};

TEST_F(UaKeyFileTest, TheBareScalarLoadsWithZeroBytesAboveIt)
{
    // The bare-key form is followed by the DER certificate and read with no password; the expected
    // common name is the one make-key gives its signer.
    const ReadResult read = ReadBytes(RawDstuPrivateKeyInfo(FKey, UaCurveForm::Named, false, 2) + FCertificate, "");

    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(read.Owner.SubjCN, "DSTU Signer");
}

// Each damaged or foreign form gets the code that tells the truth about it.
TEST_F(UaKeyFileTest, DamagedAndForeignFormsAreRefusedWithTheirCodes)
{
    const auto domain = signlib::DstuNamedDomain(6);
    // The group order as a field-sized scalar, reversed so the key octets hold d equal to the
    // order.
    TBytes order = signlib::ScalarToBytes(domain->Order, domain->Curve.Field().Bytes());
    std::reverse(order.begin(), order.end());
    // One byte more than the field length, so the scalar cannot fit.
    TBytes tooLong(domain->Curve.Field().Bytes(), 0x11);
    tooLong.push_back(0x01);
    const std::string gost = GostEncryptedKeyInfo(Raw(), "korvel");
    // A container of its own, because the wrong-password case below needs one with its MAC intact.
    std::string badMac = GostPkcs12({{Raw(), FCertificate}}, "korvel");
    // The MAC's last byte: the MAC data ends with the salt (34 bytes) and the count (4 bytes).
    badMac[badMac.size() - 4 - 34 - 1] ^= 0x01;

    const struct {
        const char* Name;
        std::string Bytes;
        const char* Password;
        unsigned long Code;
    } cases[] = {
        {"GOST PKCS#8, wrong password", gost, "wrong", EU_ERROR_BAD_PASSWORD},
        {"GOST PKCS#12, wrong password", GostPkcs12({{Raw(), FCertificate}}, "korvel"), "wrong", EU_ERROR_BAD_PASSWORD},
        {"JKS, wrong password", JksWithKeys({{Raw(), FCertificate}}, "korvel"), "wrong", EU_ERROR_BAD_PASSWORD},
        {"GOST PKCS#8, cut short", gost.substr(0, gost.size() - 10), "korvel", EU_ERROR_KEY_DAMAGED},
        {"GOST PKCS#12, MAC changed", badMac, "korvel", EU_ERROR_KEY_DAMAGED},
        {"unknown cipher", GostEncryptedKeyInfo(Raw(), "korvel", 1000, true), "korvel", EU_ERROR_BAD_KEY_FORMAT},
        {"iterations above the cap", GostEncryptedKeyInfo(Raw(), "korvel", 1, false, 6'000'000), "korvel",
         EU_ERROR_BAD_KEY_FORMAT},
        {"key octets longer than the field", RawDstuPrivateKeyInfoWithOctets(FKey, tooLong), "", EU_ERROR_KEY_DAMAGED},
        {"d equal to the order", RawDstuPrivateKeyInfoWithOctets(FKey, order), "", EU_ERROR_KEY_DAMAGED},
    };
    // Every case is read on its own, and its name goes into the failure message so a wrong code
    // shows which form produced it.
    for (const auto& c : cases)
        EXPECT_EQ(ReadBytes(c.Bytes, c.Password).Code, c.Code) << c.Name;
}

#endif

}  // namespace
}  // namespace korvel::test
