/*
 * Prepares a key's SHA-256 signing context once and signs each message on a fresh copy of it, so
 * the provider lookup and key setup are paid only at construction. The stored context is read
 * only, by EVP_MD_CTX_copy_ex under the mutex, and each copy serves one signature.
 */
#include "signlib/SigningTemplate.h"

#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <algorithm>

namespace korvel::signlib {

TSigningTemplate::TSigningTemplate(EVP_PKEY* AKey)
    : FContext(EVP_MD_CTX_new()), FMaxSize(static_cast<std::size_t>(std::max(EVP_PKEY_get_size(AKey), 0)))
{
    Require(FContext != nullptr && EVP_DigestSignInit(FContext.get(), nullptr, Sha256Digest(), nullptr, AKey) == 1,
            EU_ERROR_SIGN, "signature");
    // One signature per copy: the final step need not keep the context usable, which costs a copy.
    EVP_MD_CTX_set_flags(FContext.get(), EVP_MD_CTX_FLAG_FINALISE);
}

TBytes TSigningTemplate::Sign(const TBytes& AData) const
{
    TEvpMdCtxPtr context(EVP_MD_CTX_new());
    bool copied = false;
    if (context != nullptr) {
        std::lock_guard lock(FMutex);
        copied = EVP_MD_CTX_copy_ex(context.get(), FContext.get()) == 1;
    }
    // FMaxSize is the key's upper bound on a signature's length, with a negative answer clamped to
    // 0. The buffer is trimmed to what EVP_DigestSign wrote, which for ECDSA can be shorter than
    // the bound.
    TBytes signature(FMaxSize);
    std::size_t length = signature.size();
    Require(copied && EVP_DigestSign(context.get(), signature.data(), &length, AData.data(), AData.size()) == 1,
            EU_ERROR_SIGN, "signature");
    signature.resize(length);
    return signature;
}

}  // namespace korvel::signlib
