// The x86 versions of the hex kernels. Each function carries the instruction set it needs as its
// own target, so the rest of the program keeps the base instruction set and runs anywhere; the
// caller checks the processor before it calls one. Runs too short for a vector, and a block with
// a bad pair, go to the portable version, which finds the pair and writes the bytes before it.

#include "engine/HexKernelVersions.h"

#ifdef HQ_HEX_KERNELS_X86

#include <immintrin.h>

#define HQ_SSE2 __attribute__((target("sse2"), always_inline)) inline
#define HQ_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
#define HQ_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace {

// The digit of each nibble computed: n + '0', and 7 more past '9'.
HQ_SSE2 __m128i Digits16(__m128i n)
{
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
}

// 16 bytes to 32 characters.
HQ_SSE2 void Encode16Sse2(const uint8_t* Src, char* Dst)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
    const __m128i lo = _mm_and_si128(v, mask);
    const __m128i h = Digits16(hi), l = Digits16(lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst), _mm_unpacklo_epi8(h, l));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 16), _mm_unpackhi_epi8(h, l));
}

// The values of 16 characters of digits, and in Bad a bit for each character that is none. The
// comparisons are signed, so bytes with the high bit set are below '0' and never digits. Setting
// bit 5 folds 'A'..'F' onto 'a'..'f' and no other byte onto them.
HQ_SSE2 __m128i Nibbles16(__m128i v, unsigned& Bad)
{
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    Bad |= ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter))) & 0xFFFF;
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                        _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}

// Each 16-bit word holds the value of a high digit in its low byte and of the low digit above it.
HQ_SSE2 __m128i JoinPairs16(__m128i w)
{
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(w, 4), _mm_srli_epi16(w, 8)), _mm_set1_epi16(0xFF));
}

// 16 pairs to 16 bytes; false (nothing written) when any pair is bad.
HQ_SSE2 bool Decode16Sse2(const char* Src, uint8_t* Dst)
{
    unsigned bad = 0;
    const __m128i a = Nibbles16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src)), bad);
    const __m128i b = Nibbles16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16)), bad);
    if (bad)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst), _mm_packus_epi16(JoinPairs16(a), JoinPairs16(b)));
    return true;
}

// The same with a table lookup for the digits.
HQ_SSSE3 void Encode16Ssse3(const uint8_t* Src, char* Dst)
{
    const __m128i table = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i h = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(v, 4), mask));
    const __m128i l = _mm_shuffle_epi8(table, _mm_and_si128(v, mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst), _mm_unpacklo_epi8(h, l));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 16), _mm_unpackhi_epi8(h, l));
}

// The same with one multiply-add joining each pair (high digit times 16 plus low digit).
HQ_SSSE3 bool Decode16Ssse3(const char* Src, uint8_t* Dst)
{
    unsigned bad = 0;
    const __m128i a = Nibbles16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src)), bad);
    const __m128i b = Nibbles16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16)), bad);
    if (bad)
        return false;
    const __m128i weights = _mm_set1_epi16(0x0110);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst),
                     _mm_packus_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights)));
    return true;
}

// 32 bytes to 64 characters. The unpacks work within each 128-bit half, so the halves are put
// back in order at the end.
HQ_AVX2 void Encode32Avx2(const uint8_t* Src, char* Dst)
{
    const __m256i table =
        _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', '0', '1', '2',
                         '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
    const __m256i mask = _mm256_set1_epi8(0x0F);
    const __m256i h = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), mask));
    const __m256i l = _mm256_shuffle_epi8(table, _mm256_and_si256(v, mask));
    const __m256i first = _mm256_unpacklo_epi8(h, l);  // bytes 0-7 and 16-23
    const __m256i second = _mm256_unpackhi_epi8(h, l); // bytes 8-15 and 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

HQ_AVX2 __m256i Nibbles32(__m256i v, uint64_t& Bad, int Shift)
{
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
    const __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
    const auto good = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(digit, letter)));
    Bad |= static_cast<uint64_t>(~good) << Shift;
    return _mm256_or_si256(_mm256_and_si256(digit, _mm256_sub_epi8(v, _mm256_set1_epi8('0'))),
                           _mm256_and_si256(letter, _mm256_sub_epi8(lower, _mm256_set1_epi8('a' - 10))));
}

// 32 pairs to 32 bytes; false (nothing written) when any pair is bad. The pack works within each
// 128-bit half, giving bytes 0-7, 16-23, 8-15, 24-31; one permute puts them in order.
HQ_AVX2 bool Decode32Avx2(const char* Src, uint8_t* Dst)
{
    uint64_t bad = 0;
    const __m256i a = Nibbles32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src)), bad, 0);
    const __m256i b = Nibbles32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 32)), bad, 32);
    if (bad)
        return false;
    const __m256i weights = _mm256_set1_epi16(0x0110);
    const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), _mm256_permute4x64_epi64(packed, 0xD8));
    return true;
}

} // namespace

__attribute__((target("sse2"))) void hexkernels::EncodeSse2(const uint8_t* Src, size_t Count, char* Dst) noexcept
{
    size_t i = 0;
    for (; i + 16 <= Count; i += 16)
        Encode16Sse2(Src + i, Dst + 2 * i);
    EncodePortable(Src + i, Count - i, Dst + 2 * i);
}

__attribute__((target("sse2"))) size_t hexkernels::DecodeSse2(const char* Src, size_t Count, uint8_t* Dst) noexcept
{
    size_t i = 0;
    for (; i + 16 <= Count; i += 16)
        if (!Decode16Sse2(Src + 2 * i, Dst + i))
            break;
    return i + DecodePortable(Src + 2 * i, Count - i, Dst + i);
}

__attribute__((target("ssse3"))) void hexkernels::EncodeSsse3(const uint8_t* Src, size_t Count, char* Dst) noexcept
{
    size_t i = 0;
    for (; i + 16 <= Count; i += 16)
        Encode16Ssse3(Src + i, Dst + 2 * i);
    EncodePortable(Src + i, Count - i, Dst + 2 * i);
}

__attribute__((target("ssse3"))) size_t hexkernels::DecodeSsse3(const char* Src, size_t Count, uint8_t* Dst) noexcept
{
    size_t i = 0;
    for (; i + 16 <= Count; i += 16)
        if (!Decode16Ssse3(Src + 2 * i, Dst + i))
            break;
    return i + DecodePortable(Src + 2 * i, Count - i, Dst + i);
}

__attribute__((target("avx2"))) void hexkernels::EncodeAvx2(const uint8_t* Src, size_t Count, char* Dst) noexcept
{
    size_t i = 0;
    for (; i + 32 <= Count; i += 32)
        Encode32Avx2(Src + i, Dst + 2 * i);
    if (i + 16 <= Count) {
        Encode16Ssse3(Src + i, Dst + 2 * i);
        i += 16;
    }
    EncodePortable(Src + i, Count - i, Dst + 2 * i);
}

__attribute__((target("avx2"))) size_t hexkernels::DecodeAvx2(const char* Src, size_t Count, uint8_t* Dst) noexcept
{
    size_t i = 0;
    for (; i + 32 <= Count; i += 32)
        if (!Decode32Avx2(Src + 2 * i, Dst + i))
            return i + DecodePortable(Src + 2 * i, Count - i, Dst + i);
    if (i + 16 <= Count && Decode16Ssse3(Src + 2 * i, Dst + i))
        i += 16;
    return i + DecodePortable(Src + 2 * i, Count - i, Dst + i);
}

__attribute__((target("sse2"), flatten)) size_t hexkernels::DecodeLinesSse2(const char* Src, size_t Chars, size_t Pairs,
                                                                            bool CrLf, uint8_t* Dst,
                                                                            size_t Room) noexcept
{
    return DecodeLinesWith<DecodeSse2>(Src, Chars, Pairs, CrLf, Dst, Room);
}

__attribute__((target("ssse3"), flatten)) size_t hexkernels::DecodeLinesSsse3(const char* Src, size_t Chars,
                                                                              size_t Pairs, bool CrLf, uint8_t* Dst,
                                                                              size_t Room) noexcept
{
    return DecodeLinesWith<DecodeSsse3>(Src, Chars, Pairs, CrLf, Dst, Room);
}

__attribute__((target("avx2"), flatten)) size_t hexkernels::DecodeLinesAvx2(const char* Src, size_t Chars, size_t Pairs,
                                                                            bool CrLf, uint8_t* Dst,
                                                                            size_t Room) noexcept
{
    return DecodeLinesWith<DecodeAvx2>(Src, Chars, Pairs, CrLf, Dst, Room);
}

#endif
