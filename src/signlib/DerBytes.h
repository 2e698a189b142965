#pragma once

// The DER encoding of an OpenSSL object as bytes, for our own DER reader; empty when it does not
// encode.

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdint>
#include <vector>

namespace korvel::signlib {

template <typename T> std::vector<std::uint8_t> DerBytes(const T& AObject, int (*AEncode)(const T*, unsigned char**))
{
    unsigned char* der = nullptr;
    const int length = AEncode(&AObject, &der);
    if (length <= 0) {
        ERR_clear_error();
        return {};
    }
    std::vector<std::uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace korvel::signlib
