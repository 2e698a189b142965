#include "signlib/dstu/FieldKernels.h"

#include <cstddef>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvel::signlib {

#if defined(__x86_64__)

namespace {

#define KORVEL_CLMUL __attribute__((target("pclmul,sse2"), always_inline)) inline
#define KORVEL_INLINE __attribute__((always_inline)) inline

KORVEL_CLMUL __m128i Word(std::uint64_t AValue)
{
    return _mm_cvtsi64_si128(static_cast<long long>(AValue));
}

KORVEL_CLMUL std::uint64_t Low(__m128i AValue)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(AValue));
}

KORVEL_CLMUL std::uint64_t High(__m128i AValue)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(AValue, AValue)));
}

// The loops below have fixed counts and are unrolled whole: every index is then a constant and
// the words live in registers.

// AZ (2W words) = AA * AB: the products of the word pairs gathered per position, low halves at
// word k and high halves at word k + 1.
template <std::size_t W>
KORVEL_CLMUL void Schoolbook(const std::uint64_t* AA, const std::uint64_t* AB, std::uint64_t* AZ)
{
    __m128i b[W];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < W; ++j)
        b[j] = Word(AB[j]);
    __m128i acc[2 * W - 1];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < 2 * W - 1; ++k)
        acc[k] = _mm_setzero_si128();
#pragma GCC unroll 8
    for (std::size_t i = 0; i < W; ++i) {
        const __m128i a = Word(AA[i]);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < W; ++j)
            acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(a, b[j], 0x00));
    }
    AZ[0] = Low(acc[0]);
#pragma GCC unroll 16
    for (std::size_t k = 1; k < 2 * W - 1; ++k)
        AZ[k] = Low(acc[k]) ^ High(acc[k - 1]);
    AZ[2 * W - 1] = High(acc[2 * W - 2]);
}

// Karatsuba: with the halves a = a1 x^h + a0 (the same for b), a b = a1 b1 x^2h + a0 b0 +
// ((a0 + a1)(b0 + b1) + a0 b0 + a1 b1) x^h, three half-size products instead of four, down to
// single words (9 word products for 4 words instead of 16, 24 for 7 instead of 49): the extra
// additions cost less than the products saved.
template <std::size_t W> KORVEL_CLMUL void Product(const std::uint64_t* AA, const std::uint64_t* AB, std::uint64_t* AZ)
{
    if constexpr (W <= 1) {
        Schoolbook<W>(AA, AB, AZ);
    } else {
        constexpr std::size_t low = (W + 1) / 2;
        constexpr std::size_t high = W - low;
        std::uint64_t sumA[low], sumB[low], middle[2 * low];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < low; ++i) {
            sumA[i] = AA[i] ^ (i < high ? AA[low + i] : 0);
            sumB[i] = AB[i] ^ (i < high ? AB[low + i] : 0);
        }
        Product<low>(AA, AB, AZ);
        Product<high>(AA + low, AB + low, AZ + 2 * low);
        Product<low>(sumA, sumB, middle);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < 2 * low; ++i)
            middle[i] ^= AZ[i] ^ (i < 2 * high ? AZ[2 * low + i] : 0);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < 2 * low; ++i)
            AZ[low + i] ^= middle[i];
    }
}

// The product where the top word holds a single bit (m = 64k + 1): the rest by Karatsuba, the top
// bits' terms by masks.
template <std::size_t W>
KORVEL_CLMUL void ProductWithTopBit(const std::uint64_t* AA, const std::uint64_t* AB, std::uint64_t* AZ)
{
    constexpr std::size_t rest = W - 1;
    Product<rest>(AA, AB, AZ);
    const std::uint64_t topA = AA[rest] & 1;
    const std::uint64_t topB = AB[rest] & 1;
    const std::uint64_t maskA = 0 - topA;
    const std::uint64_t maskB = 0 - topB;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < rest; ++i)
        AZ[rest + i] ^= (AB[i] & maskA) ^ (AA[i] & maskB);
    AZ[2 * rest] = topA & topB;
    AZ[2 * rest + 1] = 0;
}

template <std::size_t W> KORVEL_CLMUL void SquareProduct(const std::uint64_t* AA, std::uint64_t* AZ)
{
#pragma GCC unroll 8
    for (std::size_t i = 0; i < W; ++i) {
        const __m128i a = Word(AA[i]);
        const __m128i p = _mm_clmulepi64_si128(a, a, 0x00);
        AZ[2 * i] = Low(p);
        AZ[2 * i + 1] = High(p);
    }
}

// The bits of word AJ moved down by D bits: x^(64j + i) = x^(64j + i - D) times the rest.
template <unsigned D> KORVEL_INLINE void FoldWord(std::uint64_t* AZ, std::size_t AJ, std::uint64_t AWord)
{
    constexpr std::size_t words = D / 64;
    constexpr unsigned bits = D % 64;
    if constexpr (bits == 0) {
        AZ[AJ - words] ^= AWord;
    } else {
        AZ[AJ - words] ^= AWord >> bits;
        AZ[AJ - words - 1] ^= AWord << (64 - bits);
    }
}

// The top word's bits at or above x^M, AOver, times x^K.
template <unsigned K> KORVEL_INLINE void FoldOver(std::uint64_t* AZ, std::uint64_t AOver)
{
    AZ[K / 64] ^= AOver << (K % 64);
    if constexpr (K % 64 != 0)
        AZ[K / 64 + 1] ^= AOver >> (64 - K % 64);
}

// Reduction modulo x^M + x^K... + 1 of the 2W-word product, from the top word down: each fold
// lands at least a word lower, so a word is folded once everything above it has been.
template <unsigned M, unsigned... K> KORVEL_INLINE void Reduce(std::uint64_t* AZ, std::uint64_t* AOut)
{
    constexpr std::size_t W = (M + 63) / 64;
    constexpr std::size_t top = M / 64;
    constexpr unsigned topBits = M % 64;
#pragma GCC unroll 16
    for (std::size_t j = 2 * W - 1; j > top; --j) {
        const std::uint64_t word = AZ[j];
        FoldWord<M>(AZ, j, word);
        (FoldWord<M - K>(AZ, j, word), ...);
    }
    const std::uint64_t over = AZ[top] >> topBits;
    AZ[top] &= (std::uint64_t{1} << topBits) - 1;
    AZ[0] ^= over;
    (FoldOver<K>(AZ, over), ...);
#pragma GCC unroll 8
    for (std::size_t i = 0; i < W; ++i)
        AOut[i] = AZ[i];
#pragma GCC unroll 8
    for (std::size_t i = W; i < FieldWords; ++i)
        AOut[i] = 0;
}

template <unsigned M, unsigned... K>
__attribute__((target("pclmul,sse2"))) void Multiply(const std::uint64_t* AA, const std::uint64_t* AB,
                                                     std::uint64_t* AOut)
{
    std::uint64_t z[2 * ((M + 63) / 64)];
    if constexpr (M % 64 == 1)
        ProductWithTopBit<(M + 63) / 64>(AA, AB, z);
    else
        Product<(M + 63) / 64>(AA, AB, z);
    Reduce<M, K...>(z, AOut);
}

template <unsigned M, unsigned... K>
__attribute__((target("pclmul,sse2"))) void Square(const std::uint64_t* AA, std::uint64_t* AOut)
{
    std::uint64_t z[2 * ((M + 63) / 64)];
    SquareProduct<(M + 63) / 64>(AA, z);
    Reduce<M, K...>(z, AOut);
}

template <unsigned M, unsigned... K>
__attribute__((target("pclmul,sse2"))) void SquareTimes(const std::uint64_t* AA, unsigned ACount, std::uint64_t* AOut)
{
    constexpr std::size_t W = (M + 63) / 64;
    std::uint64_t value[FieldWords];
    for (std::size_t i = 0; i < W; ++i)
        value[i] = AA[i];
    for (unsigned n = 0; n < ACount; ++n) {
        std::uint64_t z[2 * W];
        SquareProduct<W>(value, z);
        Reduce<M, K...>(z, value);
    }
    for (std::size_t i = 0; i < W; ++i)
        AOut[i] = value[i];
    for (std::size_t i = W; i < FieldWords; ++i)
        AOut[i] = 0;
}

template <unsigned M, unsigned... K> bool Matches(unsigned AM, const std::vector<unsigned>& AMiddle)
{
    // The top word's bits at or above M fold as a whole word: M must not fill its top word.
    static_assert(M % 64 != 0 && ((K + 64 <= M) && ...), "a polynomial the reduction cannot fold in one step");
    return AM == M && AMiddle == std::vector<unsigned>{K...};
}

template <unsigned M, unsigned... K> bool Choose(unsigned AM, const std::vector<unsigned>& AMiddle, TFieldKernels& AOut)
{
    if (!Matches<M, K...>(AM, AMiddle))
        return false;
    AOut.Multiply = &Multiply<M, K...>;
    AOut.Square = &Square<M, K...>;
    AOut.SquareTimes = &SquareTimes<M, K...>;
    return true;
}

}  // namespace

TFieldKernels FieldKernelsFor(unsigned AM, const std::vector<unsigned>& AMiddle)
{
    TFieldKernels kernels;
    if (!__builtin_cpu_supports("pclmul"))
        return kernels;
    // The standard's fields, middle exponents in descending order.
    Choose<163, 7, 6, 3>(AM, AMiddle, kernels) || Choose<167, 6>(AM, AMiddle, kernels) ||
        Choose<173, 10, 2, 1>(AM, AMiddle, kernels) || Choose<179, 4, 2, 1>(AM, AMiddle, kernels) ||
        Choose<191, 9>(AM, AMiddle, kernels) || Choose<233, 9, 4, 1>(AM, AMiddle, kernels) ||
        Choose<257, 12>(AM, AMiddle, kernels) || Choose<307, 8, 4, 2>(AM, AMiddle, kernels) ||
        Choose<367, 21>(AM, AMiddle, kernels) || Choose<431, 5, 3, 1>(AM, AMiddle, kernels);
    return kernels;
}

#else

TFieldKernels FieldKernelsFor(unsigned, const std::vector<unsigned>&)
{
    return {};
}

#endif

}  // namespace korvel::signlib
