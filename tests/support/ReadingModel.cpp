// The reading rules, one at a time, over the whole text in memory. Slow on purpose: every step is
// the rule as written, so that a fault in the reader's fast paths shows as a disagreement.
#include "ReadingModel.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

using TChars = std::u32string;

constexpr char32_t Replacement = 0xFFFD;

char32_t Cp1252(unsigned char B)
{
    static const char32_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return B >= 0x80 && B < 0xA0 ? high[B - 0x80] : B;
}

// The length of the valid UTF-8 character at I (0 when there is none) and its code point.
size_t Utf8At(std::string_view S, size_t I, char32_t& Cp)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(S[I + k]); };
    const auto cont = [&](size_t k) { return I + k < S.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) {
        Cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
        Cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        if (b(1) < lo || b(1) > hi)
            return 0;
        Cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        if (b(1) < lo || b(1) > hi)
            return 0;
        Cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
             (b(3) & 0x3F);
        return 4;
    }
    return 0;
}

TChars Utf16(std::string_view S, bool BigEndian)
{
    TChars out;
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(S[i]), b = static_cast<unsigned char>(S[i + 1]);
        return BigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    size_t i = 0;
    for (; i + 1 < S.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < S.size()) {
            const char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out += 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                i += 2;
                continue;
            }
        }
        out += u >= 0xD800 && u <= 0xDFFF ? Replacement : u;
    }
    if (i < S.size())
        out += Replacement;
    return out;
}

TChars Decode(std::string_view S)
{
    if (S.size() >= 2 && static_cast<unsigned char>(S[0]) == 0xFF && static_cast<unsigned char>(S[1]) == 0xFE)
        return Utf16(S.substr(2), false);
    if (S.size() >= 2 && static_cast<unsigned char>(S[0]) == 0xFE && static_cast<unsigned char>(S[1]) == 0xFF)
        return Utf16(S.substr(2), true);
    if (S.size() >= 3 && S.substr(0, 3) == "\xEF\xBB\xBF")
        S.remove_prefix(3);
    TChars out;
    for (size_t i = 0; i < S.size();) {
        char32_t cp = 0;
        const size_t n = Utf8At(S, i, cp);
        if (n) {
            out += cp;
            i += n;
        } else {
            out += Cp1252(static_cast<unsigned char>(S[i]));
            ++i;
        }
    }
    return out;
}

void AppendUtf8(std::string& S, char32_t C)
{
    if (C < 0x80) {
        S += char(C);
    } else if (C < 0x800) {
        S += char(0xC0 | C >> 6);
        S += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        S += char(0xE0 | C >> 12);
        S += char(0x80 | (C >> 6 & 0x3F));
        S += char(0x80 | (C & 0x3F));
    } else {
        S += char(0xF0 | C >> 18);
        S += char(0x80 | (C >> 12 & 0x3F));
        S += char(0x80 | (C >> 6 & 0x3F));
        S += char(0x80 | (C & 0x3F));
    }
}

bool Layout(char32_t C)
{
    return C == ' ' || C == '\t' || C == 0x0B || C == 0x0C || C == 0xA0 || (C >= 0x2000 && C <= 0x200B) ||
           C == 0x202F || C == 0x205F || C == 0x3000 || C == 0xFEFF;
}

int HexValue(char32_t C)
{
    if (C >= '0' && C <= '9')
        return int(C - '0');
    if (C >= 'A' && C <= 'F')
        return int(C - 'A' + 10);
    if (C >= 'a' && C <= 'f')
        return int(C - 'a' + 10);
    return -1;
}

bool Binary(char32_t C) { return C == '0' || C == '1'; }

// A line's content, as a range of the text's characters.
struct TLine {
    size_t Begin, End;
    bool Blank() const { return Begin == End; }
};

std::vector<TLine> Lines(const TChars& T)
{
    std::vector<TLine> raw;
    size_t start = 0;
    for (size_t i = 0; i < T.size(); ++i) {
        if (T[i] == '\r' || T[i] == '\n') {
            raw.push_back({start, i});
            if (T[i] == '\r' && i + 1 < T.size() && T[i + 1] == '\n')
                ++i;
            else if (T[i] == '\r' && i + 2 < T.size() && T[i + 1] == '\r' && T[i + 2] == '\n')
                i += 2; // CR CR LF: one line end, as some mail gateways write it
            start = i + 1;
        }
    }
    if (start < T.size())
        raw.push_back({start, T.size()});
    for (auto& l : raw) {
        while (l.Begin < l.End && (Layout(T[l.Begin]) || T[l.Begin] == '>'))
            ++l.Begin;
        while (l.End > l.Begin && Layout(T[l.End - 1]))
            --l.End;
        if (l.End > l.Begin && T[l.End - 1] == '=') {
            --l.End;
            while (l.End > l.Begin && Layout(T[l.End - 1]))
                --l.End;
        }
    }
    return raw;
}

bool Prose(const TChars& T, size_t Begin, size_t End)
{
    for (size_t i = Begin; i < End && i - Begin < 4096; ++i)
        if (HexValue(T[i]) < 0 && !Layout(T[i]))
            return true;
    return false;
}

size_t BinaryRun(const TChars& T, size_t Begin, size_t End)
{
    size_t i = Begin;
    while (i < End && Binary(T[i]))
        ++i;
    return i - Begin;
}

const std::string Open = "00111100";

// One digit changed, added or lost in the first eight of a header's digits, counted as the header
// would be with the edit undone: at least 40 digits (the shortest header, "<||0>").
bool OneDigitOff(const std::string& B, size_t Run)
{
    int diff = 0;
    for (size_t k = 0; k < 8; ++k)
        diff += B[k] != Open[k];
    if (diff == 1 && Run >= 40)
        return true;
    for (size_t k = 0; k < 9 && Run >= 41; ++k) {
        std::string less = B;
        less.erase(k, 1);
        if (less.compare(0, 8, Open) == 0)
            return true;
    }
    for (const char* s : {"0111100", "0011100", "0011110"})
        if (Run >= 39 && B.compare(0, 7, s) == 0)
            return true;
    return false;
}

// The start of a header with one character that is no 0/1 digit changed or added in its first
// eight digits, followed by 0/1 digits to 40 in all: damaged too, as the character can only have
// been a digit of the header (a plain hex digit there would otherwise make the header data).
bool OneCharacterOff(const TChars& T, size_t Begin, size_t End)
{
    const TChars s = T.substr(Begin, std::min<size_t>(End - Begin, 48));
    const auto starts = [](const TChars& c) {
        if (c.size() < 40)
            return false;
        for (size_t k = 0; k < 40; ++k)
            if (!Binary(c[k]) || (k < 8 && c[k] != char32_t(Open[k])))
                return false;
        return true;
    };
    for (size_t p = 0; p < 9 && p < s.size(); ++p) {
        if (Binary(s[p]))
            continue;
        TChars changed = s, added = s;
        if (p < 8)
            changed[p] = char32_t(Open[p]);
        added.erase(p, 1);
        if ((p < 8 && starts(changed)) || starts(added))
            return true;
    }
    return false;
}

// The digits of "<" one to seven characters in, whatever stands before them, and 40 0/1 digits
// from there: a header with something added in front.
bool ShiftedStart(const TChars& T, size_t Begin, size_t End)
{
    for (size_t k = 1; k <= 7; ++k) {
        const size_t at = Begin + k;
        if (at + 40 > End || BinaryRun(T, at, at + 40) < 40)
            continue;
        if (std::equal(Open.begin(), Open.end(), T.begin() + ptrdiff_t(at)))
            return true;
    }
    return false;
}

std::vector<std::string> Split(const std::string& S, char Sep)
{
    std::vector<std::string> parts(1);
    for (char c : S) {
        if (c == Sep)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The header's text between "<" and ">" as a record; nullopt when damaged.
std::optional<THexquillHeader> Fields(const std::string& Inner)
{
    const auto f = Split(Inner, '|');
    if (f.size() < 3 || f.size() > 4)
        return std::nullopt;
    THexquillHeader h;
    h.FileName = HeaderField(f[0]);
    h.Description = HeaderField(f[1]);
    const auto size = ModelSizeValue(f[2]);
    if (!size)
        return std::nullopt;
    h.Size = *size;
    if (f.size() == 4) {
        const std::string& c = f[3];
        if (c.size() != 14 || c.compare(0, 6, "CRC32:") != 0)
            return std::nullopt;
        uint32_t v = 0;
        for (size_t i = 6; i < 14; ++i) {
            const char d = c[i];
            if (!((d >= '0' && d <= '9') || (d >= 'A' && d <= 'F')))
                return std::nullopt;
            v = v << 4 | uint32_t(HexValue(char32_t(d)));
        }
        h.Crc32 = v;
    }
    return h;
}

TModelResult Refuse(TModelVerdict V, int64_t Line = 0, const std::optional<THexquillHeader>& Header = {})
{
    TModelResult r;
    r.Verdict = V;
    r.Line = Line;
    r.Header = Header;
    return r;
}

} // namespace

std::optional<uint32_t> ModelSizeValue(std::string_view Field)
{
    // Leading zeros are still a plain number; the value is capped so it cannot wrap.
    if (Field.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : Field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), uint64_t(1) << 33);
    }
    if (v > 0xFFFFFFFFu)
        return std::nullopt;
    return uint32_t(v);
}

TModelResult ModelRead(std::string_view Text)
{
    const TChars t = Decode(Text);
    const std::vector<TLine> lines = Lines(t);

    size_t firstNonBlank = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].Blank()) {
            firstNonBlank = i;
            break;
        }
    if (firstNonBlank == lines.size())
        return Refuse(TModelVerdict::Empty);

    // Finding the header.
    std::optional<size_t> headerLine;
    for (size_t i = firstNonBlank; i < lines.size(); ++i) {
        const TLine& l = lines[i];
        if (l.Blank())
            continue;
        const size_t run = BinaryRun(t, l.Begin, l.End);
        std::string b; // the run's first digits are all the judging needs
        for (size_t k = l.Begin; k < l.Begin + std::min<size_t>(run, 64); ++k)
            b += char(t[k]);
        if (run >= 8 && b.compare(0, 8, Open) == 0) {
            headerLine = i;
            break;
        }
        if ((run >= 39 && OneDigitOff(b, run)) || OneCharacterOff(t, l.Begin, l.End) || ShiftedStart(t, l.Begin, l.End))
            return Refuse(TModelVerdict::DamagedHeader);
        if (!Prose(t, l.Begin, l.End))
            break;
    }

    TModelResult r;
    size_t li = firstNonBlank, pos = lines[firstNonBlank].Begin;
    if (headerLine) {
        // Reading the header: 0/1 digits line after line until a ">" closes it.
        li = *headerLine;
        pos = lines[li].Begin;
        std::string text;
        unsigned acc = 0;
        int bits = 0;
        for (;;) {
            if (pos == lines[li].End) {
                ++li;
                if (li == lines.size() || lines[li].Blank() || !Binary(t[lines[li].Begin]))
                    return Refuse(TModelVerdict::DamagedHeader);
                pos = lines[li].Begin;
                continue;
            }
            if (!Binary(t[pos]))
                return Refuse(TModelVerdict::DamagedHeader);
            acc = acc << 1 | unsigned(t[pos] - '0');
            ++pos;
            if (++bits < 8)
                continue;
            text += char(acc);
            acc = 0;
            bits = 0;
            if (text.back() == '>')
                break;
            if (text.size() > 4096)
                return Refuse(TModelVerdict::DamagedHeader);
        }
        r.Header = Fields(text.substr(1, text.size() - 2));
        if (!r.Header)
            return Refuse(TModelVerdict::DamagedHeader);
    }

    // The data: one stream of digits from here, layout skipped.
    const size_t firstDataLine = li;
    std::string bytes;
    int half = -1;
    size_t halfLine = 0;
    bool more = false;
    for (;;) {
        if (r.Header && bytes.size() == r.Header->Size && half < 0) {
            // The count is reached: the first piece that is not blank decides.
            size_t b = pos;
            while (b < lines[li].End && Layout(t[b]))
                ++b;
            for (size_t k = li;; ++k) {
                if (k == lines.size())
                    break;
                const size_t from = k == li ? b : lines[k].Begin;
                if (from == lines[k].End)
                    continue;
                more = !Prose(t, from, lines[k].End);
                break;
            }
            break;
        }
        if (pos == lines[li].End) {
            if (++li == lines.size())
                break;
            pos = lines[li].Begin;
            if (!r.Header && li > firstDataLine) {
                const TLine& l = lines[li];
                if (BinaryRun(t, l.Begin, l.End) >= 40 &&
                    std::equal(Open.begin(), Open.end(), t.begin() + ptrdiff_t(l.Begin)))
                    return Refuse(TModelVerdict::HeaderAmongPairs, int64_t(li + 1));
            }
            continue;
        }
        const char32_t c = t[pos];
        if (Layout(c)) {
            ++pos;
            continue;
        }
        const int v = HexValue(c);
        if (v < 0) {
            TModelResult bad = Refuse(TModelVerdict::BadPair, int64_t(li + 1), r.Header);
            if (half >= 0) {
                AppendUtf8(bad.Pair, t[half]);
                AppendUtf8(bad.Pair, c);
            } else {
                AppendUtf8(bad.Pair, c);
                if (pos + 1 < lines[li].End)
                    AppendUtf8(bad.Pair, t[pos + 1]);
            }
            return bad;
        }
        if (half < 0) {
            half = int(pos);
            halfLine = li;
        } else {
            bytes += char(HexValue(t[size_t(half)]) << 4 | v);
            half = -1;
        }
        ++pos;
    }
    // A digit left over at the end of a text with a header is a byte too few.
    if (!more && half >= 0 && !(r.Header && bytes.size() < r.Header->Size)) {
        TModelResult bad = Refuse(TModelVerdict::BadPair, int64_t(halfLine + 1), r.Header);
        AppendUtf8(bad.Pair, t[size_t(half)]);
        return bad;
    }
    if (r.Header) {
        if (more)
            return Refuse(TModelVerdict::MoreBytes, 0, r.Header);
        if (bytes.size() < r.Header->Size)
            return Refuse(TModelVerdict::FewerBytes, 0, r.Header);
        if (r.Header->Crc32) {
            const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                    uInt(bytes.size()));
            if (uint32_t(crc) != *r.Header->Crc32)
                return Refuse(TModelVerdict::ChecksumMismatch, 0, r.Header);
        }
    }
    r.Verdict = TModelVerdict::Restored;
    r.Bytes = std::move(bytes);
    return r;
}

const char* ModelVerdictName(TModelVerdict V)
{
    switch (V) {
    case TModelVerdict::Restored: return "restored";
    case TModelVerdict::Empty: return "empty";
    case TModelVerdict::DamagedHeader: return "damaged header";
    case TModelVerdict::BadPair: return "bad pair";
    case TModelVerdict::HeaderAmongPairs: return "header among the pairs";
    case TModelVerdict::FewerBytes: return "fewer bytes";
    case TModelVerdict::MoreBytes: return "more bytes";
    case TModelVerdict::ChecksumMismatch: return "checksum mismatch";
    }
    return "?";
}
