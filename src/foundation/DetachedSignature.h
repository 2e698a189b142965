#pragma once

// Checks a detached CMS signature against one certificate that the operator trusts: the signature
// must be made with that certificate's key, over exactly the given bytes. The certificate is
// pinned, so no chain to an authority is built.

#include <string>
#include <string_view>

namespace korvel {

// True when ASignature (CMS SignedData, DER or PEM, without the content) has signers and every one
// of them is the certificate in the PEM file ACertificateFile and signs AContent. False for
// anything else: no certificate, an unreadable signature, another signer, other bytes.
bool VerifyDetachedSignature(std::string_view AContent, std::string_view ASignature,
                             const std::string& ACertificateFile);

}  // namespace korvel
