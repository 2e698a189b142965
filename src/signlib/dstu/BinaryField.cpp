/*
 * Implements arithmetic in GF(2^m) on fixed-size word arrays. The constructor sorts and checks the
 * middle exponents of the reduction polynomial, precomputes fold offsets for x^m and for each
 * x^(m-k), and asks FieldKernelsFor for dedicated kernels. Without kernels, products come from
 * MultiplyWords or SquareWords and Reduce brings them below degree m. Inversion, square roots, the
 * trace and quadratic solving are built only from Multiply, Square and SquareTimes, with loop
 * counts that depend on m alone.
 */
#include "signlib/dstu/BinaryField.h"

#include "signlib/dstu/CarrylessMultiply.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace korvel::signlib {

TBinaryField::TBinaryField(unsigned AM, std::vector<unsigned> AMiddle)
    : FM(AM), FMiddle(std::move(AMiddle)), FWords((AM + 63) / 64)
{
    // Sorting in descending order makes front() the largest middle exponent and back() the
    // smallest, which the checks below rely on.
    std::sort(FMiddle.begin(), FMiddle.end(), std::greater<>());
    const bool countOk = FMiddle.size() == 1 || FMiddle.size() == 3;
    // Reduction folds a word in one step: the middle terms must stay a word below the degree.
    if (AM <= 64 || AM > 64 * FieldWords || !countOk || FMiddle.front() + 64 > AM || FMiddle.back() == 0 ||
        std::adjacent_find(FMiddle.begin(), FMiddle.end()) != FMiddle.end())
        throw std::invalid_argument("unsupported field polynomial");
    // Bit m+i moves down m bits for the 1 term and m-k bits for each x^k term. For example, m=163
    // and k=7 give folds of 2 words 35 bits and 2 words 28 bits. The result is 2 folds for a
    // trinomial and 4 for a pentanomial.
    FFolds[FFoldCount++] = {AM / 64, AM % 64};
    for (const unsigned k : FMiddle)
        FFolds[FFoldCount++] = {(AM - k) / 64, (AM - k) % 64};
    FKernels = FieldKernelsFor(AM, FMiddle);
}

TFieldElement TBinaryField::One()
{
    TFieldElement one{};
    one[0] = 1;
    return one;
}

bool TBinaryField::IsZero(const TFieldElement& AA)
{
    std::uint64_t bits = 0;
    for (const auto word : AA)
        bits |= word;
    return bits == 0;
}

namespace {

// The words above the top one folded down, for W words and F terms: fixed bounds let the compiler
// unroll both loops.
template <std::size_t W, std::size_t F>
void FoldHighWords(std::uint64_t* AZ, std::size_t ATop, const std::size_t* AWords, const unsigned* ABits)
{
    // Words are taken from the highest down to the one above ATop; each is cleared and XORed in at
    // every fold's offset. A word that lands in a lower position still above ATop is folded again
    // on a later pass, because j keeps falling.
    for (std::size_t j = 2 * W - 1; j > ATop; --j) {
        const std::uint64_t word = AZ[j];
        AZ[j] = 0;
        for (std::size_t t = 0; t < F; ++t) {
            AZ[j - AWords[t]] ^= word >> ABits[t];
            // A shift by 64 would be undefined: the spill is dropped when Bits is 0.
            const std::uint64_t spill = word << ((64 - ABits[t]) % 64);
            AZ[j - AWords[t] - 1] ^= ABits[t] != 0 ? spill : 0;
        }
    }
}

template <std::size_t F>
void FoldHighWords(std::size_t AFieldWords, std::uint64_t* AZ, std::size_t ATop, const std::size_t* AWords,
                   const unsigned* ABits)
{
    switch (AFieldWords) {
    case 2:
        return FoldHighWords<2, F>(AZ, ATop, AWords, ABits);
    case 3:
        return FoldHighWords<3, F>(AZ, ATop, AWords, ABits);
    case 4:
        return FoldHighWords<4, F>(AZ, ATop, AWords, ABits);
    case 5:
        return FoldHighWords<5, F>(AZ, ATop, AWords, ABits);
    case 6:
        return FoldHighWords<6, F>(AZ, ATop, AWords, ABits);
    default:
        return FoldHighWords<7, F>(AZ, ATop, AWords, ABits);
    }
}

}  // namespace

TFieldElement TBinaryField::Reduce(TProduct& AZ) const
{
    const std::size_t top = FM / 64;
    const unsigned topBits = FM % 64;
    std::size_t words[4];
    unsigned bits[4];
    for (std::size_t t = 0; t < FFoldCount; ++t) {
        words[t] = FFolds[t].Words;
        bits[t] = FFolds[t].Bits;
    }
    // FFoldCount is 2 for a trinomial (x^m and x^(m-k)) and 4 for a pentanomial.
    if (FFoldCount == 2)
        FoldHighWords<2>(FWords, AZ.data(), top, words, bits);
    else
        FoldHighWords<4>(FWords, AZ.data(), top, words, bits);
    // The bits of the top word at or above m: x^(m+i) = x^i (1 + x^k ...).
    const std::uint64_t over = AZ[top] >> topBits;
    // When topBits is 0, m falls on a word boundary, so the whole top word lies above m and is
    // cleared; this also avoids a shift by 64.
    AZ[top] = topBits == 0 ? 0 : AZ[top] & ((std::uint64_t{1} << topBits) - 1);
    AZ[0] ^= over;
    for (const unsigned k : FMiddle) {
        AZ[k / 64] ^= over << (k % 64);
        if (k % 64 != 0)
            AZ[k / 64 + 1] ^= over >> (64 - k % 64);
    }
    TFieldElement out{};
    // Only FWords words are copied, so the result's words above the field stay zero.
    std::copy_n(AZ.begin(), FWords, out.begin());
    return out;
}

TFieldElement TBinaryField::MultiplyGeneral(const TFieldElement& AA, const TFieldElement& AB) const
{
    TProduct product{};
    MultiplyWords(AA.data(), AB.data(), FWords, product.data());
    return Reduce(product);
}

TFieldElement TBinaryField::SquareGeneral(const TFieldElement& AA) const
{
    TProduct product{};
    SquareWords(AA.data(), FWords, product.data());
    return Reduce(product);
}

TFieldElement TBinaryField::SquareTimes(TFieldElement AA, unsigned ACount) const
{
    // The kernel performs all ACount squarings in one call.
    if (FKernels) {
        TFieldElement out{};
        FKernels.SquareTimes(AA.data(), ACount, out.data());
        return out;
    }
    for (unsigned i = 0; i < ACount; ++i)
        AA = Square(AA);
    return AA;
}

TFieldElement TBinaryField::Invert(const TFieldElement& AA) const
{
    // a^(2^m - 2) = (a^(2^(m-1) - 1))^2, building b_k = a^(2^k - 1) along the bits of m - 1.
    const unsigned exponent = FM - 1;
    TFieldElement b = AA;
    unsigned k = 1;
    // Worked example: m=163 gives exponent 162 = 10100010b. Starting from k=1, the loop walks bits
    // 6 down to 0 and k runs 2, 4→5, 10, 20, 40, 80→81, 162. Zero stays zero throughout.
    for (int bit = std::bit_width(exponent) - 2; bit >= 0; --bit) {
        b = Multiply(SquareTimes(b, k), b);
        k *= 2;
        if ((exponent >> bit) & 1) {
            b = Multiply(Square(b), AA);
            ++k;
        }
    }
    return Square(b);
}

TFieldElement TBinaryField::SquareRoot(const TFieldElement& AA) const
{
    // Applying squaring m times is the identity, so m-1 squarings undo one: (a^(2^(m-1)))^2 =
    // a^(2^m) = a.
    return SquareTimes(AA, FM - 1);
}

unsigned TBinaryField::Trace(const TFieldElement& AA) const
{
    // Tr(a) = a + a^2 + ... + a^(2^(m-1)) is 0 or 1, so only bit 0 of the sum is read.
    TFieldElement sum = AA;
    TFieldElement power = AA;
    for (unsigned i = 1; i < FM; ++i) {
        power = Square(power);
        sum = Add(sum, power);
    }
    return static_cast<unsigned>(sum[0] & 1);
}

bool TBinaryField::SolveQuadratic(const TFieldElement& AW, TFieldElement& AZ) const
{
    // The half-trace: the sum of w^(4^i) for i up to (m - 1) / 2.
    TFieldElement sum = AW;
    TFieldElement power = AW;
    // For odd m the half-trace z satisfies z^2 + z = w + Tr(w), so the final check fails exactly
    // when Tr(w) is 1.
    for (unsigned i = 1; i <= (FM - 1) / 2; ++i) {
        power = SquareTimes(power, 2);
        sum = Add(sum, power);
    }
    AZ = sum;
    return Add(Square(sum), sum) == AW;
}

std::vector<std::uint8_t> TBinaryField::ToBytes(const TFieldElement& AA) const
{
    std::vector<std::uint8_t> bytes(Bytes());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(AA[i / 8] >> (8 * (i % 8)));
    return bytes;
}

bool TBinaryField::FromBytes(std::span<const std::uint8_t> ABytes, TFieldElement& AOut) const
{
    if (ABytes.size() != Bytes())
        return false;
    TFieldElement value{};
    for (std::size_t i = 0; i < ABytes.size(); ++i)
        value[i / 8] |= std::uint64_t{ABytes[ABytes.size() - 1 - i]} << (8 * (i % 8));
    // Rejects set bits at or above m, which the byte length alone allows when m is not a multiple
    // of 8.
    if (Truncate(value) != value)
        return false;
    AOut = value;
    return true;
}

TFieldElement TBinaryField::Truncate(const TFieldElement& AA) const
{
    TFieldElement out{};
    for (std::size_t i = 0; i < FM / 64; ++i)
        out[i] = AA[i];
    if (FM % 64 != 0)
        out[FM / 64] = AA[FM / 64] & ((std::uint64_t{1} << (FM % 64)) - 1);
    return out;
}

}  // namespace korvel::signlib
