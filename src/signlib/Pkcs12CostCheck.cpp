/*
 * Walks the parts of a PKCS#12 container that need no password, checking each iteration count and
 * encryption scheme found there against the caps in PbeCost. RequirePkcs12OuterCostWithinCap
 * checks the MAC's count, each encrypted part's scheme, and the shrouded key bags in plain parts.
 * RequireBagsWithinCap is also what the bag reader calls on each stack it decrypts.
 */
#include "signlib/Pkcs12CostCheck.h"

#include "signlib/OpenSslPtr.h"
#include "signlib/PbeCost.h"

#include <openssl/err.h>

namespace korvel::signlib {

namespace {

// Unreadable parts are the parser's to report.
TSafesPtr Parts(const PKCS12& AContainer)
{
    TSafesPtr safes(PKCS12_unpack_authsafes(&AContainer));
    ERR_clear_error();
    return safes;
}

}  // namespace

void RequirePkcs12OuterCostWithinCap(const PKCS12& AContainer)
{
    if (PKCS12_mac_present(&AContainer) == 1) {
        const ASN1_INTEGER* iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, &AContainer);
        RequireIterationsWithinCap(iterations);
    }
    const TSafesPtr safes = Parts(AContainer);
    // When the parts do not unpack, safes is nullptr, sk_PKCS7_num returns -1 and the loop does
    // not run, leaving the failure to the reader.
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_encrypted && safe->d.encrypted != nullptr && safe->d.encrypted->enc_data != nullptr) {
            RequirePbeCostWithinCap(safe->d.encrypted->enc_data->algorithm);
        } else if (type == NID_pkcs7_data) {
            const TBagsPtr bags(PKCS12_unpack_p7data(safe));
            ERR_clear_error();
            RequireBagsWithinCap(bags.get());
        }
    }
}

void RequireBagsWithinCap(const STACK_OF(PKCS12_SAFEBAG) * ABags)
{
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(ABags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(ABags, i);
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            RequirePbeCostWithinCap(algorithm);
        } else if (PKCS12_SAFEBAG_get_nid(bag) == NID_safeContentsBag) {
            RequireBagsWithinCap(PKCS12_SAFEBAG_get0_safes(bag));
        }
    }
}

}  // namespace korvel::signlib
