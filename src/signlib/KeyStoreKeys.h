#pragma once

// The private keys of a file handed to the JKS operations, recognised by its content: a JKS key
// store, or a PKCS#12 container (what keytool writes by default, also under a .jks name).

#include <string>
#include <string_view>
#include <vector>

namespace korvel::signlib {

struct TStoreKey {
    std::string Alias;               // UTF-8
    std::string KeyBytes;            // what EUGetJKSPrivateKeyFile hands out; the key reader opens it
    std::vector<std::string> Chain;  // DER certificates given with the key
};

// In the store's order. Throws EU_ERROR_JKS_FORMAT for anything that is neither kind of store.
std::vector<TStoreKey> ReadStoreKeys(std::string_view ABytes);

// The key whose alias matches, ignoring ASCII case as Java does; nullptr when none.
const TStoreKey* FindStoreKey(const std::vector<TStoreKey>& AKeys, std::string_view AAlias);

}  // namespace korvel::signlib
