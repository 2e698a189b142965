// Entry points over JKS key stores (and PKCS#12 containers handed to them): the private-key
// aliases, and an entry's key bytes.

#include "foundation/TextCodec.h"
#include "signlib/EntryPoint.h"
#include "signlib/KeyFile.h"
#include "signlib/KeyStoreKeys.h"
#include "signlib/LibraryMemory.h"
#include "signlib/SignLibrary.h"

#include <cstring>
#include <string>

using namespace korvel::signlib;

namespace {

// These are the three optional certificate outputs. CheckedCertificateOutputs ensures all or none
// are set, which is why Wanted tests only Count.
struct TCertificateOutputs {
    unsigned long* Count;
    unsigned char*** Certificates;
    unsigned long** Lengths;

    bool Wanted() const { return Count != nullptr; }
};

TCertificateOutputs CheckedCertificateOutputs(unsigned long* ACount, unsigned char*** ACertificates,
                                              unsigned long** ALengths)
{
    // Passing none of the outputs skips the chain; passing some but not all is a caller error and
    // fails with EU_ERROR_BAD_PARAMETER.
    const bool any = ACount != nullptr || ACertificates != nullptr || ALengths != nullptr;
    const bool all = ACount != nullptr && ACertificates != nullptr && ALengths != nullptr;
    if (any && !all)
        Fail(EU_ERROR_BAD_PARAMETER, "the certificate outputs go together");
    return {ACount, ACertificates, ALengths};
}

// The chain as one block of library memory, the pointer array followed by the certificates'
// bytes, so that one EUFreeMemory releases it all; the lengths are a second block.
void GiveCertificates(const TStoreKey& AEntry, const TCertificateOutputs& AOutputs)
{
    const std::size_t count = AEntry.Chain.size();
    std::size_t bytes = 0;
    for (const std::string& certificate : AEntry.Chain)
        bytes += certificate.size();
    // Layout example on a 64-bit build with two certificates of 300 and 500 bytes: the block is
    // 2*8 + 800 = 816 bytes, pointers[0] = block + 16 and pointers[1] = block + 316.
    auto* block = static_cast<unsigned char*>(AllocateLibraryMemory(count * sizeof(unsigned char*) + bytes));
    unsigned long* lengths = nullptr;
    try {
        // If allocating the lengths throws, the first block is freed before rethrowing, so nothing
        // leaks.
        lengths = static_cast<unsigned long*>(AllocateLibraryMemory(count * sizeof(unsigned long)));
    } catch (...) {
        FreeLibraryMemory(block);
        throw;
    }
    auto** pointers = reinterpret_cast<unsigned char**>(block);
    unsigned char* next = block + count * sizeof(unsigned char*);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(next, AEntry.Chain[i].data(), AEntry.Chain[i].size());
        pointers[i] = next;
        lengths[i] = static_cast<unsigned long>(AEntry.Chain[i].size());
        next += AEntry.Chain[i].size();
    }
    *AOutputs.Count = static_cast<unsigned long>(count);
    *AOutputs.Certificates = pointers;
    *AOutputs.Lengths = lengths;
}

}  // namespace

// Each call reads and parses the whole file again and returns the alias at dwKeyIndex. An index
// past the last key ends the enumeration with EU_WARNING_END_OF_ENUM. The alias is converted by
// Utf8ToAnsi before it is copied into library memory.
extern "C" EU_API unsigned long EUEnumJKSPrivateKeysFile(const char* pszFileName, unsigned long dwKeyIndex,
                                                         char** ppszKeyAlias)
{
    return RunInitializedEntryPoint([&] {
        RequireArgument(pszFileName, "pszFileName");
        RequireArgument(ppszKeyAlias, "ppszKeyAlias");
        const std::string bytes = ReadKeyFile(pszFileName);
        const std::vector<TStoreKey> keys = ReadStoreKeys(bytes);
        if (dwKeyIndex >= keys.size())
            Fail(EU_WARNING_END_OF_ENUM, "no more private keys");
        *ppszKeyAlias = CopyTextToLibraryMemory(korvel::Utf8ToAnsi(keys[dwKeyIndex].Alias));
    });
}

extern "C" EU_API unsigned long
EUGetJKSPrivateKeyFile(const char* pszFileName, const char* pszKeyAlias, unsigned char** ppbPrivateKey,
                       unsigned long* pdwPrivateKeyLength, unsigned long* pdwCertificatesCount,
                       unsigned char*** pppbCertificates, unsigned long** ppdwCertificateLengths)
{
    // The certificate outputs are validated before the file is read, so a bad combination fails
    // without opening it.
    return RunInitializedEntryPoint([&] {
        RequireArgument(pszFileName, "pszFileName");
        RequireArgument(pszKeyAlias, "pszKeyAlias");
        RequireArgument(ppbPrivateKey, "ppbPrivateKey");
        RequireArgument(pdwPrivateKeyLength, "pdwPrivateKeyLength");
        const TCertificateOutputs certificates =
            CheckedCertificateOutputs(pdwCertificatesCount, pppbCertificates, ppdwCertificateLengths);
        const std::string bytes = ReadKeyFile(pszFileName);
        const std::vector<TStoreKey> keys = ReadStoreKeys(bytes);
        // The caller's ANSI alias is converted to UTF-8, the form the parsed aliases use (the
        // enumerator converts them back the other way), before the lookup.
        const TStoreKey* entry = FindStoreKey(keys, korvel::AnsiToUtf8(pszKeyAlias));
        if (entry == nullptr)
            Fail(EU_ERROR_JKS_ALIAS_NOT_FOUND, "no private key under that alias");
        const std::string& keyBytes = entry->KeyBytes;
        // The key is copied first. If handing out the certificates throws, the key is freed, and
        // the caller's pointers are written only after every allocation has succeeded.
        unsigned char* key = CopyToLibraryMemory(keyBytes);
        if (certificates.Wanted()) {
            try {
                GiveCertificates(*entry, certificates);
            } catch (...) {
                FreeLibraryMemory(key);
                throw;
            }
        }
        *ppbPrivateKey = key;
        *pdwPrivateKeyLength = static_cast<unsigned long>(keyBytes.size());
    });
}
