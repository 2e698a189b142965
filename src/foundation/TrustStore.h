#pragma once

// The certificates that HTTPS trusts: the system's trust store (the CA file and folder the HTTP
// client would use by default) and an optional extra CA file that config.ini names. Parsing the
// system's bundle costs more than a request to a near server, and every request has a TLS context
// of its own, so the store is set up once per process and shared by every request. An extra file
// is loaded again when its name or its content changes.

#include <memory>
#include <string>

struct x509_store_st;

namespace korvel {

struct TTrustStoreRelease {
    void operator()(x509_store_st* AStore) const;
};
using TTrustStorePtr = std::unique_ptr<x509_store_st, TTrustStoreRelease>;

// A reference to the store for AExtraCaFile ("" for the system's alone), for a TLS context to take.
// Throws "Cannot load the trusted certificates file <name>" when the extra file gives no certificate.
TTrustStorePtr SharedTrustStore(const std::string& AExtraCaFile);

}  // namespace korvel
