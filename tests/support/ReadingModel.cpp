// The reading rules, one at a time, over the whole text in memory. Slow on purpose: every step is
// the rule as written, so that a fault in the reader's fast paths shows as a disagreement.
#include "ReadingModel.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <map>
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

// A header field's bytes as UTF-8: themselves when they are UTF-8; else GBK (as Chinese Windows
// writes names) when every byte from 0x80 up begins a pair of bytes both in 0xA1-0xFE and the C
// library's converter takes them; else Windows-1252. Cut to 64 bytes, never inside a character.
std::string Field(std::string_view S)
{
    bool utf8 = true;
    for (size_t i = 0; i < S.size() && utf8;) {
        char32_t cp = 0;
        const size_t n = Utf8At(S, i, cp);
        utf8 = n > 0;
        i += n;
    }
    std::string out;
    if (utf8) {
        out = S;
    } else {
        bool pairs = true;
        const auto high = [&](size_t i) {
            const auto b = static_cast<unsigned char>(S[i]);
            return b >= 0xA1 && b <= 0xFE;
        };
        for (size_t i = 0; i < S.size() && pairs;) {
            if (static_cast<unsigned char>(S[i]) < 0x80) {
                ++i;
            } else {
                pairs = i + 1 < S.size() && high(i) && high(i + 1);
                i += 2;
            }
        }
        if (pairs) {
            const iconv_t cd = iconv_open("UTF-8", "GBK");
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                std::string in(S), buf(4 * S.size() + 4, '\0');
                char* src = in.data();
                char* dst = buf.data();
                size_t srcLeft = in.size(), dstLeft = buf.size();
                if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0)
                    out.assign(buf.data(), buf.size() - dstLeft);
                iconv_close(cd);
            }
        }
        if (out.empty())
            for (const char c : S)
                AppendUtf8(out, Cp1252(static_cast<unsigned char>(c)));
    }
    if (out.size() <= 64)
        return out;
    size_t n = 64;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80)
        --n;
    return out.substr(0, n);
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

// Eight upper-case hexadecimal digits.
std::optional<uint32_t> Hex8(const std::string& S)
{
    if (S.size() != 8)
        return std::nullopt;
    uint32_t v = 0;
    for (const char d : S) {
        if (!((d >= '0' && d <= '9') || (d >= 'A' && d <= 'F')))
            return std::nullopt;
        v = v << 4 | uint32_t(HexValue(char32_t(d)));
    }
    return v;
}

// "PART:k/n,offset,length,XXXXXXXX" within a file of Size bytes.
std::optional<THexquillHeader::TPart> PartField(const std::string& F, uint32_t Size)
{
    if (F.compare(0, 5, "PART:") != 0)
        return std::nullopt;
    const auto slash = Split(F.substr(5), '/');
    if (slash.size() != 2)
        return std::nullopt;
    const auto rest = Split(slash[1], ',');
    if (rest.size() != 4)
        return std::nullopt;
    const auto k = ModelSizeValue(slash[0]), n = ModelSizeValue(rest[0]), offset = ModelSizeValue(rest[1]),
               length = ModelSizeValue(rest[2]);
    const auto crc = Hex8(rest[3]);
    // At most one part per byte of the file.
    if (!k || !n || !offset || !length || !crc || *k < 1 || *k > *n || *n > Size || *length < 1 ||
        uint64_t(*offset) + *length > Size)
        return std::nullopt;
    return THexquillHeader::TPart{*k, *n, *offset, *length, *crc};
}

uint32_t Crc(const std::string& Bytes)
{
    return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(Bytes.data()), uInt(Bytes.size())));
}

// What the header's text between "<" and ">" says: a record whose check holds, a record without
// a check, or nothing (damaged, or a check that fails).
enum class TFields { Damaged, Plain, Checked };
TFields Fields(const std::string& Inner, THexquillHeader& H)
{
    std::vector<std::string> f = Split(Inner, '|');
    bool checked = false;
    // "CHECK:" and eight digits as the last field: the CRC-32 of all before its "|".
    if (f.size() >= 2 && f.back().compare(0, 6, "CHECK:") == 0) {
        const auto check = Hex8(f.back().substr(6));
        if (!check || Crc(Inner.substr(0, Inner.size() - f.back().size() - 1)) != *check)
            return TFields::Damaged;
        checked = true;
        f.pop_back();
    }
    if (f.size() < 3 || f.size() > 5)
        return TFields::Damaged;
    H = THexquillHeader{};
    H.FileName = Field(f[0]);
    H.Description = Field(f[1]);
    const auto size = ModelSizeValue(f[2]);
    if (!size)
        return TFields::Damaged;
    H.Size = *size;
    size_t next = 3;
    if (next < f.size() && f[next].compare(0, 5, "PART:") != 0) {
        const std::string& c = f[next++];
        if (c.size() != 14 || c.compare(0, 6, "CRC32:") != 0 || !Hex8(c.substr(6)))
            return TFields::Damaged;
        H.Crc32 = Hex8(c.substr(6));
    }
    if (next < f.size()) {
        H.Part = PartField(f[next++], H.Size);
        if (!H.Part)
            return TFields::Damaged;
    }
    if (next < f.size())
        return TFields::Damaged;
    H.Checked = checked;
    return checked ? TFields::Checked : TFields::Plain;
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

namespace {

// What a piece of a line (from Begin to its line's end) starts: a header, a damaged one, or neither.
enum class TStart { None, Header, Damaged };
TStart StartOf(const TChars& T, size_t Begin, size_t End)
{
    const size_t run = BinaryRun(T, Begin, End);
    std::string b; // the run's first digits are all the judging needs
    for (size_t k = Begin; k < Begin + std::min<size_t>(run, 64); ++k)
        b += char(T[k]);
    if (run >= 8 && b.compare(0, 8, Open) == 0)
        return TStart::Header;
    if ((run >= 39 && OneDigitOff(b, run)) || OneCharacterOff(T, Begin, End) || ShiftedStart(T, Begin, End))
        return TStart::Damaged;
    return TStart::None;
}

// A place in the text: a line and a character of it.
struct TAt {
    size_t Line, Pos;
};

// The longest header text between "<" and ">", and the most digits of a header's run looked at:
// the longest header, its ">" and one digit more (a digit added to it).
constexpr size_t LongestInner = 4096;
constexpr size_t LongestRun = 8 * (LongestInner + 2) + 1;

// The run of 0/1 digits a header is read from, each with its place: from At on, across line ends
// where a line's digits reach its end and the next line's content begins with a digit.
std::vector<TAt> DigitRun(const TChars& t, const std::vector<TLine>& lines, TAt At)
{
    std::vector<TAt> run;
    size_t li = At.Line, pos = At.Pos;
    while (run.size() < LongestRun) {
        if (pos == lines[li].End) {
            if (++li == lines.size() || lines[li].Blank() || !Binary(t[lines[li].Begin]))
                break;
            pos = lines[li].Begin;
            continue;
        }
        if (!Binary(t[pos]))
            break;
        run.push_back({li, pos++});
    }
    return run;
}

// One digit of a run changed, lost (put back) or added (taken out).
struct TEdit {
    enum TKind { None, Flip, Drop, Insert } Kind = None;
    size_t At = 0;
    char Digit = '0'; // the digit put back
};

// Digit K of the run D with the edit made; 0 past its end.
char DigitOf(const std::string& D, const TEdit& E, size_t K)
{
    size_t from = K;
    if (E.Kind == TEdit::Insert && K >= E.At) {
        if (K == E.At)
            return E.Digit;
        from = K - 1;
    } else if (E.Kind == TEdit::Drop && K >= E.At) {
        from = K + 1;
    }
    if (from >= D.size())
        return 0;
    if (E.Kind == TEdit::Flip && from == E.At)
        return D[from] == '0' ? '1' : '0';
    return D[from];
}

// Byte J of the edited run; -1 when its digits run out.
int ByteOf(const std::string& D, const TEdit& E, size_t J)
{
    int b = 0;
    for (size_t k = 8 * J; k < 8 * J + 8; ++k) {
        const char d = DigitOf(D, E, k);
        if (!d)
            return -1;
        b = b << 1 | (d - '0');
    }
    return b;
}

struct THeaderRead {
    TFields Kind = TFields::Damaged;
    THexquillHeader Header;
    size_t Digits = 0; // the digits of the run the header took
};

// The header the edited run begins with: "<", its text, and the first ">" (Close, a byte index).
THeaderRead HeaderOfRun(const std::string& D, const TEdit& E, size_t Close)
{
    THeaderRead r;
    if (Close == 0 || Close > LongestInner + 1 || ByteOf(D, E, 0) != '<')
        return r;
    std::string inner;
    for (size_t j = 1; j < Close; ++j)
        inner += char(ByteOf(D, E, j));
    r.Kind = Fields(inner, r.Header);
    const int shift = E.Kind == TEdit::Drop ? 1 : E.Kind == TEdit::Insert ? -1 : 0;
    r.Digits = size_t(int64_t(8 * (Close + 1)) + shift);
    return r;
}

// A header from a run of digits. As written, when its check holds; else every single edit of the
// run (a digit changed, lost or added) that gives a header whose check holds, when all of them
// give the same one; else the header as written when it reads without a check; else nothing.
std::optional<THeaderRead> HeaderFromRun(const std::string& D, bool& Repaired)
{
    Repaired = false;
    // Where the first ">" is for an edit is found by brute force over the bytes, but the bytes
    // after the edited one are the run's own shifted by the edit: one table per shift says where
    // the next ">" among them is.
    const auto nextClose = [&](int Shift) {
        std::vector<size_t> next;
        for (size_t j = 0;; ++j) {
            const int64_t from = int64_t(8 * j) + Shift;
            if (from < 0) {
                next.push_back(SIZE_MAX);
                continue;
            }
            if (size_t(from) + 8 > D.size())
                break;
            int b = 0;
            for (size_t k = size_t(from); k < size_t(from) + 8; ++k)
                b = b << 1 | (D[k] - '0');
            next.push_back(b == '>' ? j : SIZE_MAX);
        }
        next.push_back(SIZE_MAX);
        for (size_t j = next.size() - 1; j-- > 0;)
            if (next[j] == SIZE_MAX)
                next[j] = next[j + 1];
        return next;
    };
    const std::vector<size_t> close0 = nextClose(0), closeDrop = nextClose(1), closeInsert = nextClose(-1);
    const THeaderRead asWritten = HeaderOfRun(D, TEdit{}, close0[0]);
    if (asWritten.Kind == TFields::Checked)
        return asWritten;
    std::optional<THeaderRead> mend;
    bool several = false;
    const auto consider = [&](const TEdit& E) {
        const size_t edited = E.At / 8;
        const int b = ByteOf(D, E, edited);
        if (b < 0)
            return;
        // A ">" before the edited byte: the header is the one as written, which did not hold.
        if (close0[0] < edited)
            return;
        const std::vector<size_t>& after = E.Kind == TEdit::Drop ? closeDrop : E.Kind == TEdit::Insert ? closeInsert : close0;
        const size_t close = b == '>' ? edited : edited + 1 < after.size() ? after[edited + 1] : SIZE_MAX;
        if (close == SIZE_MAX || close > LongestInner + 1)
            return;
        // A check field ends a header that may hold: looked at before the header is built.
        static const std::string label = "|CHECK:";
        if (close < 1 + 3 + 15)
            return;
        for (size_t k = 0; k < label.size(); ++k)
            if (ByteOf(D, E, close - 15 + k) != label[k])
                return;
        const THeaderRead r = HeaderOfRun(D, E, close);
        if (r.Kind != TFields::Checked)
            return;
        if (!mend) {
            mend = r;
        } else if (!(mend->Header == r.Header)) {
            several = true;
        } else if (mend->Digits != D.size() && (r.Digits == D.size() || r.Digits < mend->Digits)) {
            // One header, mended at its very end in two ways: the one that ends where the run ends
            // (the header's own line), else the shorter.
            mend->Digits = r.Digits;
        }
    };
    for (size_t i = 0; i <= D.size() && !several; ++i) {
        if (i < D.size()) {
            consider(TEdit{TEdit::Flip, i});
            consider(TEdit{TEdit::Drop, i});
        }
        consider(TEdit{TEdit::Insert, i, '0'});
        consider(TEdit{TEdit::Insert, i, '1'});
    }
    if (mend && !several) {
        Repaired = true;
        return mend;
    }
    if (asWritten.Kind == TFields::Plain)
        return asWritten;
    return std::nullopt;
}

// Reads the header whose run of digits begins at At; At then stands behind its last digit.
// Nullopt when damaged.
std::optional<THexquillHeader> HeaderAt(const TChars& t, const std::vector<TLine>& lines, TAt& At, bool& Repaired)
{
    const std::vector<TAt> run = DigitRun(t, lines, At);
    std::string digits;
    for (const TAt& d : run)
        digits += char(t[d.Pos]);
    const std::optional<THeaderRead> read = HeaderFromRun(digits, Repaired);
    if (!read)
        return std::nullopt;
    const TAt last = run[read->Digits - 1];
    At = {last.Line, last.Pos + 1};
    return read->Header;
}

// The data from At on, for a text with Header (or without one). With Parts, once the count is
// reached a header's start ends them too, and Next says where it is.
TModelResult DataAt(const TChars& t, const std::vector<TLine>& lines, TAt At, std::optional<THexquillHeader> Header,
                    bool Parts, std::optional<TAt>& Next)
{
    TModelResult r;
    r.Header = Header;
    size_t li = At.Line, pos = At.Pos;
    const size_t firstDataLine = li;
    std::string bytes;
    int half = -1;
    size_t halfLine = 0;
    bool more = false;
    // A part holds its own bytes and checksum; the whole file's are the set's to check.
    const auto count = [&]() -> uint64_t { return r.Header->Part ? r.Header->Part->Length : r.Header->Size; };
    // Where pairs would go on past the count: the first piece that is prose or a header's start.
    const auto stopAfter = [&](size_t From) -> std::optional<TAt> {
        for (size_t k = From; k < lines.size(); ++k)
            if (!lines[k].Blank() && (Prose(t, lines[k].Begin, lines[k].End) || StartOf(t, lines[k].Begin, lines[k].End) != TStart::None))
                return TAt{k, lines[k].Begin};
        return std::nullopt;
    };
    for (;;) {
        if (r.Header && bytes.size() == count() && half < 0) {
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
                if (Parts && StartOf(t, from, lines[k].End) != TStart::None) {
                    Next = TAt{k, from};
                    break;
                }
                more = !Prose(t, from, lines[k].End);
                if (Parts)
                    Next = more ? stopAfter(k + 1) : TAt{k, from};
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
            // The rest of its line is passed over; the next part is looked for after it.
            if (Parts && li + 1 < lines.size())
                Next = TAt{li + 1, lines[li + 1].Begin};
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
    if (!more && half >= 0 && !(r.Header && bytes.size() < count())) {
        TModelResult bad = Refuse(TModelVerdict::BadPair, int64_t(halfLine + 1), r.Header);
        AppendUtf8(bad.Pair, t[size_t(half)]);
        return bad;
    }
    if (r.Header) {
        if (more)
            return Refuse(TModelVerdict::MoreBytes, 0, r.Header);
        if (bytes.size() < count())
            return Refuse(TModelVerdict::FewerBytes, 0, r.Header);
        const std::optional<uint32_t> recorded = r.Header->Part ? r.Header->Part->Crc32 : r.Header->Crc32;
        if (recorded) {
            const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                    uInt(bytes.size()));
            if (uint32_t(crc) != *recorded)
                return Refuse(TModelVerdict::ChecksumMismatch, 0, r.Header);
        }
    }
    r.Verdict = TModelVerdict::Restored;
    r.Bytes = std::move(bytes);
    return r;
}

// One file's texts as they come: a whole text is a file in one part. The first fault, else what
// was seen of each part.
struct TModelSet {
    THexquillHeader Whole; // without its part
    THexquillHeader First; // the first header, as read
    bool InParts = false;
    uint32_t Count = 1;
    std::map<uint32_t, std::pair<uint32_t, std::string>> Parts; // by number: offset and bytes
    std::optional<TModelResult> Fault;

    // Parts are one file's when their headers record the same of it: name, description, size,
    // checksum (or none) and count. A whole text is not a part.
    bool Holds(const THexquillHeader& H) const
    {
        return H.FileName == Whole.FileName && H.Description == Whole.Description && H.Size == Whole.Size &&
               H.Crc32 == Whole.Crc32 && H.Part.has_value() == InParts && (!InParts || H.Part->Count == Count);
    }
};

// The first header's start: prose before it passed over; nullopt when the text has none.
std::optional<TAt> FirstHeader(const TChars& t, const std::vector<TLine>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Blank())
            continue;
        // A start one edit away from a header's is one only when its check mends it.
        if (StartOf(t, lines[i].Begin, lines[i].End) != TStart::None)
            return TAt{i, lines[i].Begin};
        if (!Prose(t, lines[i].Begin, lines[i].End))
            break;
    }
    return std::nullopt;
}

// Every header of a text from At on, each with its bytes, into Sets. Nullopt, or the refusal of
// the whole read (a damaged header among them).
// A damaged header that is the input's first stops the read before anything, and names no line.
std::optional<TModelResult> JoinText(const TChars& t, const std::vector<TLine>& lines, TAt At, bool First,
                                     std::vector<TModelSet>& Sets, std::vector<int64_t>& Repaired)
{
    for (std::optional<TAt> at = At; at; First = false) {
        const int64_t headerLine = int64_t(at->Line + 1);
        bool repaired = false;
        const std::optional<THexquillHeader> h = HeaderAt(t, lines, *at, repaired);
        if (!h) {
            // What was read before it is what it stops: the first file, and how many had come.
            TModelResult damaged = Refuse(TModelVerdict::DamagedHeader, First ? 0 : headerLine);
            if (!Sets.empty())
                damaged.Header = Sets.front().First;
            damaged.Files = Sets.size();
            return damaged;
        }
        if (repaired)
            Repaired.push_back(headerLine);
        std::optional<TAt> next;
        const TModelResult part = DataAt(t, lines, *at, h, true, next);
        const THexquillHeader::TPart p = h->Part.value_or(THexquillHeader::TPart{1, 1, 0, h->Size, h->Crc32.value_or(0)});
        auto set = std::find_if(Sets.begin(), Sets.end(), [&](const TModelSet& S) { return S.Holds(*h); });
        if (set == Sets.end()) {
            TModelSet s;
            s.Whole = *h;
            s.Whole.Part.reset();
            s.First = *h;
            s.InParts = h->Part.has_value();
            s.Count = p.Count;
            Sets.push_back(std::move(s));
            set = Sets.end() - 1;
        }
        const auto seen = set->Parts.find(p.Index);
        if (part.Verdict != TModelVerdict::Restored) {
            if (!set->Fault) {
                // A whole text's fault is its own; a part's says which part.
                TModelResult damaged = part;
                if (set->InParts) {
                    damaged = Refuse(TModelVerdict::PartDamaged,
                                     part.Verdict == TModelVerdict::BadPair ? part.Line : headerLine);
                    damaged.Damage = part.Verdict;
                    damaged.Part = p.Index;
                }
                set->Fault = damaged;
            }
            // A whole text with more pairs than its header records may run on for gigabytes:
            // nothing after it is read.
            if (!set->InParts && part.Verdict == TModelVerdict::MoreBytes)
                return std::nullopt;
        } else if (seen == set->Parts.end()) {
            set->Parts.emplace(p.Index, std::make_pair(p.Offset, part.Bytes));
        } else if (seen->second.first != p.Offset || seen->second.second != part.Bytes) {
            if (!set->Fault) {
                TModelResult differ = Refuse(TModelVerdict::PartsDiffer, headerLine);
                differ.Part = p.Index;
                set->Fault = differ;
            }
        }
        // The next header: whatever is not one is passed over.
        at.reset();
        for (std::optional<TAt> from = next; from && !at;) {
            const TLine& l = lines[from->Line];
            if (StartOf(t, from->Pos, l.End) != TStart::None)
                at = from;
            else if (from->Line + 1 < lines.size())
                from = TAt{from->Line + 1, lines[from->Line + 1].Begin};
            else
                from.reset();
            // Blank lines and pieces of layout are nothing to judge.
            while (from && !at && from->Pos == lines[from->Line].End && from->Line + 1 < lines.size())
                from = TAt{from->Line + 1, lines[from->Line + 1].Begin};
            if (from && !at && from->Pos == lines[from->Line].End)
                from.reset();
        }
    }
    return std::nullopt;
}

// The verdict on the first file of Sets.
TModelResult Verdict(std::vector<TModelSet>& Sets, std::vector<int64_t> Repaired)
{
    if (Sets.empty())
        return Refuse(TModelVerdict::Empty);
    TModelSet& set = Sets.front();
    TModelResult r;
    if (set.Fault)
        r = *set.Fault;
    r.Header = set.First;
    r.Files = Sets.size();
    r.Repaired = std::move(Repaired);
    if (set.Fault)
        return r;
    r.Missing = set.Count - uint32_t(set.Parts.size());
    if (r.Missing) {
        r.Verdict = TModelVerdict::PartsMissing;
        return r;
    }
    std::string bytes;
    for (const auto& [index, p] : set.Parts) {
        if (p.first != bytes.size()) {
            r.Verdict = TModelVerdict::PartsDoNotFit;
            return r;
        }
        bytes += p.second;
    }
    if (bytes.size() != set.Whole.Size) {
        r.Verdict = TModelVerdict::PartsDoNotFit;
        return r;
    }
    if (set.Whole.Crc32 && Crc(bytes) != *set.Whole.Crc32) {
        r.Verdict = TModelVerdict::ChecksumMismatch;
        return r;
    }
    r.Verdict = TModelVerdict::Restored;
    r.Bytes = std::move(bytes);
    return r;
}

// A text without a header: its pairs are its bytes.
TModelResult Headerless(const TChars& t, const std::vector<TLine>& lines)
{
    size_t first = 0;
    while (first < lines.size() && lines[first].Blank())
        ++first;
    if (first == lines.size())
        return Refuse(TModelVerdict::Empty);
    std::optional<TAt> next;
    return DataAt(t, lines, TAt{first, lines[first].Begin}, std::nullopt, false, next);
}

} // namespace

TModelResult ModelJoin(const std::vector<std::string_view>& Texts)
{
    std::vector<TModelSet> sets;
    std::vector<int64_t> repaired;
    for (size_t i = 0; i < Texts.size(); ++i) {
        const TChars t = Decode(Texts[i]);
        const std::vector<TLine> lines = Lines(t);
        const std::optional<TAt> at = FirstHeader(t, lines);
        if (i == 0 && !at)
            return Headerless(t, lines);
        if (!at)
            continue;
        if (i > 0) {
            // Another text is read only when its first header is a part's.
            TAt probe = *at;
            bool mended = false;
            const std::optional<THexquillHeader> h = HeaderAt(t, lines, probe, mended);
            if (!h || !h->Part)
                continue;
        }
        if (std::optional<TModelResult> refused = JoinText(t, lines, *at, i == 0, sets, repaired))
            return *refused; // a damaged header stops the whole read

    }
    return Verdict(sets, std::move(repaired));
}

TModelResult ModelRead(std::string_view Text) { return ModelJoin({Text}); }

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
    case TModelVerdict::PartsMissing: return "parts missing";
    case TModelVerdict::PartDamaged: return "part damaged";
    case TModelVerdict::PartsDiffer: return "parts differ";
    case TModelVerdict::PartsDoNotFit: return "parts do not fit";
    }
    return "?";
}

uint32_t ModelRecoveryCheck(std::string_view Digits)
{
    uint64_t h = 0;
    for (const char c : Digits) {
        const uint64_t v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        h = (h * 16807 + v + 1) % 0x7FFFFFFF;
    }
    return static_cast<uint32_t>(h);
}

