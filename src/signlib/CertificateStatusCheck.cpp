/*
 * Checks a key certificate's status with an OCSP server and hands out good responses for long-term
 * signatures, going through the process-wide status cache. Each public function maps the
 * certificate to its SHA-256 digest, fetches the shared entry and holds that entry's mutex across
 * the check and the request, so concurrent callers for one certificate ask only once. AskServer
 * writes the entry: a good answer replaces LastGood, while a revoked or unknown one clears it and
 * raises. RequireCertificateStatus can let failures pass when the status is not required; the two
 * Require*Response functions let every failure out.
 */
#include "signlib/CertificateStatusCheck.h"

#include "foundation/Log.h"
#include "signlib/AuthorityChain.h"
#include "signlib/CertificateStatusCache.h"
#include "signlib/DstuSignedObject.h"
#include "signlib/ErrorDescriptions.h"
#include "signlib/OcspClient.h"
#include "signlib/ServerUrl.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/err.h>

#include <ctime>
#include <string>

namespace korvel::signlib {

namespace {

std::string CertificateId(X509* ACertificate)
{
    // The raw digest bytes, not hex text, become the cache key; SHA-256 fills 32 of the
    // EVP_MAX_MD_SIZE bytes.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Require(X509_digest(ACertificate, EVP_sha256(), digest, &length) == 1, EU_ERROR_NOT_ENOUGH_MEMORY,
            "certificate digest");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string SerialText(X509* ACertificate)
{
    const ASN1_INTEGER* serial = X509_get0_serialNumber(ACertificate);
    std::string text;
    static const char Digits[] = "0123456789ABCDEF";
    // Each serial byte becomes two uppercase hex digits, high nibble first: bytes 0x0A 0xFF give
    // "0AFF". A null serial gives an empty string.
    for (int i = 0; serial != nullptr && i < serial->length; ++i) {
        text += Digits[serial->data[i] >> 4];
        text += Digits[serial->data[i] & 0x0F];
    }
    return text;
}

// Good answers are remembered; anything else raises its code.
void AskServer(const std::string& AUrl, X509* ACertificate, X509* AIssuer, const TLibrarySettings& ASettings,
               TCertificateStatusEntry& AEntry)
{
    // Without the issuer no request is made, and LastGood keeps whatever it held before.
    Require(AIssuer != nullptr, EU_ERROR_CERT_STATUS_UNKNOWN, "the issuer's certificate is not at hand");
    // The clock is read before the request, so the answer's age counts from when it was asked
    // rather than when it arrived.
    const std::time_t asked = std::time(nullptr);
    const TOcspAnswer answer = AskCertificateStatus(AUrl, ACertificate, AIssuer, ASettings.Proxy);
    switch (answer.Status) {
    case TCertificateStatus::Good:
        AEntry.LastGood = TGoodStatus{asked, answer.NextUpdate, answer.BasicResponse};
        return;
    case TCertificateStatus::Revoked:
        // A revoked answer drops any earlier good one, so no later signature can reuse it.
        AEntry.LastGood.reset();
        Fail(EU_ERROR_CERT_REVOKED, "the certificate is revoked");
    case TCertificateStatus::Unknown:
        break;
    }
    // Only the Unknown status reaches here; it also clears the remembered answer.
    AEntry.LastGood.reset();
    Fail(EU_ERROR_CERT_STATUS_UNKNOWN, "the server does not know the certificate");
}

void AskServer(const TPrivateKeyContext& AKey, const TLibrarySettings& ASettings, TCertificateStatusEntry& AEntry)
{
    // When no issuer is found, the inner AskServer raises EU_ERROR_CERT_STATUS_UNKNOWN.
    const TX509Ptr issuer = FindIssuer(AKey.Certificate.get(), AKey.Chain);
    AskServer(ServerUrl(ASettings.OCSP), AKey.Certificate.get(), issuer.get(), ASettings, AEntry);
}

// The remembered good answer while it is current, else a new one from AUrl.
TBytes CurrentGoodResponse(const std::string& AUrl, X509* ACertificate, X509* AIssuer,
                           const TLibrarySettings& ASettings)
{
    const auto entry = CertificateStatusCache().EntryFor(CertificateId(ACertificate));
    std::lock_guard lock(entry->Lock);
    // A remembered answer with no response bytes is asked again, because the caller needs those
    // bytes, not just the status.
    if (!entry->LastGood || !GoodStatusCurrent(*entry->LastGood, std::time(nullptr)) ||
        entry->LastGood->Response.empty())
        AskServer(AUrl, ACertificate, AIssuer, ASettings, *entry);
    // AskServer returns only after storing a good answer, so LastGood is set here.
    return entry->LastGood->Response;
}

bool ServerInUse(const TLibrarySettings& ASettings)
{
    // Offline mode or an empty server URL turns the check off even when Use is set.
    return ASettings.OCSP.Use && !ASettings.OfflineMode && !ServerUrl(ASettings.OCSP).empty();
}

void LogGapOnce(const TPrivateKeyContext& AKey, unsigned long ACode)
{
    // exchange returns the old flag, so only the first failure per key is logged, even across
    // threads.
    if (AKey.StatusGapLogged.exchange(true))
        return;
    TLog::Log("Статус сертифіката " + SerialText(AKey.Certificate.get()) + " не підтверджено (" +
              std::string(ErrorDescriptionUtf8(ACode)) + "), ключ використовується без перевірки");
}

}  // namespace

void RequireCertificateStatus(const TPrivateKeyContext& AKey, const TLibrarySettings& ASettings,
                              TStatusOccasion AOccasion)
{
    // With no server or no certificate there is nothing to check, and nothing fails.
    if (!ServerInUse(ASettings) || !AKey.Certificate)
        return;
    const auto entry = CertificateStatusCache().EntryFor(CertificateId(AKey.Certificate.get()));
    std::lock_guard lock(entry->Lock);
    // At key load the server is always asked; before a signature, a current good answer is enough.
    if (AOccasion == TStatusOccasion::Signature && entry->LastGood &&
        GoodStatusCurrent(*entry->LastGood, std::time(nullptr)))
        return;
    try {
        AskServer(AKey, ASettings, *entry);
    } catch (const TSignLibraryError& AError) {
        // Revocation always propagates. Other failures propagate only when the settings require
        // the status; otherwise they are logged once and the key is used.
        if (AError.Code() == EU_ERROR_CERT_REVOKED || ASettings.OCSPStatusRequired)
            throw;
        LogGapOnce(AKey, AError.Code());
    }
}

TBytes RequireGoodStatusResponse(const TPrivateKeyContext& AKey, const TLibrarySettings& ASettings)
{
    // Unlike RequireCertificateStatus, having no server in use is a failure here.
    Require(ServerInUse(ASettings), EU_ERROR_OCSP_SERVER, "no OCSP server in use for a long-term signature");
    Require(AKey.Certificate != nullptr, EU_ERROR_CERT_NOT_FOUND, "no certificate");
    const auto entry = CertificateStatusCache().EntryFor(CertificateId(AKey.Certificate.get()));
    std::lock_guard lock(entry->Lock);
    if (!entry->LastGood || !GoodStatusCurrent(*entry->LastGood, std::time(nullptr)) ||
        entry->LastGood->Response.empty())
        AskServer(AKey, ASettings, *entry);
    return entry->LastGood->Response;
}

std::vector<TBytes> RequireAuthorityStatusResponses(const std::vector<TX509Ptr>& AAuthorities,
                                                    const TLibrarySettings& ASettings)
{
    Require(ServerInUse(ASettings), EU_ERROR_OCSP_SERVER, "no OCSP server in use for a long-term signature");
    std::vector<TBytes> responses;
    for (std::size_t i = 0; i < AAuthorities.size(); ++i) {
        X509* authority = AAuthorities[i].get();
        // A self-issued certificate gets an empty slot, which keeps the result index-aligned with
        // AAuthorities.
        if (IssuedBy(authority, authority)) {
            responses.emplace_back();  // the trust anchor vouches for itself
            continue;
        }
        // The next entry in the list is taken as this authority's issuer. The last entry has none,
        // so unless it is self-issued it raises EU_ERROR_CERT_STATUS_UNKNOWN.
        X509* issuer = i + 1 < AAuthorities.size() ? AAuthorities[i + 1].get() : nullptr;
        // The authority's own certificate names its issuer's server; the authority list's otherwise.
        std::string url = OcspUrlNamedBy(authority);
        if (url.empty())
            url = ServerUrl(ASettings.OCSP);
        responses.push_back(CurrentGoodResponse(url, authority, issuer, ASettings));
    }
    // Drops any OpenSSL error queue entries that the issuer checks and lookups left behind.
    ERR_clear_error();
    return responses;
}

}  // namespace korvel::signlib
