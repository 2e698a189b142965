// Entry points that read a private key from a key file or its bytes.

#include "signlib/CertificateData.h"
#include "signlib/CertificateFileStore.h"
#include "signlib/CertificateInfoRecords.h"
#include "signlib/CertificateStatusCheck.h"
#include "signlib/ContextHandles.h"
#include "signlib/EntryPoint.h"
#include "signlib/KeyCertificatePairing.h"
#include "signlib/KeyContainerReader.h"
#include "signlib/KeyFile.h"
#include "signlib/KeyPasswords.h"
#include "signlib/LibraryState.h"
#include "signlib/SignLibrary.h"

#include <openssl/crypto.h>

#include <climits>
#include <string>
#include <string_view>

using namespace korvel::signlib;

namespace {

// A key file may hold its key in the clear: its bytes are wiped once read.
struct TWipedBytes {
    // The destructor wipes this string; the entry point passes it on as a view, so the bytes are
    // read where they are.
    std::string Bytes;

    ~TWipedBytes()
    {
        if (!Bytes.empty())
            OPENSSL_cleanse(Bytes.data(), Bytes.size());
    }
};

// Shared by both entry points. It reads the container with every password form, pairs the key with
// a certificate from the file store folder, then checks that certificate's status before any
// handle is handed out.
void OpenPrivateKey(std::string_view AKeyBytes, const char* APassword, void** APrivateKeyContext,
                    EU_CERT_OWNER_INFO* AInfo)
{
    std::unique_ptr<TPrivateKeyContext> context =
        PairKeyWithCertificate(ReadKeyMaterial(AKeyBytes, KeyPasswordsFromAnsi(APassword)), FileStoreFolder());
    // This runs before release(), so if the status is refused, the unique_ptr frees the key
    // context and the caller's pointer is never written.
    RequireCertificateStatus(*context, CurrentSettings(), TStatusOccasion::KeyLoad);
    if (AInfo != nullptr)
        FillOwnerInfo(ReadCertificateData(*context->Certificate), *AInfo);
    *APrivateKeyContext = context.release();
}

}  // namespace

extern "C" EU_API unsigned long EUCtxReadPrivateKeyFile(void* pvContext, const char* pszFileName,
                                                        const char* pszPassword, void** ppvPrivateKeyContext,
                                                        EU_CERT_OWNER_INFO* pInfo)
{
    return RunInitializedEntryPoint([&] {
        // Only the handle is checked here; the result is not used further.
        LibraryContextOf(pvContext);
        RequireArgument(pszFileName, "pszFileName");
        RequireArgument(ppvPrivateKeyContext, "ppvPrivateKeyContext");
        // Lives until the lambda ends, so the file's bytes are wiped whether the key opens or an
        // exception is thrown.
        const TWipedBytes file{ReadKeyFile(pszFileName)};
        OpenPrivateKey(file.Bytes, pszPassword, ppvPrivateKeyContext, pInfo);
    });
}

extern "C" EU_API unsigned long EUCtxReadPrivateKeyBinary(void* pvContext, const unsigned char* pbPrivateKey,
                                                          unsigned long dwPrivateKeyLength, const char* pszPassword,
                                                          void** ppvPrivateKeyContext, EU_CERT_OWNER_INFO* pInfo)
{
    return RunInitializedEntryPoint([&] {
        LibraryContextOf(pvContext);
        RequireArgument(pbPrivateKey, "pbPrivateKey");
        RequireArgument(ppvPrivateKeyContext, "ppvPrivateKeyContext");
        // The length is taken as given. A zero length reaches ReadKeyMaterial as an empty view,
        // and it refuses that as an empty key container.
        const std::string_view bytes(reinterpret_cast<const char*>(pbPrivateKey), dwPrivateKeyLength);
        OpenPrivateKey(bytes, pszPassword, ppvPrivateKeyContext, pInfo);
    });
}
