/*
 * Checks the work a password-based encryption algorithm would demand before any key is derived,
 * and throws EU_ERROR_BAD_KEY_FORMAT when that work is above the caps. RequirePbeCostWithinCap
 * reads the algorithm's OID. For PBES2 it unpacks the parameters to reach the key derivation, then
 * checks the PBKDF2 iteration count or the scrypt N, r and p. For a PKCS#5 v1 or PKCS#12 scheme it
 * checks the PBEPARAM iteration count. Parameters that do not decode, and unknown algorithms, pass
 * unchecked.
 */
#include "signlib/PbeCost.h"

#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <string>

namespace korvel::signlib {

namespace {

using TPbeParamPtr = TOpenSslPtr<PBEPARAM, PBEPARAM_free>;
using TPbe2ParamPtr = TOpenSslPtr<PBE2PARAM, PBE2PARAM_free>;
using TPbkdf2ParamPtr = TOpenSslPtr<PBKDF2PARAM, PBKDF2PARAM_free>;
using TScryptParamsPtr = TOpenSslPtr<SCRYPT_PARAMS, SCRYPT_PARAMS_free>;

[[noreturn]] void FailTooCostly()
{
    Fail(EU_ERROR_BAD_KEY_FORMAT, "key protection iteration count above " + std::to_string(MaxPbeIterations));
}

// A negative or unreadable number counts as too large: decryption would refuse it anyway.
std::uint64_t Number(const ASN1_INTEGER* AInteger)
{
    std::uint64_t value = 0;
    // ASN1_INTEGER_get_uint64 fails on a negative value or one wider than 64 bits; UINT64_MAX then
    // exceeds every cap, and clearing the queue keeps this error out of what later OpenSSL calls
    // report.
    if (ASN1_INTEGER_get_uint64(&value, AInteger) != 1) {
        ERR_clear_error();
        return UINT64_MAX;
    }
    return value;
}

// The algorithm's parameters decoded as AItem; nullptr when they are something else, which the
// decryption then refuses on its own.
template <typename TPtr> TPtr Unpack(const X509_ALGOR* AAlgorithm, const ASN1_ITEM* AItem)
{
    if (AAlgorithm->parameter == nullptr)
        return nullptr;
    TPtr unpacked(static_cast<typename TPtr::pointer>(ASN1_TYPE_unpack_sequence(AItem, AAlgorithm->parameter)));
    ERR_clear_error();
    return unpacked;
}

void RequireScryptWithinCap(const SCRYPT_PARAMS& AParams)
{
    const std::uint64_t n = Number(AParams.costParameter);
    const std::uint64_t r = Number(AParams.blockSize);
    const std::uint64_t p = Number(AParams.parallelizationParameter);
    if (n == 0 || r == 0 || p == 0)
        return;  // not valid scrypt: its own check refuses it
    // Dividing instead of multiplying keeps the test from overflowing. With N 2^20 and r 8, n*r is
    // 2^23 and 2^27 divided by it is 16, so p 16 passes and p 17 throws. The product n*r is safe
    // because r was already held at or below MaxScryptCost / n.
    if (n > MaxScryptCost || r > MaxScryptCost / n || p > MaxScryptCost / (n * r))
        Fail(EU_ERROR_BAD_KEY_FORMAT, "key protection scrypt cost too high");
}

void RequireKeyDerivationWithinCap(const X509_ALGOR* AKeyDerivation)
{
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, AKeyDerivation);
    switch (OBJ_obj2nid(object)) {
    case NID_id_pbkdf2:
        if (const auto params = Unpack<TPbkdf2ParamPtr>(AKeyDerivation, ASN1_ITEM_rptr(PBKDF2PARAM)))
            RequireIterationsWithinCap(params->iter);
        return;
    case NID_id_scrypt:
        if (const auto params = Unpack<TScryptParamsPtr>(AKeyDerivation, ASN1_ITEM_rptr(SCRYPT_PARAMS)))
            RequireScryptWithinCap(*params);
        return;
    default:
        return;
    }
}

bool IsPbes1Scheme(int ANid)
{
    // PBES2 is itself listed among OpenSSL's outer PBE algorithms, so it is excluded here to keep
    // its parameters from being unpacked as PBEPARAM.
    return ANid != NID_pbes2 && EVP_PBE_find(EVP_PBE_TYPE_OUTER, ANid, nullptr, nullptr, nullptr) == 1;
}

}  // namespace

void RequireIterationsWithinCap(const ASN1_INTEGER* AIterations)
{
    if (AIterations != nullptr && Number(AIterations) > MaxPbeIterations)
        FailTooCostly();
}

void RequirePbeCostWithinCap(const X509_ALGOR* AAlgorithm)
{
    if (AAlgorithm == nullptr)
        return;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, AAlgorithm);
    const int nid = OBJ_obj2nid(object);
    if (nid == NID_pbes2) {
        if (const auto params = Unpack<TPbe2ParamPtr>(AAlgorithm, ASN1_ITEM_rptr(PBE2PARAM)))
            RequireKeyDerivationWithinCap(params->keyfunc);
    } else if (IsPbes1Scheme(nid)) {
        if (const auto params = Unpack<TPbeParamPtr>(AAlgorithm, ASN1_ITEM_rptr(PBEPARAM)))
            RequireIterationsWithinCap(params->iter);
    }
}

}  // namespace korvel::signlib
