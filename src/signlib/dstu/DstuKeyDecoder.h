#pragma once

// DSTU 4145 keys in their DER forms: the algorithm identifiers (little-endian and big-endian
// byte order), the key parameters (a named domain or one given in full, and the cipher table of
// the hash), the private key of a PKCS#8 PrivateKeyInfo and the public key of a certificate's
// SubjectPublicKeyInfo. Every decoder answers empty for bytes it does not accept.

#include "signlib/dstu/DstuDomain.h"
#include "signlib/dstu/GostOids.h"
#include "signlib/dstu/GostSbox.h"

#include <optional>
#include <span>
#include <vector>

namespace korvel::signlib {

struct TDstuParameters {
    TDstuDomain Domain;
    TGostSbox Sbox;
    // Field elements and points are written least significant byte first.
    bool LittleEndian;
};

struct TDstuPrivateKey {
    TDstuParameters Parameters;
    TScalar Key{};

    ~TDstuPrivateKey();
};

struct TDstuPublicKey {
    TDstuParameters Parameters;
    TCurvePoint Point;
};

// True for either DSTU 4145 algorithm OID (content octets), with its byte order.
bool IsDstuAlgorithm(std::span<const std::uint8_t> AOid, bool& ALittleEndian);
// AParameters: the DER of the algorithm identifier's parameters.
std::optional<TDstuParameters> DecodeDstuParameters(std::span<const std::uint8_t> AParameters, bool ALittleEndian);
std::optional<TDstuPrivateKey> DecodeDstuPrivateKeyInfo(std::span<const std::uint8_t> ADer);
std::optional<TDstuPublicKey> DecodeDstuPublicKeyInfo(std::span<const std::uint8_t> ADer);

}  // namespace korvel::signlib
