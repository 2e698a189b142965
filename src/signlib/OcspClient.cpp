#include "signlib/OcspClient.h"

#include "signlib/DstuSignedObject.h"
#include "signlib/GostCertificateId.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/ServerTransport.h"
#include "signlib/SignBytes.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/dstu/DerReader.h"

#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace korvel::signlib {

namespace {

// How far this and next update may be off the present: clocks and servers drift.
constexpr long TimeToleranceSeconds = 5 * 60;

void RequireQuery(bool ACondition)
{
    Require(ACondition, EU_ERROR_NOT_ENOUGH_MEMORY, "status query could not be built");
}

void RequireReply(bool ACondition, const char* AWhat)
{
    Require(ACondition, EU_ERROR_OCSP_RESPONSE, AWhat);
}

TOcspRequestPtr MakeQuery(const OCSP_CERTID& AId)
{
    TOcspRequestPtr query(OCSP_REQUEST_new());
    RequireQuery(query != nullptr);
    TOcspCertIdPtr id(OCSP_CERTID_dup(&AId));
    RequireQuery(id != nullptr && OCSP_request_add0_id(query.get(), id.get()) != nullptr);
    id.release();  // the query owns it now
    RequireQuery(OCSP_request_add1_nonce(query.get(), nullptr, -1) == 1);
    return query;
}

// The BasicOCSPResponse inside a successful OCSPResponse, as the server encoded it: its signature
// covers those bytes, so they are kept rather than encoded again.
TBytes BasicResponseBytes(const TBytes& AReply)
{
    constexpr std::uint8_t Enumerated = 0x0A;
    std::span<const std::uint8_t> response, status, wrapped, responseBytes, type, basic;
    RequireReply(TDerReader(AReply).Next(DerTag::Sequence, response), "not a status reply");
    TDerReader fields(response);
    RequireReply(fields.Next(Enumerated, status) && fields.Next(DerTag::Context0, wrapped) &&
                     TDerReader(wrapped).Next(DerTag::Sequence, responseBytes),
                 "status reply without a basic response");
    TDerReader typed(responseBytes);
    RequireReply(typed.Next(DerTag::Oid, type) && typed.Next(DerTag::OctetString, basic),
                 "status reply without a basic response");
    return TBytes(basic.begin(), basic.end());
}

TOcspBasicPtr DecodeReply(const TBytes& AReply)
{
    const unsigned char* in = AReply.data();
    const TOcspResponsePtr reply(d2i_OCSP_RESPONSE(nullptr, &in, static_cast<long>(AReply.size())));
    RequireReply(reply != nullptr && in == AReply.data() + AReply.size(), "not a status reply");
    RequireReply(OCSP_response_status(reply.get()) == OCSP_RESPONSE_STATUS_SUCCESSFUL, "status query refused");
    TOcspBasicPtr basic(OCSP_response_get1_basic(reply.get()));
    RequireReply(basic != nullptr, "status reply without a basic response");
    return basic;
}

// The signer is the issuer itself or a certificate it issued with id-kp-OCSPSigning; an issuer
// below a root is trusted as it is (partial chain), since the key's own authority is what counts.
void CheckSigner(OCSP_BASICRESP* AReply, X509* AIssuer)
{
    TX509StorePtr trusted(X509_STORE_new());
    RequireQuery(trusted != nullptr && X509_STORE_add_cert(trusted.get(), AIssuer) == 1);
    RequireQuery(X509_STORE_set_flags(trusted.get(), X509_V_FLAG_PARTIAL_CHAIN) == 1);
    RequireReply(OCSP_basic_verify(AReply, nullptr, trusted.get(), 0) == 1,
                 "status reply not signed by the authority or its responder");
}

bool OcspSigningCertificate(X509* ACertificate)
{
    return (X509_get_extension_flags(ACertificate) & EXFLAG_XKUSAGE) != 0 &&
           (X509_get_extended_key_usage(ACertificate) & XKU_OCSP_SIGN) != 0;
}

// A reply signed with DSTU 4145, which OpenSSL does not check: by the issuer itself, or by a
// certificate the reply carries that the issuer issued for OCSP signing.
void CheckDstuSigner(const TBytes& ABasic, OCSP_BASICRESP* AReply, X509* AIssuer)
{
    if (DstuSignatureVerifies(ABasic, AIssuer))
        return;
    const STACK_OF(X509)* certificates = OCSP_resp_get0_certs(AReply);
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509* responder = sk_X509_value(certificates, i);
        if (IssuedBy(responder, AIssuer) && OcspSigningCertificate(responder) &&
            DstuSignatureVerifies(ABasic, responder))
            return;
    }
    RequireReply(false, "status reply not signed by the authority or its responder");
}

std::time_t TimeOf(const ASN1_GENERALIZEDTIME* ATime)
{
    std::tm parts{};
    RequireReply(ASN1_TIME_to_tm(ATime, &parts) == 1, "unreadable time in the status reply");
    return timegm(&parts);
}

TCertificateStatus StatusOf(int ACode)
{
    switch (ACode) {
    case V_OCSP_CERTSTATUS_GOOD:
        return TCertificateStatus::Good;
    case V_OCSP_CERTSTATUS_REVOKED:
        return TCertificateStatus::Revoked;
    default:
        return TCertificateStatus::Unknown;
    }
}

TOcspAnswer ReadAnswer(OCSP_BASICRESP* AReply, OCSP_CERTID* AId)
{
    int status = -1;
    int reason = -1;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    RequireReply(OCSP_resp_find_status(AReply, AId, &status, &reason, &revokedAt, &thisUpdate, &nextUpdate) == 1,
                 "status reply does not name the certificate");
    RequireReply(OCSP_check_validity(thisUpdate, nextUpdate, TimeToleranceSeconds, -1) == 1,
                 "status reply out of date");
    TOcspAnswer answer;
    answer.Status = StatusOf(status);
    if (nextUpdate != nullptr)
        answer.NextUpdate = TimeOf(nextUpdate);
    return answer;
}

TOcspAnswer AskById(const std::string& AUrl, OCSP_CERTID* AId, X509* AIssuer, const TServerSettings& AProxy)
{
    const TOcspRequestPtr query = MakeQuery(*AId);
    const TBytes reply = PostServerQuery(AUrl, EncodeDer(query.get(), i2d_OCSP_REQUEST), "application/ocsp-request",
                                         AProxy, EU_ERROR_OCSP_SERVER);
    const TOcspBasicPtr basic = DecodeReply(reply);
    // 1: the nonces match; anything else (none echoed, another one) is no answer to this query.
    RequireReply(OCSP_check_nonce(query.get(), basic.get()) == 1, "status reply without this query's nonce");
    TBytes basicBytes = BasicResponseBytes(reply);
    if (DstuSigned(basicBytes))
        CheckDstuSigner(basicBytes, basic.get(), AIssuer);
    else
        CheckSigner(basic.get(), AIssuer);
    TOcspAnswer answer = ReadAnswer(basic.get(), AId);
    answer.BasicResponse = std::move(basicBytes);
    return answer;
}

}  // namespace

TOcspAnswer AskCertificateStatus(const std::string& AUrl, X509* ACertificate, X509* AIssuer,
                                 const TServerSettings& AProxy)
{
    const TOcspCertIdPtr id(OCSP_cert_to_id(EVP_sha1(), ACertificate, AIssuer));
    RequireQuery(id != nullptr);
    const TOcspAnswer answer = AskById(AUrl, id.get(), AIssuer, AProxy);
    if (answer.Status != TCertificateStatus::Unknown)
        return answer;
    // A DSTU authority's responder may know its certificates by GOST 34.311 IDs only.
    const TOcspCertIdPtr gostId = GostCertificateId(ACertificate, AIssuer);
    return gostId ? AskById(AUrl, gostId.get(), AIssuer, AProxy) : answer;
}

std::string OcspUrlNamedBy(X509* ACertificate)
{
    STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(ACertificate);
    std::string found;
    for (int i = 0; i < sk_OPENSSL_STRING_num(urls) && found.empty(); ++i) {
        const std::string url = sk_OPENSSL_STRING_value(urls, i);
        if (url.starts_with("http://") || url.starts_with("https://"))
            found = url;
    }
    X509_email_free(urls);
    return found;
}

}  // namespace korvel::signlib
