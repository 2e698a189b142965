// CAdES-C and CAdES-X Long: the signature time-stamp, references to the authority certificates and
// to the OCSP answer that found the signer's certificate good, and for X Long those certificates and
// that answer themselves; and no such signature when no good answer can be had.

#include "KeyTestSupport.h"
#include "SignatureChecks.h"

#include "fixtures/CertificateMaker.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/CmsVerification.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/HttpsServer.h"
#include "fixtures/OcspResponder.h"
#include "fixtures/TempDir.h"
#include "fixtures/TimeStampAuthority.h"
#include "signlib/SignLibrary.h"
#include "signlib/dstu/GostHash.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ocsp.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvel::test {
namespace {

// Every signature is made over the same text, so detached verification and hash inputs refer to
// the same bytes.
const std::string LongTermData = "data to be kept verifiable";

// One DER element: its tag, its content octets, and the whole encoding.
struct DerPart {
    unsigned char Tag = 0;
    std::string Content;
    std::string Whole;
};

// The elements one after another in ABytes; empty when they do not parse to the end.
std::vector<DerPart> DerParts(const std::string& ABytes)
{
    // Reads definite lengths only. A first length byte below 0x80 is the length itself; otherwise
    // its low 7 bits count the 1 to 4 length bytes that follow. For example, "30 82 01 0A" gives
    // tag 0x30 and length 0x010A = 266. The byte 0x80 means zero length bytes, and that empties
    // the result.
    std::vector<DerPart> parts;
    std::size_t at = 0;
    while (at < ABytes.size()) {
        if (ABytes.size() - at < 2)
            return {};
        const std::size_t start = at;
        const auto tag = static_cast<unsigned char>(ABytes[at++]);
        std::size_t length = static_cast<unsigned char>(ABytes[at++]);
        if (length & 0x80) {
            const std::size_t octets = length & 0x7F;
            if (octets == 0 || octets > 4 || ABytes.size() - at < octets)
                return {};
            length = 0;
            for (std::size_t i = 0; i < octets; ++i)
                length = (length << 8) | static_cast<unsigned char>(ABytes[at++]);
        }
        // Content longer than what remains empties the whole result rather than returning a
        // partial list.
        if (ABytes.size() - at < length)
            return {};
        // Whole runs from the tag to the end of the content, so it can be parsed again or hashed
        // exactly as it was encoded.
        parts.push_back({tag, ABytes.substr(at, length), ABytes.substr(start, at + length - start)});
        at += length;
    }
    return parts;
}

// The content of the element at APath (indices of children, level by level), or nullopt.
std::optional<DerPart> DerAt(const std::string& AElement, const std::vector<std::size_t>& APath)
{
    // The input must be exactly one element. With an empty path that element itself is returned.
    std::vector<DerPart> level = DerParts(AElement);
    if (level.size() != 1)
        return std::nullopt;
    DerPart current = level[0];
    // Each index picks among the children of the current element's content. For example, {0,1} is
    // the second child of the first child.
    for (const std::size_t index : APath) {
        level = DerParts(current.Content);
        if (index >= level.size())
            return std::nullopt;
        current = level[index];
    }
    return current;
}

// 2.16.840.1.101.3.4.2.1
const std::string Sha256OidContent("\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9);

std::string CertificateBytes(X509* ACertificate)
{
    return CertificateDer(ACertificate);
}

// What the two references and the two values of a signature hold.
struct ValidationParts {
    std::vector<std::string> ReferencedHashes;   // of the certificates
    std::vector<std::string> HashAlgorithms;     // OID contents, per reference
    std::string ResponseHash;                    // of the OCSP response
    std::size_t RevocationReferences = 0;        // CrlOcspRefs: the signer's, then one per certificate
    std::vector<std::string> ResponseHashes;     // per CrlOcspRef, "" for an empty one
    std::string ResponderIdentifier;             // OcspIdentifier, whole
    std::vector<std::string> CertificateValues;  // DER
    std::string ResponseValue;                   // BasicOCSPResponse DER
    std::vector<std::string> ResponseValues;     // each BasicOCSPResponse, DER
};

ValidationParts ReadValidationParts(CMS_SignerInfo* ASigner)
{
    ValidationParts parts;
    // Each OtherCertID begins with an OtherHashAlgAndValue. Within it, {0,0,0} is the OID inside
    // the AlgorithmIdentifier and {0,1} is the hash value. A missing node gives "", so the vectors
    // keep one entry per reference.
    if (const auto refs = UnsignedSequence(ASigner, NID_id_smime_aa_ets_CertificateRefs)) {
        const auto list = DerAt(*refs, {});
        for (const DerPart& certId : DerParts(list ? list->Content : "")) {
            const auto algorithm = DerAt(certId.Whole, {0, 0, 0});
            const auto hash = DerAt(certId.Whole, {0, 1});
            parts.HashAlgorithms.push_back(algorithm ? algorithm->Content : "");
            parts.ReferencedHashes.push_back(hash ? hash->Content : "");
        }
    }
    if (const auto refs = UnsignedSequence(ASigner, NID_id_smime_aa_ets_RevocationRefs)) {
        // CompleteRevocationRefs / CrlOcspRef / [1] / OcspListID / SEQUENCE OF / OcspResponsesID
        const auto list = DerAt(*refs, {});
        // Counts the CrlOcspRef entries. With one authority, the tests expect two: the signer's
        // and the authority's.
        parts.RevocationReferences = DerParts(list ? list->Content : "").size();
        for (const DerPart& reference : DerParts(list ? list->Content : "")) {
            // Path: [1], OcspListID, the SEQUENCE OF, the first OcspResponsesID, its ocspRepHash,
            // then hashValue. A CrlOcspRef with no children yields "".
            const auto hash = DerAt(reference.Whole, {0, 0, 0, 0, 1, 1});
            parts.ResponseHashes.push_back(hash ? hash->Content : "");
        }
        // Counted from the attribute itself, {0} is the first CrlOcspRef, which is the signer's.
        // The rest leads to its first OcspResponsesID; child 0 of that is the OcspIdentifier, and
        // {1,1} is the response hash value.
        const auto responseId = DerAt(*refs, {0, 0, 0, 0, 0});
        if (responseId) {
            const auto identifier = DerAt(responseId->Whole, {0});
            const auto hash = DerAt(responseId->Whole, {1, 1});
            parts.ResponderIdentifier = identifier ? identifier->Whole : "";
            parts.ResponseHash = hash ? hash->Content : "";
        }
    }
    if (const auto values = UnsignedSequence(ASigner, NID_id_smime_aa_ets_certValues)) {
        const auto list = DerAt(*values, {});
        // CertificateValues is a SEQUENCE OF Certificate, and each one is kept whole so it can be
        // compared with CertificateDer output.
        for (const DerPart& certificate : DerParts(list ? list->Content : ""))
            parts.CertificateValues.push_back(certificate.Whole);
    }
    if (const auto values = UnsignedSequence(ASigner, NID_id_smime_aa_ets_revocationValues)) {
        // RevocationValues / ocspVals [1] / SEQUENCE OF / BasicOCSPResponse
        const auto response = DerAt(*values, {0, 0, 0});
        parts.ResponseValue = response ? response->Whole : "";
        const auto list = DerAt(*values, {0, 0});
        for (const DerPart& value : DerParts(list ? list->Content : ""))
            parts.ResponseValues.push_back(value.Whole);
    }
    return parts;
}

// The OcspIdentifier the response names itself by: its responder id and producedAt.
std::string IdentifierOf(const std::string& ABasicResponse)
{
    // In tbsResponseData, {0,0} and {0,1} are the responderID and producedAt only when the version
    // field is absent.
    const auto responderId = DerAt(ABasicResponse, {0, 0});
    const auto producedAt = DerAt(ABasicResponse, {0, 1});
    if (!responderId || !producedAt)
        return "";
    const std::string content = responderId->Whole + producedAt->Whole;
    // Rebuilds the OcspIdentifier SEQUENCE (tag 0x30) with a one-byte short-form length, which
    // holds lengths up to 127. For example, a byKey responder id of 24 bytes plus a 17-byte
    // producedAt gives 41, encoded as 0x30 0x29.
    return std::string(1, '\x30') + static_cast<char>(content.size()) + content;
}

// `openssl ocsp -respin` on the embedded response wrapped as the server sends it: the response
// verified against the authority and the certificate's status as it says.
std::string OpenSslToolStatus(const std::filesystem::path& AFolder, const std::string& ABasicResponse,
                              const std::filesystem::path& ACaFile, X509* ASignerCertificate,
                              const std::filesystem::path& AIssuerFile = {})
{
    const auto* in = reinterpret_cast<const unsigned char*>(ABasicResponse.data());
    OCSP_BASICRESP* basic = d2i_OCSP_BASICRESP(nullptr, &in, static_cast<long>(ABasicResponse.size()));
    if (basic == nullptr)
        return "not a basic response";
    // The tool reads a full OCSPResponse, so the basic response is wrapped with a successful
    // status before it is written.
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    OCSP_BASICRESP_free(basic);
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_RESPONSE(response, &der);
    OCSP_RESPONSE_free(response);
    if (length <= 0)
        return "not encoded";
    WriteFileBytes(AFolder / "response.der", std::string(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);
    WriteFileBytes(AFolder / "signer.pem", CertificatePem(ASignerCertificate));
    // -no_nonce, because the embedded answer has no nonce to match. -issuer defaults to the CA
    // file, which suits a single-level chain.
    const ProcessResult result = RunProcess(
        "/usr/bin/openssl", {"ocsp", "-respin", (AFolder / "response.der").string(), "-CAfile", ACaFile.string(),
                             "-issuer", (AIssuerFile.empty() ? ACaFile : AIssuerFile).string(), "-cert",
                             (AFolder / "signer.pem").string(), "-no_nonce"});
    return result.ExitCode == 0 ? result.Err + result.Out : "exit " + std::to_string(result.ExitCode) + result.Err;
}

// The attribute names `openssl asn1parse` finds in the signature.
std::string AttributeNamesParsed(const std::filesystem::path& AFolder, const std::string& ADer)
{
    WriteFileBytes(AFolder / "signature.der", ADer);
    const ProcessResult result =
        RunProcess("/usr/bin/openssl", {"asn1parse", "-inform", "DER", "-in", (AFolder / "signature.der").string()});
    return result.Out;
}

struct LongTermCase {
    TestKeyType Key;
    Input Kind;
    std::uint32_t Type;
};

const char* LongTermTypeName(std::uint32_t AType)
{
    // Any type other than CAdES-C is named CadesXLong. Only these two are given to it here.
    return AType == EU_SIGN_TYPE_CADES_C ? "CadesC" : "CadesXLong";
}

void PrintTo(const LongTermCase& c, std::ostream* out)
{
    *out << TestKeyTypeName(c.Key) << "_" << InputName(c.Kind) << "_" << LongTermTypeName(c.Type);
}

std::string LongTermCaseName(const testing::TestParamInfo<LongTermCase>& AInfo)
{
    return testing::PrintToString(AInfo.param);
}

void UseStatusServer(bool AUse, int APort)
{
    // An ASSERT in a void helper only returns from the helper; the calling test goes on running.
    ASSERT_EQ(EU_ERROR_NONE, EUSetOCSPSettings(AUse, 1, "127.0.0.1", std::to_string(APort).c_str()));
}

class LongTermTest : public testing::Test {
protected:
    // Starts the time-stamp authority and a responder that knows both signer certificates as not
    // revoked, setting the statuses before it starts. It resets the sign type to BES with no
    // content time-stamp, so each test picks its own type.
    void SetUp() override
    {
        FAuthority.Start();
        SetTimeStampServer(true, "127.0.0.1", std::to_string(FAuthority.Port()));
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
        FResponder.SetStatus(Keys().Certificate(TestKeyType::P256), false);
        FResponder.SetStatus(Keys().Certificate(TestKeyType::Rsa2048), false);
        FResponder.Start();
        UseStatusServer(true, FResponder.Port());
    }
    void TearDown() override
    {
        // Both servers are switched off in the library's settings, so these endpoints do not carry
        // over into later tests.
        SetTimeStampServer(false, "", "");
        UseStatusServer(false, FResponder.Port());
    }

    static const TestSigningKeys& Keys() { return SharedSigningKeys(); }

    // The key with its authority's certificate beside it, as a container brings it.
    static std::unique_ptr<signlib::TPrivateKeyContext> KeyWithChain(TestKeyType AType)
    {
        // The CA certificate gets one extra reference before it goes into the key's chain, so
        // freeing the key does not take the shared certificate's own reference.
        auto key = MakeKeyContext(Keys(), AType);
        X509_up_ref(Keys().CaCertificate());
        key->Chain.emplace_back(Keys().CaCertificate());
        return key;
    }

    // Members are built in declaration order. FWork must exist before the authority and the
    // responder, which both take its path.
    InitializedLibrary FLibrary;
    TempDir FWork;
    TimeStampAuthority FAuthority{FWork.Path()};
    OcspResponder FResponder{FWork.Path() / "ocsp", Keys().CaCertificate(), Keys().CaKey()};
};

class LongTermSignatureTest : public LongTermTest, public testing::WithParamInterface<LongTermCase> {};

TEST_P(LongTermSignatureTest, CarriesReferencesMatchingTheAuthorityAndTheStatusAnswer)
{
    const LongTermCase& c = GetParam();
    auto key = KeyWithChain(c.Key);
    SetSignType(c.Type);
    // Only X Long also embeds the certificate and revocation values; C carries only the
    // references.
    const bool values = c.Type == EU_SIGN_TYPE_CADES_X_LONG;

    const SignResult result = SignAs(c.Kind, key.get(), LongTermData, true);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsVerifyOptions options;
    options.Cades = true;
    // For a hash input the data is not inside the signature, so the verifier is given it
    // separately.
    if (c.Kind != Input::EmbeddedData)
        options.Detached = LongTermData;
    const CmsVerification verification = VerifyCms(result.Der, Keys().CaFile(), FWork.Path(), options);
    EXPECT_TRUE(verification.Verified) << verification.Error;

    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    const auto token = UnsignedSequence(signer, NID_id_smime_aa_timeStampToken);
    ASSERT_TRUE(token.has_value());
    // The signature time-stamp's imprint must equal SHA-256 of the signature value, showing the
    // token covers the signature.
    EXPECT_EQ(Sha256Of(SignatureValue(signer)), TokenImprint(*token));

    const std::string names = AttributeNamesParsed(FWork.Path(), result.Der);
    EXPECT_NE(std::string::npos, names.find(":id-smime-aa-ets-CertificateRefs")) << names;
    EXPECT_NE(std::string::npos, names.find(":id-smime-aa-ets-RevocationRefs")) << names;
    EXPECT_EQ(values, names.find(":id-smime-aa-ets-certValues") != std::string::npos) << names;
    EXPECT_EQ(values, names.find(":id-smime-aa-ets-revocationValues") != std::string::npos) << names;

    const ValidationParts parts = ReadValidationParts(signer);
    // Only the authority's certificate is referenced. The signer's own certificate is not in
    // CertificateRefs.
    EXPECT_EQ(std::vector<std::string>{Sha256Of(CertificateBytes(Keys().CaCertificate()))}, parts.ReferencedHashes);
    EXPECT_EQ(std::vector<std::string>{Sha256OidContent}, parts.HashAlgorithms);
    // Two CrlOcspRefs are expected: the signer's, holding the OCSP answer, and the authority's,
    // left empty.
    EXPECT_EQ(2u, parts.RevocationReferences);
    ASSERT_EQ(32u, parts.ResponseHash.size());
    EXPECT_EQ((std::vector<std::string>{parts.ResponseHash, ""}), parts.ResponseHashes);  // the root's stays empty
    EXPECT_EQ(1u, FResponder.QueryCount());  // the status check's own answer, not another
    if (!values)
        return;
    EXPECT_EQ(std::vector<std::string>{CertificateBytes(Keys().CaCertificate())}, parts.CertificateValues);
    EXPECT_EQ(1u, parts.ResponseValues.size());
    ASSERT_FALSE(parts.ResponseValue.empty());
    // The hash in the reference must equal SHA-256 of the embedded answer, tying the reference to
    // the value.
    EXPECT_EQ(Sha256Of(parts.ResponseValue), parts.ResponseHash);
    EXPECT_EQ(IdentifierOf(parts.ResponseValue), parts.ResponderIdentifier);
    // An independent tool checks that the embedded answer verifies against the authority and
    // reports the signer's certificate as good.
    const std::string status =
        OpenSslToolStatus(FWork.Path(), parts.ResponseValue, Keys().CaFile(), Keys().Certificate(c.Key));
    EXPECT_NE(std::string::npos, status.find("Response verify OK")) << status;
    EXPECT_NE(std::string::npos, status.find(": good")) << status;
}

std::vector<LongTermCase> LongTermCases()
{
    // 2 keys, 2 inputs and 2 types give 8 cases.
    std::vector<LongTermCase> cases;
    for (const TestKeyType key : {TestKeyType::P256, TestKeyType::Rsa2048})
        for (const Input kind : {Input::EmbeddedData, Input::HashValue})
            for (const std::uint32_t type : {EU_SIGN_TYPE_CADES_C, EU_SIGN_TYPE_CADES_X_LONG})
                cases.push_back({key, kind, static_cast<std::uint32_t>(type)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KeysInputsAndTypes, LongTermSignatureTest, testing::ValuesIn(LongTermCases()),
                         LongTermCaseName);

TEST_F(LongTermTest, SignaturesWhileTheAnswerIsCurrentCarryThatOneAnswer)
{
    auto key = KeyWithChain(TestKeyType::P256);
    SetSignType(EU_SIGN_TYPE_CADES_X_LONG);

    // The detached-data and hash-value signatures are made one after the other, with different
    // inputs, and must embed the same answer byte for byte.
    const SignResult first = SignAs(Input::DetachedData, key.get(), LongTermData, false);
    const SignResult second = SignAs(Input::HashValue, key.get(), LongTermData, true);

    ASSERT_EQ(EU_ERROR_NONE, first.Code);
    ASSERT_EQ(EU_ERROR_NONE, second.Code);
    CmsPtr firstCms = ParseSignedData(first.Der);
    CmsPtr secondCms = ParseSignedData(second.Der);
    ASSERT_NE(nullptr, firstCms);
    ASSERT_NE(nullptr, secondCms);
    EXPECT_EQ(ReadValidationParts(OnlySigner(firstCms.get())).ResponseValue,
              ReadValidationParts(OnlySigner(secondCms.get())).ResponseValue);
    // A single query means the second signature reused the answer the first one obtained.
    EXPECT_EQ(1u, FResponder.QueryCount());
}

// No good answer to refer to: the signature is refused rather than made without it, whatever the
// status setting, and before the time-stamp server is asked.
enum class StatusServer { NotInUse, Away, NotKnowingTheCertificate, Revoking };

struct NoAnswerCase {
    const char* Name;
    StatusServer Server;
    unsigned long Code;
};

void PrintTo(const NoAnswerCase& c, std::ostream* out)
{
    *out << c.Name;
}

class NoStatusAnswerTest : public LongTermTest, public testing::WithParamInterface<NoAnswerCase> {
protected:
    // A server of the same authority with its own index.
    OcspResponder FOtherResponder{FWork.Path() / "other-ocsp", Keys().CaCertificate(), Keys().CaKey()};
    // Used as a status server address where nothing answers, for the Away case.
    ClosedLoopbackPort FAway;
};

TEST_P(NoStatusAnswerTest, RefusesTheLongTermTypesButNotCadesT)
{
    const NoAnswerCase& c = GetParam();
    const std::int32_t notRequired = 0;
    // The status is made not required, so the refusal below comes from the long-term types
    // themselves and not from the general status setting.
    ASSERT_EQ(EU_ERROR_NONE, EUSetRuntimeParameter("OCSPStatusRequired", &notRequired, sizeof notRequired));
    // The second responder has its own index. Only in the Revoking case does it know the P256
    // certificate, and there it marks it revoked; otherwise it cannot vouch for it.
    if (c.Server == StatusServer::Revoking)
        FOtherResponder.SetStatus(Keys().Certificate(TestKeyType::P256), true);
    FOtherResponder.Start();
    switch (c.Server) {
    case StatusServer::NotInUse:
        UseStatusServer(false, FResponder.Port());
        break;
    case StatusServer::Away:
        UseStatusServer(true, FAway.Port());
        break;
    case StatusServer::NotKnowingTheCertificate:
    case StatusServer::Revoking:
        UseStatusServer(true, FOtherResponder.Port());
        break;
    }
    auto key = KeyWithChain(TestKeyType::P256);

    for (const std::uint32_t type : {EU_SIGN_TYPE_CADES_C, EU_SIGN_TYPE_CADES_X_LONG}) {
        SetSignType(type);
        const SignResult result = SignAs(Input::HashValue, key.get(), LongTermData, true);
        EXPECT_EQ(c.Code, result.Code) << type;
        // A refused signature returns no bytes at all.
        EXPECT_EQ("", result.Der);
    }
    // The time-stamp authority is never queried: the status answer is sought first, and failing it
    // stops the signature.
    EXPECT_EQ(0u, FAuthority.QueryCount());
    SetSignType(EU_SIGN_TYPE_CADES_T);
    // CAdES-T needs no status answer and succeeds in every case except Revoked, where the revoked
    // answer still stops it.
    const bool revoked = c.Code == EU_ERROR_CERT_REVOKED;
    EXPECT_EQ(revoked ? EU_ERROR_CERT_REVOKED : EU_ERROR_NONE,
              SignAs(Input::HashValue, key.get(), LongTermData, true).Code);
}

INSTANTIATE_TEST_SUITE_P(Servers, NoStatusAnswerTest,
                         testing::Values(NoAnswerCase{"NoServerInUse", StatusServer::NotInUse, EU_ERROR_OCSP_SERVER},
                                         NoAnswerCase{"ServerUnreachable", StatusServer::Away, EU_ERROR_OCSP_SERVER},
                                         NoAnswerCase{"UnknownCertificate", StatusServer::NotKnowingTheCertificate,
                                                      EU_ERROR_CERT_STATUS_UNKNOWN},
                                         NoAnswerCase{"Revoked", StatusServer::Revoking, EU_ERROR_CERT_REVOKED}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A root, an intermediate authority it issued and a signer the intermediate issued. The
// intermediate's certificate names the root's OCSP server; the library's settings name the
// intermediate's.
class IntermediateAuthorityTest : public testing::Test {
protected:
    // The root is self-signed (no issuer, signed with its own key). Its responder starts first,
    // because the intermediate's certificate must carry that responder's port.
    IntermediateAuthorityTest()
    {
        CertificateSpec root;
        root.Serial = 0x7001;
        root.CommonName = "Korvel Test Root";
        root.SubjectKey = FRootKey.get();
        root.Extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                           {NID_key_usage, "critical,keyCertSign,cRLSign"}};
        FRoot = MakeCertificate(root, nullptr, FRootKey.get());
        FRootResponder = std::make_unique<OcspResponder>(FWork.Path() / "root-ocsp", FRoot.get(), FRootKey.get());
        FRootResponder->Start();

        CertificateSpec intermediate;
        intermediate.Serial = 0x7002;
        intermediate.CommonName = "Korvel Test Intermediate";
        intermediate.SubjectKey = FIntermediateKey.get();
        intermediate.Extensions = {
            {NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,keyCertSign,cRLSign"},
            {NID_info_access, "OCSP;URI:http://127.0.0.1:" + std::to_string(FRootResponder->Port())}};
        FIntermediate = MakeCertificate(intermediate, FRoot.get(), FRootKey.get());
        // The intermediate's responder is created here but started in SetUp, after the signer's
        // status has been set.
        FResponder = std::make_unique<OcspResponder>(FWork.Path() / "intermediate-ocsp", FIntermediate.get(),
                                                     FIntermediateKey.get());

        CertificateSpec signer;
        signer.Serial = 0x7003;
        signer.CommonName = "Korvel Test Signer";
        signer.SubjectKey = FSignerKey.get();
        signer.Extensions = {{NID_key_usage, "critical,digitalSignature,nonRepudiation"}};
        FSigner = MakeCertificate(signer, FIntermediate.get(), FIntermediateKey.get());

        WriteFileBytes(RootFile(), CertificatePem(FRoot.get()));
        WriteFileBytes(IntermediateFile(), CertificatePem(FIntermediate.get()));
        // The chain file holds the root and then the intermediate, for verifiers that must build
        // the whole path.
        WriteFileBytes(ChainFile(), CertificatePem(FRoot.get()) + CertificatePem(FIntermediate.get()));
    }

    void SetUp() override
    {
        FAuthority.Start();
        SetTimeStampServer(true, "127.0.0.1", std::to_string(FAuthority.Port()));
        SetContentTimeStamp(false);
        // The signer is marked not revoked before the responder starts. The root responder learns
        // nothing about the intermediate here; each test decides that.
        FResponder->SetStatus(FSigner.get(), false);
        FResponder->Start();
        UseStatusServer(true, FResponder->Port());
    }
    void TearDown() override
    {
        SetTimeStampServer(false, "", "");
        UseStatusServer(false, FResponder->Port());
        // Resets the sign type here, since SetUp does not set one and each test sets its own.
        SetSignType(EU_SIGN_TYPE_CADES_BES);
    }

    // The signer's key with the two authority certificates beside it, as a container brings them.
    std::unique_ptr<signlib::TPrivateKeyContext> Key() const
    {
        auto key = std::make_unique<signlib::TPrivateKeyContext>();
        EVP_PKEY_up_ref(FSignerKey.get());
        key->Key.reset(FSignerKey.get());
        // Each of the three certificates gets one extra reference for the key's Certificate and
        // Chain entries, just as the private key got one for Key.
        for (X509* certificate : {FSigner.get(), FIntermediate.get(), FRoot.get()})
            X509_up_ref(certificate);
        key->Certificate.reset(FSigner.get());
        // The chain goes intermediate first, then root, as a container brings them.
        key->Chain.emplace_back(FIntermediate.get());
        key->Chain.emplace_back(FRoot.get());
        return key;
    }

    std::filesystem::path RootFile() const { return FWork.Path() / "root.pem"; }
    std::filesystem::path IntermediateFile() const { return FWork.Path() / "intermediate.pem"; }
    std::filesystem::path ChainFile() const { return FWork.Path() / "chain.pem"; }

    InitializedLibrary FLibrary;
    TempDir FWork;
    TimeStampAuthority FAuthority{FWork.Path()};
    KeyPtr FRootKey = MakeEcKey();
    KeyPtr FIntermediateKey = MakeEcKey();
    KeyPtr FSignerKey = MakeEcKey();
    CertificatePtr FRoot;
    CertificatePtr FIntermediate;
    CertificatePtr FSigner;
    std::unique_ptr<OcspResponder> FRootResponder;  // answers for the intermediate
    std::unique_ptr<OcspResponder> FResponder;      // the intermediate's: answers for the signer
};

TEST_F(IntermediateAuthorityTest, TheIntermediatesStatusIsReferencedAndCarriedBesideTheSigners)
{
    auto key = Key();
    SetSignType(EU_SIGN_TYPE_CADES_X_LONG);
    // Only this test tells the root responder that the intermediate is good.
    FRootResponder->SetStatus(FIntermediate.get(), false);

    const SignResult result = SignAs(Input::EmbeddedData, key.get(), LongTermData, true);
    const SignResult again = SignAs(Input::HashValue, key.get(), LongTermData, true);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    ASSERT_EQ(EU_ERROR_NONE, again.Code);
    CmsVerifyOptions options;
    options.Cades = true;
    const CmsVerification verification = VerifyCms(result.Der, ChainFile(), FWork.Path(), options);
    EXPECT_TRUE(verification.Verified) << verification.Error;
    const std::string names = AttributeNamesParsed(FWork.Path(), result.Der);
    for (const char* name : {":id-smime-aa-ets-CertificateRefs", ":id-smime-aa-ets-RevocationRefs",
                             ":id-smime-aa-ets-certValues", ":id-smime-aa-ets-revocationValues"})
        EXPECT_NE(std::string::npos, names.find(name)) << name << names;

    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    const ValidationParts parts = ReadValidationParts(OnlySigner(cms.get()));
    // Both authority certificates are referenced and carried, in the order intermediate then root.
    const std::vector<std::string> authorities = {CertificateBytes(FIntermediate.get()), CertificateBytes(FRoot.get())};
    EXPECT_EQ((std::vector<std::string>{Sha256Of(authorities[0]), Sha256Of(authorities[1])}), parts.ReferencedHashes);
    EXPECT_EQ(authorities, parts.CertificateValues);
    // The signer's, the intermediate's, and the root's empty one.
    ASSERT_EQ(3u, parts.ResponseHashes.size());
    // Two values are carried: the signer's answer and the intermediate's. The root has none.
    ASSERT_EQ(2u, parts.ResponseValues.size());
    EXPECT_EQ(Sha256Of(parts.ResponseValues[0]), parts.ResponseHashes[0]);
    EXPECT_EQ(Sha256Of(parts.ResponseValues[1]), parts.ResponseHashes[1]);
    EXPECT_EQ("", parts.ResponseHashes[2]);
    // The two answers come from different responders, so they must differ.
    EXPECT_NE(parts.ResponseValues[0], parts.ResponseValues[1]);

    // The signer's answer is checked with the chain as the CA file and the intermediate as its
    // issuer.
    const std::string signerStatus =
        OpenSslToolStatus(FWork.Path(), parts.ResponseValues[0], ChainFile(), FSigner.get(), IntermediateFile());
    EXPECT_NE(std::string::npos, signerStatus.find("Response verify OK")) << signerStatus;
    EXPECT_NE(std::string::npos, signerStatus.find(": good")) << signerStatus;
    const std::string intermediateStatus =
        OpenSslToolStatus(FWork.Path(), parts.ResponseValues[1], RootFile(), FIntermediate.get());
    EXPECT_NE(std::string::npos, intermediateStatus.find("Response verify OK")) << intermediateStatus;
    EXPECT_NE(std::string::npos, intermediateStatus.find(": good")) << intermediateStatus;

    // The second signature took both answers as they were.
    EXPECT_EQ(1u, FRootResponder->QueryCount());
    EXPECT_EQ(1u, FResponder->QueryCount());
    CmsPtr againCms = ParseSignedData(again.Der);
    ASSERT_NE(nullptr, againCms);
    EXPECT_EQ(parts.ResponseValues, ReadValidationParts(OnlySigner(againCms.get())).ResponseValues);
}

struct IntermediateStatusCase {
    const char* Name;
    bool Known;
    bool Revoked;
    unsigned long Code;
};

void PrintTo(const IntermediateStatusCase& c, std::ostream* out)
{
    *out << c.Name;
}

class IntermediateStatusTest : public IntermediateAuthorityTest,
                               public testing::WithParamInterface<IntermediateStatusCase> {};

TEST_P(IntermediateStatusTest, RefusesTheLongTermTypesWithoutTheIntermediatesGoodStatus)
{
    const IntermediateStatusCase& c = GetParam();
    // In the Unknown case the root responder is never told about the intermediate, so it cannot
    // vouch for it.
    if (c.Known)
        FRootResponder->SetStatus(FIntermediate.get(), c.Revoked);
    auto key = Key();

    for (const std::uint32_t type : {EU_SIGN_TYPE_CADES_C, EU_SIGN_TYPE_CADES_X_LONG}) {
        SetSignType(type);
        const SignResult result = SignAs(Input::HashValue, key.get(), LongTermData, true);
        EXPECT_EQ(c.Code, result.Code) << type;
        EXPECT_EQ("", result.Der);
    }
    EXPECT_EQ(2u, FRootResponder->QueryCount());  // asked at each, nothing good to remember
    EXPECT_EQ(0u, FAuthority.QueryCount());
}

INSTANTIATE_TEST_SUITE_P(Statuses, IntermediateStatusTest,
                         testing::Values(IntermediateStatusCase{"Revoked", true, true, EU_ERROR_CERT_REVOKED},
                                         IntermediateStatusCase{"Unknown", false, false, EU_ERROR_CERT_STATUS_UNKNOWN}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

#if defined(KORVEL_JAVA)

// An authority whose certificates and OCSP answers are signed with DSTU 4145, as the Ukrainian
// authorities sign them: OpenSSL cannot answer for it, so the Bouncy Castle helper does, one query
// at a time, on 127.0.0.1 and a free port.
class DstuOcspResponder {
public:
    // Writes an empty index at once, so the helper has a file to read even before any status is
    // set.
    DstuOcspResponder(std::filesystem::path AFolder, std::filesystem::path AAuthorityFolder)
        : FFolder(std::move(AFolder)), FAuthorityFolder(std::move(AAuthorityFolder))
    {
        WriteFileBytes(FFolder / "dstu-ocsp-index.txt", "");
    }
    ~DstuOcspResponder()
    {
        // Stops and joins only if Start launched the thread. stop() must come first so that listen
        // returns and join can finish.
        if (FThread.joinable()) {
            FServer.stop();
            FThread.join();
        }
    }
    DstuOcspResponder(const DstuOcspResponder&) = delete;
    DstuOcspResponder& operator=(const DstuOcspResponder&) = delete;

    // Appends a "<serial> <status>" line and rewrites the whole file under FLock. The query
    // handler holds the same lock, so the helper never reads a half-written index.
    void SetStatus(const std::string& ASerialHex, const std::string& AStatus)
    {
        const std::lock_guard lock(FLock);
        FIndex += ASerialHex + " " + AStatus + "\n";
        WriteFileBytes(FFolder / "dstu-ocsp-index.txt", FIndex);
    }

    // Knows certificates by their GOST 34.311 IDs only, as some DSTU authorities' servers do.
    void KnowGostIdsOnly()
    {
        const std::lock_guard lock(FLock);
        FIndex += "ids gost\n";
        WriteFileBytes(FFolder / "dstu-ocsp-index.txt", FIndex);
    }

    void Start()
    {
        FServer.Post(".*", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
            // Counted before taking the lock, so a query waiting behind another is already
            // included. The lock also serialises the helper, since every query uses the same query
            // and reply file names.
            ++FQueryCount;
            const std::lock_guard lock(FLock);
            WriteFileBytes(FFolder / "dstu-ocsp-query.der", ARequest.body);
            const ProcessResult result =
                RunDstuHelper({"ocsp-respond", FAuthorityFolder.string(), (FFolder / "dstu-ocsp-index.txt").string(),
                               (FFolder / "dstu-ocsp-query.der").string(), (FFolder / "dstu-ocsp-reply.der").string()});
            // A helper failure is answered with HTTP 500 and an empty body.
            if (result.ExitCode != 0) {
                AResponse.status = 500;
                return;
            }
            AResponse.set_content(ReadFileBytes(FFolder / "dstu-ocsp-reply.der"), "application/ocsp-response");
        });
        // Binds a free port on loopback and serves on a separate thread. The loop waits until the
        // server runs, so queries sent right after Start are accepted.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        ASSERT_GT(FPort, 0);
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int Port() const { return FPort; }
    std::size_t QueryCount() const { return FQueryCount; }

private:
    std::filesystem::path FFolder;
    std::filesystem::path FAuthorityFolder;
    std::mutex FLock;
    std::string FIndex;
    // Atomic because the server thread increments it while the test thread reads it.
    std::atomic<std::size_t> FQueryCount{0};
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
};

std::string Gost34311(const std::string& AData)
{
    // Returns the digest bytes as a string, so it compares directly with hash contents taken from
    // the DER.
    const auto digest = signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(AData.data()), AData.size()});
    return std::string(digest.begin(), digest.end());
}

// 1.2.804.2.1.1.1.1.2.1
const std::string Gost34311OidContent("\x2A\x86\x24\x02\x01\x01\x01\x01\x02\x01", 10);

// A DSTU authority, another one of the same name, and a key the first issued: made once, the
// helper being slow to start.
struct DstuAuthorities {
    TempDir Authority;
    TempDir Impostor;
    TempDir Key;
    // Runs the helper three times: two authorities under one name, then a key from the first.
    // EXPECT is used rather than ASSERT because this is a constructor.
    DstuAuthorities()
    {
        EXPECT_EQ(RunDstuHelper({"make-ca", Authority.Path().string()}).ExitCode, 0);
        EXPECT_EQ(RunDstuHelper({"make-ca", Impostor.Path().string()}).ExitCode, 0);
        EXPECT_EQ(RunDstuHelper({"issue", "6", Authority.Path().string(), Key.Path().string()}).ExitCode, 0);
    }
};

const DstuAuthorities& SharedDstuAuthorities()
{
    // Built once for all DSTU tests. The folders stay until the program exits.
    static const DstuAuthorities authorities;
    return authorities;
}

class DstuLongTermTest : public SignLibraryTest {
protected:
    void SetUp() override
    {
        SignLibraryTest::SetUp();
        FAuthority.Start();
        SetTimeStampServer(true, "127.0.0.1", std::to_string(FAuthority.Port()));
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
        const TestCertPtr signer = ParseCertificate(ReadFileBytes(KeyFolder() / "cert.der"));
        // Both responders mark the signer's serial good. The library is pointed at the real one
        // unless a test switches it.
        FResponder.SetStatus(CertificateSerialHex(signer.get()), "good");
        FImpostor.SetStatus(CertificateSerialHex(signer.get()), "good");
        FResponder.Start();
        FImpostor.Start();
        UseStatusServer(true, FResponder.Port());
    }
    void TearDown() override
    {
        SetTimeStampServer(false, "", "");
        UseStatusServer(false, FResponder.Port());
        // Resets the status requirement, which one test sets to 1, before the base TearDown
        // finalizes the library.
        const std::int32_t notRequired = 0;
        EXPECT_EQ(EU_ERROR_NONE, EUSetRuntimeParameter("OCSPStatusRequired", &notRequired, sizeof notRequired));
        SignLibraryTest::TearDown();
    }

    static const std::filesystem::path& AuthorityFolder() { return SharedDstuAuthorities().Authority.Path(); }
    static const std::filesystem::path& KeyFolder() { return SharedDstuAuthorities().Key.Path(); }
    static std::string AuthorityCertificate() { return ReadFileBytes(AuthorityFolder() / "ca.der"); }

    // The key from its container, which brings the authority's certificate.
    ReadResult Load() const { return ReadFile(KeyFolder() / "key.p12", "korvel"); }

    bool HelperVerifies(const std::string& ASignature, const std::optional<std::string>& ADetached) const
    {
        WriteFileBytes(FWork.Path() / "dstu.p7s", ASignature);
        std::vector<std::string> args = {"verify-cms", (KeyFolder() / "cert.der").string(),
                                         (FWork.Path() / "dstu.p7s").string()};
        // For hash signatures the data is not embedded, so it is written to a file and passed to
        // the helper as the detached content.
        if (ADetached) {
            WriteFileBytes(FWork.Path() / "dstu-data", *ADetached);
            args.push_back((FWork.Path() / "dstu-data").string());
        }
        const ProcessResult result = RunDstuHelper(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return result.ExitCode == 0;
    }

    // The embedded BasicOCSPResponse, wrapped as the server sends it, checked by the helper.
    bool HelperVerifiesResponse(const std::string& ABasicResponse) const
    {
        // Wraps the basic response as the server would send it, the same way OpenSslToolStatus
        // does, then has the helper check it against the authority folder.
        const auto* in = reinterpret_cast<const unsigned char*>(ABasicResponse.data());
        OCSP_BASICRESP* basic = d2i_OCSP_BASICRESP(nullptr, &in, static_cast<long>(ABasicResponse.size()));
        if (basic == nullptr)
            return false;
        OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
        OCSP_BASICRESP_free(basic);
        unsigned char* der = nullptr;
        const int length = i2d_OCSP_RESPONSE(response, &der);
        OCSP_RESPONSE_free(response);
        if (length <= 0)
            return false;
        WriteFileBytes(FWork.Path() / "dstu-response.der", std::string(reinterpret_cast<char*>(der), length));
        OPENSSL_free(der);
        const ProcessResult result =
            RunDstuHelper({"verify-ocsp", AuthorityFolder().string(), (FWork.Path() / "dstu-response.der").string()});
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return result.ExitCode == 0;
    }

    // FWork and FImpostorWork are declared before the servers that write into them.
    TempDir FWork;
    TempDir FImpostorWork;
    TimeStampAuthority FAuthority{FWork.Path()};
    DstuOcspResponder FResponder{FWork.Path(), AuthorityFolder()};
    // Answers in the name of an authority of the same name, with a key of its own.
    DstuOcspResponder FImpostor{FImpostorWork.Path(), SharedDstuAuthorities().Impostor.Path()};
};

TEST_F(DstuLongTermTest, AnAnswerSignedWithAnotherKeyInTheAuthoritysNameIsNotTaken)
{
    UseStatusServer(true, FImpostor.Port());
    const ReadResult read = Load();
    // The key still loads even though the status server is the impostor.
    ASSERT_EQ(EU_ERROR_NONE, read.Code);  // the status is not required to load
    SetSignType(EU_SIGN_TYPE_CADES_X_LONG);

    const SignResult result = SignHash(read.Key.get(), Gost34311(LongTermData), true);

    // The impostor's answer is rejected with the response code, not a status code. Neither the
    // real responder nor the time-stamp authority is ever asked.
    EXPECT_EQ(EU_ERROR_OCSP_RESPONSE, result.Code);
    EXPECT_EQ("", result.Der);
    EXPECT_EQ(0u, FResponder.QueryCount());
    EXPECT_EQ(0u, FAuthority.QueryCount());
}

TEST_F(DstuLongTermTest, AServerThatKnowsGostIdsOnlyIsAskedAgainWithThem)
{
    FResponder.KnowGostIdsOnly();
    const std::int32_t required = 1;
    // With the status required, loading must obtain a good answer, so it has to retry with GOST
    // IDs once the first query goes unanswered.
    ASSERT_EQ(EU_ERROR_NONE, EUSetRuntimeParameter("OCSPStatusRequired", &required, sizeof required));

    const ReadResult read = Load();

    ASSERT_EQ(EU_ERROR_NONE, read.Code);
    EXPECT_EQ(2u, FResponder.QueryCount());  // SHA-1 first, unknown to it
    SetSignType(EU_SIGN_TYPE_CADES_X_LONG);
    const SignResult result = SignHash(read.Key.get(), Gost34311(LongTermData), true);
    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    // Signing reuses the answer obtained at loading, so the count stays at 2.
    EXPECT_EQ(2u, FResponder.QueryCount());
}

struct DstuLongTermCase {
    Input Kind;
    std::uint32_t Type;
};

void PrintTo(const DstuLongTermCase& c, std::ostream* out)
{
    *out << InputName(c.Kind) << "_" << LongTermTypeName(c.Type);
}

class DstuLongTermSignatureTest : public DstuLongTermTest, public testing::WithParamInterface<DstuLongTermCase> {};

TEST_P(DstuLongTermSignatureTest, CarriesGost34311ReferencesToTheAuthorityAndItsDstuSignedAnswer)
{
    const DstuLongTermCase& c = GetParam();
    // Loading asks for the status.
    const ReadResult read = Load();
    ASSERT_EQ(EU_ERROR_NONE, read.Code);
    SetSignType(c.Type);
    const bool values = c.Type == EU_SIGN_TYPE_CADES_X_LONG;

    // For a hash input the GOST 34.311 hash of the data is signed, and the helper later gets the
    // data itself as the detached content.
    const SignResult result = c.Kind == Input::HashValue ? SignHash(read.Key.get(), Gost34311(LongTermData), true)
                                                         : SignData(read.Key.get(), LongTermData, false, true);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    EXPECT_TRUE(HelperVerifies(result.Der, c.Kind == Input::HashValue ? std::optional(LongTermData) : std::nullopt));
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    const auto token = UnsignedSequence(signer, NID_id_smime_aa_timeStampToken);
    ASSERT_TRUE(token.has_value());
    // The time-stamp imprint is the GOST 34.311 hash of the signature value, not SHA-256.
    EXPECT_EQ(Gost34311(SignatureValue(signer)), TokenImprint(*token));
    const ValidationParts parts = ReadValidationParts(signer);
    // The one referenced certificate is the authority's, hashed with GOST 34.311, and the
    // reference names that algorithm's OID.
    EXPECT_EQ(std::vector<std::string>{Gost34311(AuthorityCertificate())}, parts.ReferencedHashes);
    EXPECT_EQ(std::vector<std::string>{Gost34311OidContent}, parts.HashAlgorithms);
    EXPECT_EQ(2u, parts.RevocationReferences);
    ASSERT_EQ(32u, parts.ResponseHash.size());
    EXPECT_EQ(1u, FResponder.QueryCount());  // the answer the key's loading got
    // Certificate values appear only for X Long.
    EXPECT_EQ(values, !parts.CertificateValues.empty());
    if (!values)
        return;
    EXPECT_EQ(std::vector<std::string>{AuthorityCertificate()}, parts.CertificateValues);
    EXPECT_EQ(Gost34311(parts.ResponseValue), parts.ResponseHash);
    EXPECT_EQ(IdentifierOf(parts.ResponseValue), parts.ResponderIdentifier);
    // The embedded answer must verify against the DSTU authority, which the OpenSSL tool cannot
    // check.
    EXPECT_TRUE(HelperVerifiesResponse(parts.ResponseValue));
}

INSTANTIATE_TEST_SUITE_P(InputsAndTypes, DstuLongTermSignatureTest,
                         testing::Values(DstuLongTermCase{Input::EmbeddedData, EU_SIGN_TYPE_CADES_C},
                                         DstuLongTermCase{Input::EmbeddedData, EU_SIGN_TYPE_CADES_X_LONG},
                                         DstuLongTermCase{Input::HashValue, EU_SIGN_TYPE_CADES_C},
                                         DstuLongTermCase{Input::HashValue, EU_SIGN_TYPE_CADES_X_LONG}),
                         [](const auto& AInfo) { return testing::PrintToString(AInfo.param); });

#endif

}  // namespace
}  // namespace korvel::test
