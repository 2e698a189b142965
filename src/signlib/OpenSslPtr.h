/*
 * Wraps OpenSSL's C objects in std::unique_ptr owners that call the matching free function, so
 * each early return or exception in the callers releases what was made. TOpenSslDeleter takes the
 * free function as a template argument, which makes the deleter stateless and the owner no larger
 * than a raw pointer. TOpenSslPtr binds a type to its free function, and the aliases name each
 * pair the library uses. Two stack types get a small freeing function of their own because their
 * elements are owned along with the stack.
 */
#pragma once

// Owners of OpenSSL objects, so that every early return and exception frees what was made.

#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace korvel::signlib {

// The free function is part of the type, so owners of the same T with different free functions are
// distinct types and cannot be assigned to each other.
template <typename T, void (*Free)(T*)> struct TOpenSslDeleter {
    void operator()(T* AObject) const { Free(AObject); }
};

template <typename T, void (*Free)(T*)> using TOpenSslPtr = std::unique_ptr<T, TOpenSslDeleter<T, Free>>;

using TBioPtr = TOpenSslPtr<BIO, BIO_free_all>;
using TEvpPkeyPtr = TOpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using TX509Ptr = TOpenSslPtr<X509, X509_free>;
using TCmsPtr = TOpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using TPkcs12Ptr = TOpenSslPtr<PKCS12, PKCS12_free>;
using TEvpMdCtxPtr = TOpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using TEvpMdPtr = TOpenSslPtr<EVP_MD, EVP_MD_free>;
using TBignumPtr = TOpenSslPtr<BIGNUM, BN_free>;
using TAsn1IntegerPtr = TOpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using TAsn1TimePtr = TOpenSslPtr<ASN1_TIME, ASN1_TIME_free>;
using TX509AlgorPtr = TOpenSslPtr<X509_ALGOR, X509_ALGOR_free>;
using TTsMsgImprintPtr = TOpenSslPtr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TTsReqPtr = TOpenSslPtr<TS_REQ, TS_REQ_free>;
using TTsRespPtr = TOpenSslPtr<TS_RESP, TS_RESP_free>;
using TTsVerifyCtxPtr = TOpenSslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using TEssSigningCertV2Ptr = TOpenSslPtr<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>;
using TOcspRequestPtr = TOpenSslPtr<OCSP_REQUEST, OCSP_REQUEST_free>;
using TOcspResponsePtr = TOpenSslPtr<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using TOcspBasicPtr = TOpenSslPtr<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using TOcspCertIdPtr = TOpenSslPtr<OCSP_CERTID, OCSP_CERTID_free>;
using TX509StorePtr = TOpenSslPtr<X509_STORE, X509_STORE_free>;
using TX509AttributePtr = TOpenSslPtr<X509_ATTRIBUTE, X509_ATTRIBUTE_free>;
using TPkcs8InfoPtr = TOpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// A PKCS#12 container's safes and bags come as stacks whose elements are owned too.
inline void FreePkcs12Safes(STACK_OF(PKCS7) * ASafes)
{
    // pop_free frees each PKCS7 in the stack before the stack itself; freeing only the stack would
    // leave every part allocated.
    sk_PKCS7_pop_free(ASafes, PKCS7_free);
}

inline void FreePkcs12Bags(STACK_OF(PKCS12_SAFEBAG) * ABags)
{
    sk_PKCS12_SAFEBAG_pop_free(ABags, PKCS12_SAFEBAG_free);
}

using TSafesPtr = TOpenSslPtr<STACK_OF(PKCS7), FreePkcs12Safes>;
using TBagsPtr = TOpenSslPtr<STACK_OF(PKCS12_SAFEBAG), FreePkcs12Bags>;

}  // namespace korvel::signlib
