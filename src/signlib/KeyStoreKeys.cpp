/*
 * Lists the private keys of a JKS or PKCS#12 store as alias, key bytes and certificate chain,
 * picking the reader by content, and finds a key by its alias.
 */
#include "signlib/KeyStoreKeys.h"

#include "signlib/JksKeyStore.h"
#include "signlib/Pkcs12KeyStore.h"

#include <algorithm>

namespace korvel::signlib {

namespace {

std::vector<TStoreKey> JksStoreKeys(std::string_view ABytes)
{
    const TJksKeyStore store = ParseJksKeyStore(ABytes);
    std::vector<TStoreKey> keys;
    for (const TJksPrivateKeyEntry& entry : store.PrivateKeys)
        keys.push_back({entry.Alias, JksKeyBytes(entry), {entry.Chain.begin(), entry.Chain.end()}});
    return keys;
}

}  // namespace

std::vector<TStoreKey> ReadStoreKeys(std::string_view ABytes)
{
    return IsJksKeyStore(ABytes) ? JksStoreKeys(ABytes) : ReadPkcs12KeyEntries(ABytes);
}

const TStoreKey* FindStoreKey(const std::vector<TStoreKey>& AKeys, std::string_view AAlias)
{
    // When aliases differ only in case, the first one in the store's order wins.
    const auto found = std::find_if(AKeys.begin(), AKeys.end(),
                                    [&](const TStoreKey& AKey) { return SameJksAlias(AKey.Alias, AAlias); });
    return found == AKeys.end() ? nullptr : &*found;
}

}  // namespace korvel::signlib
