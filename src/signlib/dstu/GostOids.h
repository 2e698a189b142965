#pragma once

// Content octets of the object identifiers of the DSTU and GOST algorithms, and of the
// password-based schemes that protect key files with them.

#include <cstdint>
#include <vector>

namespace korvel::signlib {

// DSTU 4145 signatures, field elements least or most significant byte first.
inline const std::vector<std::uint8_t> DstuLittleEndianOid = {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01,
                                                              0x01, 0x01, 0x03, 0x01, 0x01};
inline const std::vector<std::uint8_t> DstuBigEndianOid = {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01,
                                                           0x01, 0x03, 0x01, 0x01, 0x01, 0x01};
inline const std::vector<std::uint8_t> Gost34311Oid = {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01};
// HMAC over GOST 34.311 (1.2.804.2.1.1.1.1.1.2).
inline const std::vector<std::uint8_t> HmacGost34311Oid = {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02};
// GOST 28147-89 in cipher feedback mode (1.2.804.2.1.1.1.1.1.1.3).
inline const std::vector<std::uint8_t> Gost28147CfbOid = {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01,
                                                          0x01, 0x01, 0x01, 0x01, 0x03};
// PKCS#5: PBES2 and PBKDF2.
inline const std::vector<std::uint8_t> Pbes2Oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};
inline const std::vector<std::uint8_t> Pbkdf2Oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};

}  // namespace korvel::signlib
