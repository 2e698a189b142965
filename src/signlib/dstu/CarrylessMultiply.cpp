/*
 * Provides the word-level carry-less multiplication and squaring used by the binary field. On
 * x86-64 with PCLMULQDQ, MultiplyWords and SquareWords dispatch to versions built on the
 * instruction. Otherwise they use portable versions built on CarrylessMultiplyPortable and
 * SpreadBits. The choice is made on first call and held in function-local statics. Every form
 * writes 2 * AWords output words.
 */
#include "signlib/dstu/CarrylessMultiply.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvel::signlib {

namespace {

using TMultiplyWords = void (*)(const std::uint64_t*, const std::uint64_t*, std::size_t, std::uint64_t*);

void MultiplyWordsPortable(const std::uint64_t* AA, const std::uint64_t* AB, std::size_t AWords, std::uint64_t* AOut)
{
    // The output is built by XOR, so it must start at zero; clearing it first also means AOut must
    // not overlap the inputs.
    std::fill_n(AOut, 2 * AWords, 0);
    for (std::size_t i = 0; i < AWords; ++i)
        for (std::size_t j = 0; j < AWords; ++j) {
            const TWordProduct p = CarrylessMultiplyPortable(AA[i], AB[j]);
            AOut[i + j] ^= p.Low;
            // Word j of B times word i of A spans output words i+j and i+j+1; the top index is at
            // most 2*AWords-1.
            AOut[i + j + 1] ^= p.High;
        }
}

#if defined(__x86_64__)
// Fixed word counts let the compiler unroll the loops and keep the operands in registers.
template <std::size_t W>
__attribute__((target("pclmul,sse2"))) void MultiplyFixed(const std::uint64_t* AA, const std::uint64_t* AB,
                                                          std::uint64_t* AOut)
{
    // Each word of AB is loaded into a low lane once and reused for every word of AA.
    __m128i b[W];
    for (std::size_t j = 0; j < W; ++j)
        b[j] = _mm_cvtsi64_si128(static_cast<long long>(AB[j]));
    // acc[k] gathers the products of the word pairs at position k: low halves in lane 0 (word k),
    // high halves in lane 1 (word k + 1).
    __m128i acc[2 * W - 1];
    for (std::size_t k = 0; k < 2 * W - 1; ++k)
        acc[k] = _mm_setzero_si128();
    for (std::size_t i = 0; i < W; ++i) {
        const __m128i a = _mm_cvtsi64_si128(static_cast<long long>(AA[i]));
        for (std::size_t j = 0; j < W; ++j)
            acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(a, b[j], 0x00));
    }
    // Each accumulator's high lane belongs to the next output word, so it is carried into
    // AOut[k+1]; the last high lane becomes the top word.
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < 2 * W - 1; ++k) {
        AOut[k] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc[k])) ^ carry;
        carry = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc[k], acc[k])));
    }
    AOut[2 * W - 1] = carry;
}

__attribute__((target("pclmul,sse2"))) void MultiplyWordsInstruction(const std::uint64_t* AA, const std::uint64_t* AB,
                                                                     std::size_t AWords, std::uint64_t* AOut)
{
    switch (AWords) {
    case 2:
        return MultiplyFixed<2>(AA, AB, AOut);
    case 3:
        return MultiplyFixed<3>(AA, AB, AOut);
    case 4:
        return MultiplyFixed<4>(AA, AB, AOut);
    case 5:
        return MultiplyFixed<5>(AA, AB, AOut);
    case 6:
        return MultiplyFixed<6>(AA, AB, AOut);
    default:
        // Word counts outside 2 to 6 use the 7-word version.
        return MultiplyFixed<7>(AA, AB, AOut);
    }
}
#endif

#if defined(__x86_64__)
__attribute__((target("pclmul,sse2"))) void SquareWordsInstruction(const std::uint64_t* AA, std::size_t AWords,
                                                                   std::uint64_t* AOut)
{
    for (std::size_t i = 0; i < AWords; ++i) {
        const __m128i a = _mm_cvtsi64_si128(static_cast<long long>(AA[i]));
        // A carry-less square has no cross terms, so each word squares on its own into two output
        // words, with no accumulation.
        const __m128i p = _mm_clmulepi64_si128(a, a, 0x00);
        AOut[2 * i] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(p));
        AOut[2 * i + 1] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p)));
    }
}
#endif

void SquareWordsPortable(const std::uint64_t* AA, std::size_t AWords, std::uint64_t* AOut)
{
    for (std::size_t i = 0; i < AWords; ++i) {
        // Squaring moves bit i to bit 2i: the low 32 bits fill the even output word and the high
        // 32 bits the odd one.
        AOut[2 * i] = SpreadBits(static_cast<std::uint32_t>(AA[i]));
        AOut[2 * i + 1] = SpreadBits(static_cast<std::uint32_t>(AA[i] >> 32));
    }
}

using TSquareWords = void (*)(const std::uint64_t*, std::size_t, std::uint64_t*);

TSquareWords ChooseSquare()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("pclmul"))
        return &SquareWordsInstruction;
#endif
    return &SquareWordsPortable;
}

TMultiplyWords ChooseMultiply()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("pclmul"))
        return &MultiplyWordsInstruction;
#endif
    return &MultiplyWordsPortable;
}

}  // namespace

TWordProduct CarrylessMultiplyPortable(std::uint64_t AA, std::uint64_t AB)
{
    // 0 - bit is all ones or all zeros, so every bit of AB costs the same work whatever its value.
    // Bit 0 only touches low, and the loop starts at 1, which keeps the shift 64-i between 1 and
    // 63.
    std::uint64_t low = AA & (0 - (AB & 1));
    std::uint64_t high = 0;
    for (unsigned i = 1; i < 64; ++i) {
        const std::uint64_t mask = 0 - ((AB >> i) & 1);
        low ^= (AA << i) & mask;
        high ^= (AA >> (64 - i)) & mask;
    }
    return {low, high};
}

void MultiplyWords(const std::uint64_t* AA, const std::uint64_t* AB, std::size_t AWords, std::uint64_t* AOut)
{
    // The static is initialized once, on the first call, and C++ guarantees that initialization is
    // thread-safe.
    static const TMultiplyWords chosen = ChooseMultiply();
    chosen(AA, AB, AWords, AOut);
}

void SquareWords(const std::uint64_t* AA, std::size_t AWords, std::uint64_t* AOut)
{
    static const TSquareWords chosen = ChooseSquare();
    chosen(AA, AWords, AOut);
}

std::uint64_t SpreadBits(std::uint32_t AWord)
{
    std::uint64_t x = AWord;
    // Each step splits groups in half: 16-bit halves into 32-bit slots, then bytes, nibbles, bit
    // pairs and single bits, ending with bit i at bit 2i. For example, 0b11 becomes 0b0101.
    x = (x | x << 16) & 0x0000FFFF0000FFFFULL;
    x = (x | x << 8) & 0x00FF00FF00FF00FFULL;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | x << 2) & 0x3333333333333333ULL;
    x = (x | x << 1) & 0x5555555555555555ULL;
    return x;
}

}  // namespace korvel::signlib
