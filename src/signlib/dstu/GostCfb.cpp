/*
 * Runs GOST cipher feedback over a buffer in place: both public functions share one loop, which
 * always encrypts the register and differs only in which byte of each XOR feeds back.
 */
#include "signlib/dstu/GostCfb.h"

#include "signlib/dstu/GostCipher.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

namespace korvel::signlib {

namespace {

// The feedback register is the ciphertext either way; only which side of the XOR it is taken from
// differs.
void Run(const TGostSbox& ASbox, std::span<const std::uint8_t, 32> AKey, std::span<const std::uint8_t, 8> AIv,
         std::span<std::uint8_t> AData, bool ADecrypt)
{
    const auto cipher = TGostCipher::Shared(ASbox);
    TGostCipher::TKey key = TGostCipher::KeyFromBytes(AKey);
    std::array<std::uint8_t, 8> feedback;
    std::copy(AIv.begin(), AIv.end(), feedback.begin());
    std::array<std::uint8_t, 8> gamma;
    for (std::size_t offset = 0; offset < AData.size(); offset += 8) {
        cipher->Encrypt(key, feedback.data(), gamma.data());
        // A short tail uses only part of the gamma: 20 bytes give blocks of 8, 8 and 4.
        const std::size_t length = std::min<std::size_t>(8, AData.size() - offset);
        for (std::size_t i = 0; i < length; ++i) {
            std::uint8_t& byte = AData[offset + i];
            const std::uint8_t in = byte;
            byte = static_cast<std::uint8_t>(in ^ gamma[i]);
            // The register takes the ciphertext byte: the input when decrypting, the result when
            // encrypting.
            feedback[i] = ADecrypt ? in : byte;
        }
    }
    // Clears the key words and the last gamma, which could give back the key stream.
    OPENSSL_cleanse(key.data(), sizeof key);
    OPENSSL_cleanse(gamma.data(), gamma.size());
}

}  // namespace

void GostCfbEncrypt(const TGostSbox& ASbox, std::span<const std::uint8_t, 32> AKey,
                    std::span<const std::uint8_t, 8> AIv, std::span<std::uint8_t> AData)
{
    Run(ASbox, AKey, AIv, AData, false);
}

void GostCfbDecrypt(const TGostSbox& ASbox, std::span<const std::uint8_t, 32> AKey,
                    std::span<const std::uint8_t, 8> AIv, std::span<std::uint8_t> AData)
{
    Run(ASbox, AKey, AIv, AData, true);
}

}  // namespace korvel::signlib
