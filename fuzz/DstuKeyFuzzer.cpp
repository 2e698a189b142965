// Any bytes as the DER of a DSTU 4145 key: a PKCS#8 private key, a certificate's public key and
// the key parameters in either byte order. Nothing may crash, hang or read outside the input.

#include "signlib/dstu/DstuKeyDecoder.h"
#include "signlib/dstu/DstuSignature.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace korvel::signlib;
    const std::span<const std::uint8_t> bytes(AData, ASize);
    if (const auto key = DecodeDstuPrivateKeyInfo(bytes))
        DstuPublicKey(key->Parameters.Domain, key->Key);
    DecodeDstuPublicKeyInfo(bytes);
    DecodeDstuParameters(bytes, true);
    DecodeDstuParameters(bytes, false);
    return 0;
}
