#include "foundation/DetachedSignature.h"

// pem.h first: cms.h declares its PEM functions only after it.
#include <openssl/pem.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>

namespace korvel {
namespace {

template <auto AFree> struct TFree {
    template <typename T> void operator()(T* APointer) const { AFree(APointer); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO_free>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo_free>>;
using TCertificate = std::unique_ptr<X509, TFree<X509_free>>;

struct TFreeCertificates {
    void operator()(STACK_OF(X509) * AStack) const { sk_X509_pop_free(AStack, X509_free); }
};
using TCertificates = std::unique_ptr<STACK_OF(X509), TFreeCertificates>;

TBio MemoryOf(std::string_view ABytes)
{
    return TBio(BIO_new_mem_buf(ABytes.data(), static_cast<int>(ABytes.size())));
}

TCertificate ReadCertificate(const std::string& AFileName)
{
    const TBio file(BIO_new_file(AFileName.c_str(), "r"));
    return TCertificate(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

TCms ReadSignature(std::string_view ABytes)
{
    if (TBio der = MemoryOf(ABytes); der)
        if (TCms cms(d2i_CMS_bio(der.get(), nullptr)); cms)
            return cms;
    const TBio pem = MemoryOf(ABytes);
    return TCms(pem ? PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool Verify(std::string_view AContent, std::string_view ASignature, const std::string& ACertificateFile)
{
    if (ASignature.empty() || ASignature.size() > INT32_MAX || AContent.size() > INT32_MAX)
        return false;
    TCertificate certificate = ReadCertificate(ACertificateFile);
    const TCms cms = ReadSignature(ASignature);
    if (!certificate || !cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1 || sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) < 1)
        return false;
    TCertificates signers(sk_X509_new_null());
    if (!signers || sk_X509_push(signers.get(), certificate.get()) <= 0)
        return false;
    certificate.release();  // the stack owns it now
    const TBio content = MemoryOf(AContent);
    // Only the pinned certificate may be a signer, whatever the signature carries; it is trusted
    // as it is, so no chain is verified.
    return content && CMS_verify(cms.get(), signers.get(), nullptr, content.get(), nullptr,
                                 CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY) == 1;
}

}  // namespace

bool VerifyDetachedSignature(std::string_view AContent, std::string_view ASignature,
                             const std::string& ACertificateFile)
{
    const bool verified = Verify(AContent, ASignature, ACertificateFile);
    ERR_clear_error();  // a refusal leaves nothing for the next OpenSSL caller of this thread
    return verified;
}

}  // namespace korvel
