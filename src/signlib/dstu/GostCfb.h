#pragma once

// GOST 28147-89 in cipher feedback mode, as key files are encrypted: the first gamma is the
// encrypted IV, every further one the encrypted previous ciphertext block; the last block may be
// short, so the ciphertext is as long as the plaintext. Works in place.

#include "signlib/dstu/GostSbox.h"

#include <cstdint>
#include <span>

namespace korvel::signlib {

void GostCfbEncrypt(const TGostSbox& ASbox, std::span<const std::uint8_t, 32> AKey,
                    std::span<const std::uint8_t, 8> AIv, std::span<std::uint8_t> AData);
void GostCfbDecrypt(const TGostSbox& ASbox, std::span<const std::uint8_t, 32> AKey,
                    std::span<const std::uint8_t, 8> AIv, std::span<std::uint8_t> AData);

}  // namespace korvel::signlib
