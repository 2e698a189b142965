/*
 * Decrypts data protected with GOST PBES2. The AlgorithmIdentifier is re-encoded to DER and split
 * into its key-derivation and encryption parts, and each part is read into TGostPbes2Parameters.
 * PBKDF2 over HMAC-GOST 34.311 then derives a 32-byte key for GOST 28147-89 CFB. IsGostPbes2
 * checks only the outer shape and the two OIDs, so a scheme it accepts can still throw
 * EU_ERROR_BAD_KEY_FORMAT here. A wrong password shows only as plaintext that does not decode, and
 * keys and plaintext copies are wiped before they go out of scope.
 */
#include "signlib/GostPbes2.h"

#include "signlib/DerBytes.h"
#include "signlib/PbeCost.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/dstu/DerReader.h"
#include "signlib/dstu/GostCfb.h"
#include "signlib/dstu/GostKeyDerivation.h"
#include "signlib/dstu/GostOids.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace korvel::signlib {

namespace {

using TView = std::span<const std::uint8_t>;

// Salt is a view into the DER bytes built in Decrypt, so these parameters are usable only while
// those bytes live. Sbox stays the standard's default unless the encryption parameters carry a
// table.
struct TGostPbes2Parameters {
    TView Salt;
    std::uint64_t Iterations = 0;
    std::array<std::uint8_t, 8> Iv{};
    TGostSbox Sbox = TGostSbox::DstuDefault();
};

// The PBES2 parameters' two parts (key derivation and encryption), when AAlgorithm is PBES2.
bool Pbes2Parts(TView AAlgorithm, TView& AKeyDerivation, TView& AEncryption)
{
    // The input must be exactly one SEQUENCE {PBES2 OID, SEQUENCE {key derivation, encryption}};
    // anything after the outer sequence rejects it.
    TDerReader outer(AAlgorithm);
    TView algorithm, oid, parameters;
    if (!outer.Next(DerTag::Sequence, algorithm) || !outer.AtEnd())
        return false;
    TDerReader reader(algorithm);
    if (!reader.Next(DerTag::Oid, oid) || !SameBytes(oid, Pbes2Oid) || !reader.Next(DerTag::Sequence, parameters))
        return false;
    TDerReader parts(parameters);
    return parts.Next(DerTag::Sequence, AKeyDerivation) && parts.Next(DerTag::Sequence, AEncryption) && parts.AtEnd();
}

bool IsGostCfbScheme(TView AEncryption)
{
    TDerReader reader(AEncryption);
    TView oid;
    return reader.Next(DerTag::Oid, oid) && SameBytes(oid, Gost28147CfbOid);
}

// At most four magnitude bytes are accepted, so the count fits in 32 bits; for example, bytes 07
// D0 give 0x07 << 8 | 0xD0 = 2000. A count of zero is rejected.
bool IterationCount(TView AValue, std::uint64_t& AOut)
{
    TView magnitude;
    if (!UnsignedInteger(AValue, magnitude) || magnitude.size() > sizeof(std::uint32_t))
        return false;
    AOut = 0;
    for (const auto byte : magnitude)
        AOut = AOut << 8 | byte;
    return AOut > 0;
}

[[noreturn]] void FailParameters(const char* AWhat)
{
    Fail(EU_ERROR_BAD_KEY_FORMAT, std::string("GOST key protection: ") + AWhat);
}

// PBKDF2-params: salt, iteration count, optionally the key length (32) and the function, which
// must be HMAC-GOST 34.311 (parameters absent or NULL).
void ReadKeyDerivation(TView AKeyDerivation, TGostPbes2Parameters& AOut)
{
    TDerReader reader(AKeyDerivation);
    TView oid, parameters, iterations, number, prf;
    if (!reader.Next(DerTag::Oid, oid) || !SameBytes(oid, Pbkdf2Oid) || !reader.Next(DerTag::Sequence, parameters))
        FailParameters("key derivation is not PBKDF2");
    TDerReader fields(parameters);
    if (!fields.Next(DerTag::OctetString, AOut.Salt) || !fields.Next(DerTag::Integer, iterations) ||
        !IterationCount(iterations, AOut.Iterations))
        FailParameters("PBKDF2 parameters do not decode");
    // The cap is checked before any derivation work, so a count read from the file cannot make
    // PBKDF2 run without bound.
    if (AOut.Iterations > MaxPbeIterations)
        Fail(EU_ERROR_BAD_KEY_FORMAT, "key protection iteration count above " + std::to_string(MaxPbeIterations));
    unsigned keyLength = 0;
    // The key length is optional; when present it must equal the 32-byte key derived in Decrypt.
    if (fields.Next(DerTag::Integer, number) && (!SmallInteger(number, keyLength) || keyLength != 32))
        FailParameters("key length is not 32");
    if (!fields.Next(DerTag::Sequence, prf))
        FailParameters("no HMAC-GOST 34.311 function");
    TDerReader function(prf);
    TView prfOid, null;
    if (!function.Next(DerTag::Oid, prfOid) || !SameBytes(prfOid, HmacGost34311Oid))
        FailParameters("function is not HMAC-GOST 34.311");
    // The function's parameters may be absent or NULL, so this result is ignored; AtEnd then
    // rejects anything else.
    function.Next(DerTag::Null, null);
    if (!function.AtEnd() || !fields.AtEnd())
        FailParameters("PBKDF2 parameters do not decode");
}

// GOST 28147-89 parameters: the IV and, optionally, the packed cipher table.
void ReadEncryption(TView AEncryption, TGostPbes2Parameters& AOut)
{
    TDerReader reader(AEncryption);
    TView oid, parameters, iv, sbox;
    // IsGostCfbScheme has already matched this OID before ReadEncryption runs, so the result is
    // not checked again.
    reader.Next(DerTag::Oid, oid);
    if (!reader.Next(DerTag::Sequence, parameters) || !reader.AtEnd())
        FailParameters("cipher parameters do not decode");
    TDerReader fields(parameters);
    if (!fields.Next(DerTag::OctetString, iv) || iv.size() != AOut.Iv.size())
        FailParameters("IV is not 8 bytes");
    std::copy(iv.begin(), iv.end(), AOut.Iv.begin());
    // An optional packed table replaces the default table; FromPacked yields nothing when the size
    // is wrong.
    if (fields.Next(DerTag::OctetString, sbox)) {
        const auto given = TGostSbox::FromPacked(sbox);
        if (!given)
            FailParameters("cipher table is not 64 bytes");
        AOut.Sbox = *given;
    }
    if (!fields.AtEnd())
        FailParameters("cipher parameters do not decode");
}

std::string Decrypt(const X509_ALGOR& AAlgorithm, std::string_view AData, std::string_view APassword)
{
    const std::vector<std::uint8_t> der = DerBytes(AAlgorithm, i2d_X509_ALGOR);
    TView keyDerivation, encryption;
    if (!Pbes2Parts(der, keyDerivation, encryption) || !IsGostCfbScheme(encryption))
        FailParameters("not GOST PBES2");
    TGostPbes2Parameters parameters;
    ReadKeyDerivation(keyDerivation, parameters);
    ReadEncryption(encryption, parameters);

    // The key is derived while der is still alive, because parameters.Salt points into it.
    std::array<std::uint8_t, 32> key;
    Pbkdf2Gost34311({reinterpret_cast<const std::uint8_t*>(APassword.data()), APassword.size()}, parameters.Salt,
                    parameters.Iterations, key);
    std::string plain(AData);
    // CFB uses no padding, so the plaintext has the ciphertext's length and is decrypted in place
    // in a copy.
    GostCfbDecrypt(parameters.Sbox, key, parameters.Iv, {reinterpret_cast<std::uint8_t*>(plain.data()), plain.size()});
    OPENSSL_cleanse(key.data(), key.size());
    return plain;
}

}  // namespace

bool IsGostPbes2(const X509_ALGOR& AAlgorithm)
{
    const std::vector<std::uint8_t> der = DerBytes(AAlgorithm, i2d_X509_ALGOR);
    TView keyDerivation, encryption;
    return Pbes2Parts(der, keyDerivation, encryption) && IsGostCfbScheme(encryption);
}

TSecretText DecryptGostPbes2(const X509_ALGOR& AAlgorithm, std::string_view AData, std::string_view APassword)
{
    std::string plain = Decrypt(AAlgorithm, AData, APassword);
    // The std::string is wiped once its text has been copied into the TSecretText.
    TSecretText secret(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return secret;
}

TPkcs8InfoPtr DecryptGostPbes2Key(const X509_SIG& AEncrypted, std::string_view APassword)
{
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_get0(&AEncrypted, &algorithm, &data);
    std::string plain = Decrypt(*algorithm,
                                {reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                 static_cast<std::size_t>(ASN1_STRING_length(data))},
                                APassword);
    // No padding to check: a wrong password shows as bytes that are no whole PrivateKeyInfo.
    const auto* begin = reinterpret_cast<const unsigned char*>(plain.data());
    const auto* der = begin;
    TPkcs8InfoPtr info(
        plain.size() <= LONG_MAX ? d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, static_cast<long>(plain.size())) : nullptr);
    // A wrong password leaves OpenSSL errors from the failed parse; they are cleared so later
    // calls do not see them.
    ERR_clear_error();
    // d2i can succeed on a prefix of the bytes. Leftover bytes mean the plaintext was not one
    // whole PrivateKeyInfo, so the result is dropped.
    if (info && static_cast<std::size_t>(der - begin) != plain.size())
        info.reset();
    OPENSSL_cleanse(plain.data(), plain.size());
    return info;
}

}  // namespace korvel::signlib
