#include "signlib/dstu/DstuKeyDecoder.h"

#include "signlib/dstu/DerReader.h"
#include "signlib/dstu/DstuSignature.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace korvel::signlib {

namespace {

using TBytesView = std::span<const std::uint8_t>;

// The named domains' OIDs are the little-endian algorithm's OID followed by 2 and the index.
std::optional<TDstuDomain> NamedDomainOf(TBytesView AOid)
{
    const std::size_t base = DstuLittleEndianOid.size();
    if (AOid.size() != base + 2 || !SameBytes(AOid.first(base), DstuLittleEndianOid) || AOid[base] != 0x02)
        return std::nullopt;
    return DstuNamedDomain(AOid[base + 1]);
}

std::vector<std::uint8_t> InOrder(TBytesView ABytes, bool ALittleEndian)
{
    std::vector<std::uint8_t> bytes(ABytes.begin(), ABytes.end());
    if (ALittleEndian)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// A field element of the parameters; shorter encodings are padded, longer ones must be zeros.
bool FieldElementOf(const TBinaryField& AField, TBytesView ABytes, bool ALittleEndian, TFieldElement& AOut)
{
    TScalar value{};
    if (!ScalarFromBytes(InOrder(ABytes, ALittleEndian), value))
        return false;
    AOut = value;
    return AField.Truncate(AOut) == AOut;
}

bool PointOf(const TDstuCurve& ACurve, TBytesView ABytes, bool ALittleEndian, TCurvePoint& AOut)
{
    std::vector<std::uint8_t> bytes = InOrder(ABytes, ALittleEndian);
    const std::size_t length = ACurve.Field().Bytes();
    // Tolerate leading zero bytes; a value must still fit the field.
    while (bytes.size() > length && bytes.front() == 0)
        bytes.erase(bytes.begin());
    if (bytes.size() < length)
        bytes.insert(bytes.begin(), length - bytes.size(), 0);
    return ACurve.Decompress(bytes, AOut);
}

std::optional<TBinaryField> FieldOf(TBytesView AValue)
{
    TDerReader reader(AValue);
    TBytesView mValue, kValue;
    unsigned m = 0;
    if (!reader.Next(DerTag::Integer, mValue) || !SmallInteger(mValue, m))
        return std::nullopt;
    std::vector<unsigned> middle;
    unsigned k = 0;
    TBytesView pentanomial;
    if (reader.Next(DerTag::Integer, kValue) && SmallInteger(kValue, k)) {
        middle = {k};
    } else if (reader.Next(DerTag::Sequence, pentanomial)) {
        TDerReader terms(pentanomial);
        for (int i = 0; i < 3; ++i) {
            if (!terms.Next(DerTag::Integer, kValue) || !SmallInteger(kValue, k))
                return std::nullopt;
            middle.push_back(k);
        }
        if (!terms.AtEnd())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!reader.AtEnd())
        return std::nullopt;
    try {
        return TBinaryField(m, middle);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TDstuDomain> ExplicitDomainOf(TBytesView AValue, bool ALittleEndian)
{
    TDerReader reader(AValue);
    TBytesView version, field, a, b, n, base;
    if (reader.Next(DerTag::Context0, version)) {
        TDerReader inner(version);
        TBytesView number;
        unsigned value = 0;
        if (!inner.Next(DerTag::Integer, number) || !SmallInteger(number, value) || value != 0 || !inner.AtEnd())
            return std::nullopt;
    }
    unsigned aValue = 0;
    if (!reader.Next(DerTag::Sequence, field) || !reader.Next(DerTag::Integer, a) || !SmallInteger(a, aValue) ||
        aValue > 1 || !reader.Next(DerTag::OctetString, b) || !reader.Next(DerTag::Integer, n) ||
        !reader.Next(DerTag::OctetString, base) || !reader.AtEnd())
        return std::nullopt;
    auto fieldValue = FieldOf(field);
    TFieldElement bValue;
    TBytesView order;
    TScalar orderValue{};
    if (!fieldValue || !FieldElementOf(*fieldValue, b, ALittleEndian, bValue) || TBinaryField::IsZero(bValue) ||
        !UnsignedInteger(n, order) || !ScalarFromBytes(order, orderValue))
        return std::nullopt;
    TDstuCurve curve(std::move(*fieldValue), aValue, bValue);
    TCurvePoint basePoint;
    if (!PointOf(curve, base, ALittleEndian, basePoint))
        return std::nullopt;
    return MakeDstuDomain(std::move(curve), basePoint, orderValue);
}

std::optional<TDstuDomain> DomainOf(const TDerItem& AItem, bool ALittleEndian)
{
    if (AItem.Tag == DerTag::Oid)
        return NamedDomainOf(AItem.Value);
    if (AItem.Tag == DerTag::Sequence)
        return ExplicitDomainOf(AItem.Value, ALittleEndian);
    return std::nullopt;
}

struct TAlgorithm {
    bool LittleEndian = false;
    TBytesView Parameters;
};

// AlgorithmIdentifier: a DSTU OID and its parameters (one element, kept whole).
bool AlgorithmOf(TBytesView AValue, TAlgorithm& AOut)
{
    TDerReader reader(AValue);
    TBytesView oid;
    return reader.Next(DerTag::Oid, oid) && IsDstuAlgorithm(oid, AOut.LittleEndian) &&
           reader.NextRaw(AOut.Parameters) && reader.AtEnd();
}

// The private scalar inside PrivateKeyInfo's octets as a structure: an INTEGER, the SEC 1
// ECPrivateKey structure (big-endian octets), or an OCTET STRING in the algorithm's byte order.
bool PrivateScalarOf(TBytesView AOctets, bool ALittleEndian, TScalar& AOut)
{
    TDerReader reader(AOctets);
    TDerItem item;
    if (!reader.Next(item) || !reader.AtEnd())
        return false;
    TBytesView magnitude;
    switch (item.Tag) {
    case DerTag::Integer:
        return UnsignedInteger(item.Value, magnitude) && ScalarFromBytes(magnitude, AOut);
    case DerTag::OctetString: {
        std::vector<std::uint8_t> bytes = InOrder(item.Value, ALittleEndian);
        const bool ok = ScalarFromBytes(bytes, AOut);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return ok;
    }
    case DerTag::Sequence: {
        TDerReader inner(item.Value);
        TBytesView version, octets;
        unsigned number = 0;
        return inner.Next(DerTag::Integer, version) && SmallInteger(version, number) && number == 1 &&
               inner.Next(DerTag::OctetString, octets) && ScalarFromBytes(octets, AOut);
    }
    default:
        return false;
    }
}

// The bare scalar as the authorities' key files hold it: the octets themselves in the algorithm's
// byte order, the field's length long (a shorter value is no such key); zero bytes above the
// field's length are tolerated.
bool RawPrivateScalarOf(TBytesView AOctets, bool ALittleEndian, std::size_t AFieldBytes, TScalar& AOut)
{
    std::vector<std::uint8_t> bytes = InOrder(AOctets, ALittleEndian);
    const auto significant = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t AB) { return AB != 0; });
    const bool ok = bytes.size() >= AFieldBytes && static_cast<std::size_t>(bytes.end() - significant) <= AFieldBytes &&
                    ScalarFromBytes(std::span(significant, bytes.end()), AOut);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return ok;
}

// Structured forms first: their octets read as a bare scalar give a value above the order but
// by the slightest chance, while bare octets parse as a structure only as rarely.
bool AnyPrivateScalarOf(TBytesView AOctets, bool ALittleEndian, const TDstuDomain& ADomain, TScalar& AOut)
{
    if (PrivateScalarOf(AOctets, ALittleEndian, AOut) && DstuPrivateKeyValid(ADomain, AOut))
        return true;
    return RawPrivateScalarOf(AOctets, ALittleEndian, ADomain.Curve.Field().Bytes(), AOut) &&
           DstuPrivateKeyValid(ADomain, AOut);
}

}  // namespace

TDstuPrivateKey::~TDstuPrivateKey()
{
    OPENSSL_cleanse(Key.data(), sizeof Key);
}

bool IsDstuAlgorithm(std::span<const std::uint8_t> AOid, bool& ALittleEndian)
{
    if (SameBytes(AOid, DstuLittleEndianOid)) {
        ALittleEndian = true;
        return true;
    }
    if (SameBytes(AOid, DstuBigEndianOid)) {
        ALittleEndian = false;
        return true;
    }
    return false;
}

std::optional<TDstuParameters> DecodeDstuParameters(std::span<const std::uint8_t> AParameters, bool ALittleEndian)
{
    TDerReader reader(AParameters);
    TDerItem item;
    if (!reader.Next(item) || !reader.AtEnd())
        return std::nullopt;
    // A bare named-domain OID, or a SEQUENCE of the domain and an optional cipher table.
    if (item.Tag == DerTag::Oid) {
        auto domain = NamedDomainOf(item.Value);
        if (!domain)
            return std::nullopt;
        return TDstuParameters{std::move(*domain), TGostSbox::DstuDefault(), ALittleEndian};
    }
    if (item.Tag != DerTag::Sequence)
        return std::nullopt;
    TDerReader inner(item.Value);
    TDerItem domainItem;
    if (!inner.Next(domainItem))
        return std::nullopt;
    auto domain = DomainOf(domainItem, ALittleEndian);
    if (!domain)
        return std::nullopt;
    TGostSbox sbox = TGostSbox::DstuDefault();
    TBytesView packed;
    if (inner.Next(DerTag::OctetString, packed)) {
        const auto given = TGostSbox::FromPacked(packed);
        if (!given)
            return std::nullopt;
        sbox = *given;
    }
    if (!inner.AtEnd())
        return std::nullopt;
    return TDstuParameters{std::move(*domain), sbox, ALittleEndian};
}

std::optional<TDstuPrivateKey> DecodeDstuPrivateKeyInfo(std::span<const std::uint8_t> ADer)
{
    TDerReader outer(ADer);
    TBytesView info, version, algorithm, octets;
    unsigned number = 0;
    // Attributes and a public key may follow the private key; they are not needed.
    if (!outer.Next(DerTag::Sequence, info) || !outer.AtEnd())
        return std::nullopt;
    TDerReader reader(info);
    TAlgorithm parsed;
    if (!reader.Next(DerTag::Integer, version) || !SmallInteger(version, number) || number > 1 ||
        !reader.Next(DerTag::Sequence, algorithm) || !AlgorithmOf(algorithm, parsed) ||
        !reader.Next(DerTag::OctetString, octets))
        return std::nullopt;
    auto parameters = DecodeDstuParameters(parsed.Parameters, parsed.LittleEndian);
    if (!parameters)
        return std::nullopt;
    TDstuPrivateKey key{std::move(*parameters), {}};
    if (!AnyPrivateScalarOf(octets, parsed.LittleEndian, key.Parameters.Domain, key.Key))
        return std::nullopt;
    return key;
}

std::optional<TDstuPublicKey> DecodeDstuPublicKeyInfo(std::span<const std::uint8_t> ADer)
{
    TDerReader outer(ADer);
    TBytesView info, algorithm, bits, point;
    if (!outer.Next(DerTag::Sequence, info) || !outer.AtEnd())
        return std::nullopt;
    TDerReader reader(info);
    TAlgorithm parsed;
    if (!reader.Next(DerTag::Sequence, algorithm) || !AlgorithmOf(algorithm, parsed) ||
        !reader.Next(DerTag::BitString, bits) || !reader.AtEnd() || bits.empty() || bits[0] != 0)
        return std::nullopt;
    // The BIT STRING holds the DER of an OCTET STRING with the compressed point.
    TDerReader key(bits.subspan(1));
    if (!key.Next(DerTag::OctetString, point) || !key.AtEnd())
        return std::nullopt;
    auto parameters = DecodeDstuParameters(parsed.Parameters, parsed.LittleEndian);
    if (!parameters)
        return std::nullopt;
    TCurvePoint decoded;
    const TDstuDomain& domain = parameters->Domain;
    if (!PointOf(domain.Curve, point, parsed.LittleEndian, decoded))
        return std::nullopt;
    // A key outside the base point's group would let signatures be forged on the small part.
    TScalar nMinusOne = domain.Order;
    nMinusOne[0] ^= 1;
    if (domain.Curve.Multiply(decoded, nMinusOne, domain.OrderBits) != domain.Curve.Negate(decoded))
        return std::nullopt;
    return TDstuPublicKey{std::move(*parameters), decoded};
}

}  // namespace korvel::signlib
