#include "rtl/Classes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtl/CodePage.h"

int32_t TStringList::Count() const
{
    if (FItems.size() > static_cast<size_t>(INT32_MAX))
        RaiseRangeError();
    return static_cast<int32_t>(FItems.size());
}

void TStringList::SetText(std::string_view Text)
{
    TCharBuffer b;
    b.append(Text);
    SetTextOwned(std::move(b));
}

void TStringList::SetTextOwned(TCharBuffer&& Text)
{
    // The lines stay where they were read: each one's end is noted with the length of its line
    // end, so the list costs the text's own buffer plus one offset per line and moves no byte.
    std::vector<size_t> marks;
    const char* d = Text.data();
    const size_t n = Text.size();
    {
        // Guess the number of lines from the first 256 KiB, so the offsets are not copied over
        // and over while they grow.
        const size_t sample = std::min<size_t>(n, 256 * 1024);
        size_t crs = 0, lfs = 0, i = 0;
#if defined(__SSE2__)
        // A match is 0xFF; its low bit summed over the bytes counts the matches.
        const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
        __m128i crSum = zero, lfSum = zero;
        for (; i + 16 <= sample; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            crSum = _mm_add_epi64(crSum, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), one), zero));
            lfSum = _mm_add_epi64(lfSum, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), one), zero));
        }
        uint64_t sums[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), crSum);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 2), lfSum);
        crs = static_cast<size_t>(sums[0] + sums[1]);
        lfs = static_cast<size_t>(sums[2] + sums[3]);
#endif
        for (; i < sample; ++i) {
            crs += d[i] == '\r';
            lfs += d[i] == '\n';
        }
        if (sample > 0) {
            const double perByte = static_cast<double>(std::max(crs, lfs) + 1) / static_cast<double>(sample);
            marks.reserve(static_cast<size_t>(perByte * static_cast<double>(n) * 1.05) + 16);
            AdviseHugePages(marks.data(), marks.capacity() * sizeof(size_t));
        }
    }
    constexpr unsigned Shift = TStringArray::GapBits;
    size_t gaps = 0;
    size_t next = 0; // where the next line begins; line ends before it are already taken
    // A line end at p: CR LF counts as one.
    const auto take = [&](size_t p) {
        if (p < next)
            return;
        const size_t len = (d[p] == '\r' && p + 1 < n && d[p + 1] == '\n') ? 2 : 1;
        marks.push_back(p << Shift | len);
        gaps += len;
        next = p + len;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, one pass for both CR and LF.
    const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, crs), _mm_cmpeq_epi8(v, lfs))));
        while (m) {
            take(i + static_cast<size_t>(__builtin_ctz(m)));
            m &= m - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (d[i] == '\r' || d[i] == '\n')
            take(i);
    // Text after the last line end is one more line; a line end at the very end opens none.
    if (next < n)
        marks.push_back(n << Shift);
    FItems = TStringArray::AdoptGapped(std::move(Text), std::move(marks), gaps);
}

namespace {

// Plain ASCII (all a text of hexadecimal pairs holds) is valid UTF-8: checked eight bytes at a time
// before the full check.
bool IsAscii(std::string_view S)
{
    const char* p = S.data();
    size_t n = S.size();
    uint64_t any = 0;
    for (; n >= 32; p += 32, n -= 32) {
        uint64_t w[4];
        std::memcpy(w, p, 32);
        any |= w[0] | w[1] | w[2] | w[3];
        if (any & 0x8080808080808080ull)
            return false;
    }
    for (; n > 0; ++p, --n)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

bool IsUtf8(std::string_view S)
{
    return IsAscii(S) || IsValidUtf8(S);
}

TCharBuffer BufferOf(const std::string& S)
{
    TCharBuffer b;
    b.append(S);
    return b;
}

} // namespace

void TStringList::LoadFromFile(const std::string& FileName)
{
    TCharBuffer raw = ReadFileBuffer(FileName);
    const std::string_view v = raw.view();
    const TByteOrderMark bom = SniffByteOrderMark(v);
    switch (bom.Encoding) {
    case TTextEncoding::Utf8:
        if (IsUtf8(v.substr(bom.Length)))
            raw.replace(0, bom.Length, {});
        else
            raw = BufferOf(Windows1252ToUtf8(v.substr(bom.Length)));
        break;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE:
        raw = BufferOf(Utf16ToUtf8(v.substr(bom.Length), bom.Encoding == TTextEncoding::Utf16BE));
        break;
    case TTextEncoding::Bytes:
        if (!IsUtf8(v))
            raw = BufferOf(Windows1252ToUtf8(v));
        break;
    }
    SetTextOwned(std::move(raw));
}

TStringArray TStringList::TakeItems() noexcept
{
    TStringArray r = std::move(FItems);
    FItems = TStringArray();
    return r;
}
