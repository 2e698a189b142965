// The time-stamp reply read in place: each check that ties a reply to its query fails on a reply
// altered where it matters, and forms the reader leaves to OpenSSL come back unread.

#include "signlib/TimeStampReply.h"
#include "fixtures/TempDir.h"
#include "fixtures/TimeStampAuthority.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/cms.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace korvel::test {
namespace {

using signlib::TBytes;

// A query and the values a reply must echo: a 32-byte digest, the length SHA-256 gives, and the
// nonce, kept beside the DER so the check can compare the reply against them.
struct TQuery {
    TBytes Digest = TBytes(32, 0x5A);
    signlib::TAsn1IntegerPtr Nonce{ASN1_INTEGER_new()};
    std::string Der;
};

// Builds a DER TS_REQ of version 1 with a SHA-256 imprint over Digest and the fixed nonce;
// ACertificateWanted sets certReq, on which FormsLeftToOpenSslComeBackUnread relies.
TQuery MakeQuery(bool ACertificateWanted)
{
    TQuery query;
    EXPECT_EQ(1, ASN1_INTEGER_set_uint64(query.Nonce.get(), 0x1122334455667788ULL));
    signlib::TTsReqPtr request(TS_REQ_new());
    signlib::TTsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
    signlib::TX509AlgorPtr algorithm(X509_ALGOR_new());
    X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get());
    TS_MSG_IMPRINT_set_msg(imprint.get(), query.Digest.data(), static_cast<int>(query.Digest.size()));
    TS_REQ_set_version(request.get(), 1);
    TS_REQ_set_msg_imprint(request.get(), imprint.get());
    TS_REQ_set_nonce(request.get(), query.Nonce.get());
    TS_REQ_set_cert_req(request.get(), ACertificateWanted ? 1 : 0);
    unsigned char* der = nullptr;
    const int length = i2d_TS_REQ(request.get(), &der);
    // i2d_TS_REQ allocated der; its bytes are copied into Der, then the buffer is freed.
    query.Der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return query;
}

TBytes ReplyBytes(const std::string& AText)
{
    return TBytes(AText.begin(), AText.end());
}

// Offset of the first occurrence of ANeedle; a needle that is not there records a test failure.
std::size_t Find(const TBytes& AHaystack, const TBytes& ANeedle)
{
    const auto at = std::search(AHaystack.begin(), AHaystack.end(), ANeedle.begin(), ANeedle.end());
    EXPECT_NE(at, AHaystack.end());
    return static_cast<std::size_t>(at - AHaystack.begin());
}

class TimeStampReplyTest : public testing::Test {
protected:
    // Checks a reply against the query's digest, SHA-256 and nonce: a checked token comes back,
    // forms left unread give nullopt, and a refused reply throws TSignLibraryError.
    std::optional<TBytes> Check(const TBytes& AReply, const TQuery& AQuery)
    {
        return signlib::CheckedTokenOfReply(AReply, AQuery.Digest, NID_sha256, AQuery.Nonce.get());
    }
    TBytes Reply(const TQuery& AQuery, TimeStampAuthority::Answer AAnswer = TimeStampAuthority::Answer::Granted)
    {
        return ReplyBytes(FAuthority.Reply(AQuery.Der, AAnswer));
    }

    TempDir FWork;
    TimeStampAuthority FAuthority{FWork.Path()};
};

TEST_F(TimeStampReplyTest, AGrantedReplyGivesItsTokenAsReceived)
{
    const TQuery query = MakeQuery(true);
    const TBytes reply = Reply(query);

    const std::optional<TBytes> token = Check(reply, query);

    ASSERT_TRUE(token.has_value());
    // The token is the reply's last element, byte for byte, and a CMS structure whose signature holds.
    ASSERT_LT(token->size(), reply.size());
    // Compares the token with the reply's last token->size() bytes, so it is handed out exactly as
    // received, not re-encoded.
    EXPECT_TRUE(std::equal(token->begin(), token->end(), reply.end() - static_cast<std::ptrdiff_t>(token->size())));
    const unsigned char* in = token->data();
    signlib::TCmsPtr cms(d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(token->size())));
    ASSERT_NE(nullptr, cms);
    // Verifies the token's signature with the certificate it carries, without building a chain to
    // any CA; CMS_BINARY keeps the content bytes untranslated.
    EXPECT_EQ(1, CMS_verify(cms.get(), nullptr, nullptr, nullptr, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY));
}

struct TRefusal {
    const char* Name;
    std::function<TBytes(TimeStampReplyTest&, const TQuery&)> Reply;
};

void PrintTo(const TRefusal& ARefusal, std::ostream* AOut)
{
    *AOut << ARefusal.Name;
}

class TimeStampReplyRefusalTest : public TimeStampReplyTest, public testing::WithParamInterface<TRefusal> {
public:
    // Reply is protected, so this public forwarder lets the parameter lambdas, which live outside
    // the class, ask the authority for a reply.
    TBytes AuthorityReply(const TQuery& AQuery, TimeStampAuthority::Answer AAnswer) { return Reply(AQuery, AAnswer); }
};

TEST_P(TimeStampReplyRefusalTest, IsATimeStampResponseError)
{
    const TQuery query = MakeQuery(true);
    const TBytes reply = GetParam().Reply(*this, query);
    // Any return from Check, a token or nullopt alike, fails the case; only a TSignLibraryError
    // with EU_ERROR_TSP_RESPONSE passes.
    try {
        Check(reply, query);
        ADD_FAILURE() << "accepted";
    } catch (const signlib::TSignLibraryError& error) {
        EXPECT_EQ(EU_ERROR_TSP_RESPONSE, error.Code()) << error.what();
    }
}

TBytes Answer(TimeStampReplyTest& ATest, const TQuery& AQuery, TimeStampAuthority::Answer AAnswer)
{
    // The downcast holds because these lambdas are only called from the TEST_P body, which passes
    // that fixture as ATest.
    return static_cast<TimeStampReplyRefusalTest&>(ATest).AuthorityReply(AQuery, AAnswer);
}

// GeneralizedTime "20…Z" of fifteen characters: only the TSTInfo's genTime is one (the signing time
// and the certificates' dates are UTCTime).
TBytes WithGenTimeChanged(TBytes AReply)
{
    // Tag 0x18 and length 15 open the GeneralizedTime; its text starts at offset 2, so offset 15
    // is its fourteenth character, the last before the Z.
    const std::size_t at = Find(AReply, {0x18, 0x0F, '2', '0'});
    // Flipping the low bit turns a digit into another digit, '0' into '1' or '9' into '8', so the
    // time still parses and only the signature over it breaks.
    AReply[at + 15] ^= 0x01;  // a digit of the seconds
    return AReply;
}

TBytes WithMessageDigestChanged(TBytes AReply)
{
    // id-messageDigest, then SET { OCTET STRING (32) }: the digest's first byte.
    const std::size_t at = Find(AReply, {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04});
    // The OID element takes 11 bytes, then the SET and OCTET STRING tags and lengths take 4 more,
    // landing on the digest's first byte; the changed digest no longer matches the signed content.
    AReply[at + 11 + 4] ^= 0x01;
    return AReply;
}

// Six replies that must be refused: four made wrong by the authority itself and two granted
// replies altered afterwards.
INSTANTIATE_TEST_SUITE_P(
    AlteredReplies, TimeStampReplyRefusalTest,
    testing::Values(
        TRefusal{"Rejection",
                 [](auto& T, const auto& Q) { return Answer(T, Q, TimeStampAuthority::Answer::Rejection); }},
        TRefusal{"OtherImprint",
                 [](auto& T, const auto& Q) { return Answer(T, Q, TimeStampAuthority::Answer::OtherImprint); }},
        TRefusal{"OtherNonce",
                 [](auto& T, const auto& Q) { return Answer(T, Q, TimeStampAuthority::Answer::OtherNonce); }},
        TRefusal{"BadSignature",
                 [](auto& T, const auto& Q) { return Answer(T, Q, TimeStampAuthority::Answer::BadSignature); }},
        TRefusal{"GenTimeChanged",
                 [](auto& T, const auto& Q) {
                     return WithGenTimeChanged(Answer(T, Q, TimeStampAuthority::Answer::Granted));
                 }},
        TRefusal{"MessageDigestChanged",
                 [](auto& T, const auto& Q) {
                     return WithMessageDigestChanged(Answer(T, Q, TimeStampAuthority::Answer::Granted));
                 }}),
    [](const testing::TestParamInfo<TRefusal>& AInfo) { return testing::PrintToString(AInfo.param); });

TEST_F(TimeStampReplyTest, FormsLeftToOpenSslComeBackUnread)
{
    // A token without the authority's certificate, and bytes that are no reply at all.
    const TQuery withoutCertificate = MakeQuery(false);
    // Without certReq the token lacks the authority's certificate, a form the reader leaves
    // unread: nullopt, not a thrown error.
    EXPECT_FALSE(Check(Reply(withoutCertificate), withoutCertificate).has_value());
    const TQuery query = MakeQuery(true);
    TBytes cut = Reply(query);
    // Half a reply breaks its DER, which must likewise give nullopt rather than an exception.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(Check(cut, query).has_value());
    EXPECT_FALSE(Check(ReplyBytes("not a reply"), query).has_value());
}

}  // namespace
}  // namespace korvel::test
