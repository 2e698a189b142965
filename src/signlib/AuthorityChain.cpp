/*
 * Finds the certificate authorities above a key's certificate by matching issuers among the key's
 * own chain and the certificates of the file-store folder. FindIssuer answers one step and reads
 * the folder only when the key's chain has no match. AuthorityChain collects both sets once and
 * climbs from the key certificate until it reaches a self-issued root, an unknown issuer or the
 * depth bound. Each returned certificate is a new reference that the caller owns.
 */
#include "signlib/AuthorityChain.h"

#include "signlib/CertificateFileStore.h"
#include "signlib/DstuSignedObject.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace korvel::signlib {

namespace {

// Deeper than any authority hierarchy: a bound against certificates that issue each other.
constexpr std::size_t MaxAuthorityDepth = 8;

TX509Ptr IssuerAmong(X509* ACertificate, const std::vector<TX509Ptr>& ACandidates)
{
    for (const auto& candidate : ACandidates) {
        if (IssuedBy(ACertificate, candidate.get())) {
            // The list keeps its own reference, and the up-ref gives the returned pointer a second
            // one.
            X509_up_ref(candidate.get());
            return TX509Ptr(candidate.get());
        }
    }
    return nullptr;
}

bool SelfIssued(X509* ACertificate)
{
    return IssuedBy(ACertificate, ACertificate);
}

}  // namespace

TX509Ptr FindIssuer(X509* ACertificate, const std::vector<TX509Ptr>& AKeyChain)
{
    TX509Ptr issuer = IssuerAmong(ACertificate, AKeyChain);
    if (!issuer)
        issuer = IssuerAmong(ACertificate, LoadFileStoreCertificates(FileStoreFolder()));
    ERR_clear_error();  // the candidates that did not issue it leave their reasons behind
    return issuer;
}

std::vector<TX509Ptr> AuthorityChain(const TPrivateKeyContext& AKey)
{
    // The folder read once for the whole chain.
    std::vector<TX509Ptr> candidates;
    for (const auto& certificate : AKey.Chain) {
        X509_up_ref(certificate.get());
        candidates.emplace_back(certificate.get());
    }
    for (auto& certificate : LoadFileStoreCertificates(FileStoreFolder()))
        candidates.push_back(std::move(certificate));

    std::vector<TX509Ptr> chain;
    X509* current = AKey.Certificate.get();
    // Example: key certificate, then intermediate, then self-issued root gives [intermediate,
    // root], and the climb stops at the root.
    while (current != nullptr && !SelfIssued(current) && chain.size() < MaxAuthorityDepth) {
        TX509Ptr issuer = IssuerAmong(current, candidates);
        if (!issuer)
            break;
        // current stays valid because chain keeps the moved reference.
        current = issuer.get();
        chain.push_back(std::move(issuer));
    }
    ERR_clear_error();
    return chain;
}

}  // namespace korvel::signlib
