/*
 * Converts the encodings that files bring (UTF-16, Windows-1252, GBK) to UTF-8, checks UTF-8, and
 * escapes text for messages. Every encoder ends in PutUtf8 through AppendUtf8. IsValidUtf8 and
 * DisplayText rely on Utf8CharLength for a character's expected length. DisplayText checks each
 * character with IsValidUtf8 before CodePointOf decodes it, since CodePointOf trusts its input.
 */
#include "rtl/CodePage.h"

#include <cstdint>
#include <cstring>
#include <iconv.h>

void AppendUtf8(std::string& out, char32_t c)
{
    // PutUtf8 writes at most four bytes, and only the count it returns is appended.
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, c));
}

namespace {

// Code points for bytes 0x80 to 0x9F, indexed by the byte minus 0x80.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

size_t Utf8CharLength(unsigned char Lead)
{
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF fall through to 1, which callers treat as a stray byte.
    if (Lead >= 0xF0 && Lead <= 0xF4)
        return 4;
    if (Lead >= 0xE0 && Lead <= 0xEF)
        return 3;
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return 2;
    return 1;
}

bool IsValidUtf8(std::string_view S)
{
    const auto* p = reinterpret_cast<const unsigned char*>(S.data());
    const auto* end = p + S.size();
    while (p < end) {
        // Plain ASCII is by far the common case: skip it eight bytes at a time.
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            // Any byte with its top bit set stops the fast path, and the byte loop below resumes
            // at the first of the eight.
            if (w & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // A lead of length 1 fails here, and so does a character cut off by the end of S.
        const size_t n = Utf8CharLength(c);
        if (n == 1 || static_cast<size_t>(end - p) < n)
            return false;
        // Every following byte must be a continuation byte, 10xxxxxx. The check below then limits
        // the second byte only for leads E0, ED, F0 and F4.
        for (size_t k = 1; k < n; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        // Overlong forms, surrogates and code points above U+10FFFF.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F) || (c == 0xF0 && p[1] < 0x90) ||
            (c == 0xF4 && p[1] > 0x8F))
            return false;
        p += n;
    }
    return true;
}

char32_t Windows1252CodePoint(unsigned char C) noexcept
{
    return C >= 0x80 && C < 0xA0 ? char32_t(Cp1252High[C - 0x80]) : char32_t(C);
}

TByteOrderMark SniffByteOrderMark(std::string_view Head) noexcept
{
    const auto u = [&](size_t i) { return static_cast<unsigned char>(Head[i]); };
    // Only UTF-8 and UTF-16 marks are recognised. Anything else returns Bytes with Length 0.
    if (Head.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF)
        return {TTextEncoding::Utf8, 3};
    if (Head.size() >= 2 && u(0) == 0xFF && u(1) == 0xFE)
        return {TTextEncoding::Utf16LE, 2};
    if (Head.size() >= 2 && u(0) == 0xFE && u(1) == 0xFF)
        return {TTextEncoding::Utf16BE, 2};
    return {};
}

std::string Windows1252ToUtf8(std::string_view S)
{
    std::string out;
    out.reserve(S.size());
    for (char ch : S) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else
            AppendUtf8(out, Windows1252CodePoint(c));
    }
    return out;
}

std::string Utf8OrWindows1252(std::string_view S)
{
    return IsValidUtf8(S) ? std::string(S) : Windows1252ToUtf8(S);
}

std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian)
{
    std::string out;
    out.reserve(Bytes.size() / 2 * 3 / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    for (size_t at = 0; at < Bytes.size();) {
        // AtEnd is true because the whole input is present, so Bytes is never 0 here and the loop
        // always advances. A last odd byte takes 1 and becomes U+FFFD.
        const TUtf16Char c = Utf16CharAt(p + at, Bytes.size() - at, BigEndian, true);
        AppendUtf8(out, c.CodePoint);
        at += c.Bytes;
    }
    return out;
}

std::string Utf8Truncate(std::string_view S, size_t MaxBytes)
{
    if (S.size() <= MaxBytes)
        return std::string(S);
    size_t n = MaxBytes;
    // Steps back over continuation bytes so a character is never split. For "é" (C3 A9) with
    // MaxBytes 1, S[1] is A9, n drops to 0, and the result is empty.
    while (n > 0 && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80)
        --n;
    return std::string(S.substr(0, n));
}

namespace {

bool IsGbkPair(unsigned char C)
{
    return C >= 0xA1 && C <= 0xFE;
}

} // namespace

bool LooksLikeGbk(std::string_view S)
{
    bool any = false;
    for (size_t i = 0; i < S.size(); ++i) {
        const auto c = static_cast<unsigned char>(S[i]);
        if (c < 0x80)
            continue;
        // "A\xB0\xA1" passes, while "\xB0" at the end or "\xB0A" fails.
        if (!IsGbkPair(c) || i + 1 == S.size() || !IsGbkPair(static_cast<unsigned char>(S[i + 1])))
            return false;
        ++i;
        any = true;
    }
    // Text with no byte from 0x80 up returns false, since there is nothing to tell GBK apart.
    return any;
}

std::string GbkToUtf8(std::string_view S)
{
    const iconv_t cd = ::iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // iconv needs writable buffers, so S is copied. If the output room runs short, iconv fails and
    // the result is empty.
    std::string in(S), out(S.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t done = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    // A partial conversion also counts as refused.
    if (done == static_cast<size_t>(-1) || srcLeft != 0)
        return {};
    out.resize(out.size() - dstLeft);
    return out;
}

namespace {

// The code point of the valid UTF-8 character S.
char32_t CodePointOf(std::string_view S) noexcept
{
    const auto b = [&](size_t I) { return static_cast<char32_t>(static_cast<unsigned char>(S[I])); };
    switch (S.size()) {
    case 2:
        // C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
        return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
        return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
        return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

// Characters that show nothing of their own yet change what is shown: the format characters
// (Unicode's Cf: soft hyphen, zero-width ones, the marks that turn text right to left or hide it)
// and the line and paragraph separators. A name holding one reads as another name.
bool IsInvisible(char32_t C) noexcept
{
    static constexpr struct {
        char32_t First, Last;
    } ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // A linear scan over the ranges, each checked inclusively.
    for (const auto& r : ranges)
        if (C >= r.First && C <= r.Last)
            return true;
    return false;
}

} // namespace

std::string DisplayText(std::string_view S)
{
    static const char digits[] = "0123456789ABCDEF";
    auto escape = [&](std::string& r, const char* prefix, unsigned char c) {
        r += prefix;
        r += digits[c >> 4];
        r += digits[c & 15];
    };
    std::string r;
    r.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        const auto c = static_cast<unsigned char>(S[i]);
        // The ESC byte becomes "\x1B", and DEL becomes "\x7F".
        if (c < 0x20 || c == 0x7F) {
            escape(r, "\\x", c);
            ++i;
        } else if (c < 0x80) {
            r += static_cast<char>(c);
            ++i;
        } else if (const size_t len = Utf8CharLength(c); len > 1 && i + len <= S.size() && IsValidUtf8(S.substr(i, len))) {
            // The C1 controls (U+0080 to U+009F) act on terminals too; the invisible characters
            // would hide themselves.
            const char32_t cp = CodePointOf(S.substr(i, len));
            if (cp < 0xA0 || IsInvisible(cp)) {
                // Code points above U+FFFF get eight hex digits (shifts 28 to 0), so U+E0001 reads
                // "\U000E0001".
                r += cp > 0xFFFF ? "\\U" : "\\u";
                for (int shift = cp > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4)
                    r += digits[(cp >> shift) & 15];
            } else {
                r.append(S.substr(i, len));
            }
            i += len;
        } else {
            // Stray bytes, such as a lone C3 or a C0 lead, are escaped one at a time.
            escape(r, "\\x", c);
            ++i;
        }
    }
    return r;
}
