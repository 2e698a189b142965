// The signed attributes the CAdES encoder writes, at signing times the clock does not give: the
// time's form changes from UTCTime to GeneralizedTime in 2050, as OpenSSL's own times do.

#include "signlib/CadesEncoder.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <algorithm>
#include <ctime>

namespace korvel::signlib {
namespace {

// OpenSSL's encoding of the time, as its CMS encoder put it into the signing-time attribute.
TBytes OpenSslTime(std::time_t time)
{
    ASN1_TIME* value = ASN1_TIME_set(nullptr, time);
    EXPECT_NE(nullptr, value);
    if (value == nullptr)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_TIME(value, &der);
    ASN1_TIME_free(value);
    TBytes bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return bytes;
}

bool Contains(const TBytes& haystack, const TBytes& needle)
{
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(CadesEncoder, SigningTimeIsEncodedAsOpenSslEncodesIt)
{
    TCadesKeyParts parts;
    // A stand-in attribute: its place among the others does not matter here.
    parts.SigningCertificateV2 = {0x30, 0x03, 0x06, 0x01, 0x00};
    const TBytes digest(32, 0xAB);
    const struct {
        std::time_t Time;
        const char* Text;
        unsigned char Tag;
    } cases[] = {
        {0, "700101000000Z", 0x17},
        {2524607999, "491231235959Z", 0x17},    // the last second of 2049
        {2524608000, "20500101000000Z", 0x18},  // the first of 2050
        {4102444800, "21000101000000Z", 0x18},
    };
    for (const auto& c : cases) {
        const TBytes attributes = EncodeSignedAttributes(parts, digest, c.Time, {});
        const TBytes expected = OpenSslTime(c.Time);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(c.Tag, expected[0]) << c.Text;
        EXPECT_TRUE(Contains(expected, TBytes(c.Text, c.Text + std::char_traits<char>::length(c.Text)))) << c.Text;
        EXPECT_TRUE(Contains(attributes, expected)) << c.Text;
    }
}

}  // namespace
}  // namespace korvel::signlib
