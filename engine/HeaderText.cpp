#include "engine/HeaderText.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/Checksum.h"
#include "rtl/CodePage.h"

namespace {
namespace headertext {

const char* const BinRows[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                 "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
const char HexRowDigits[] = "0123456789ABCDEF";

bool IsBlank(std::string_view S)
{
    for (char c : S)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// 0-based place of Mark in Text, comparing a-z as A-Z; npos when absent.
size_t FindFolded(std::string_view Text, std::string_view Mark)
{
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (Mark.empty())
        return std::string_view::npos;
    for (size_t i = 0; i + Mark.size() <= Text.size(); ++i) {
        size_t k = 0;
        while (k < Mark.size() && fold(Text[i + k]) == fold(Mark[k]))
            ++k;
        if (k == Mark.size())
            return i;
    }
    return std::string_view::npos;
}


} // namespace headertext
} // namespace

std::string HexDigitsToBin(std::string_view Digits)
{
    std::string r;
    r.reserve(Digits.size() * 4);
    for (char c : Digits) {
        for (int row = 0; row < 16; ++row)
            if (c == headertext::HexRowDigits[row]) {
                r += headertext::BinRows[row];
                break;
            }
    }
    return r;
}

std::string BinDigitsToHex(std::string_view Digits)
{
    std::string padded((4 - Digits.size() % 4) % 4, '0');
    padded.append(Digits);
    std::string r;
    r.reserve(padded.size() / 4);
    for (size_t i = 0; i + 4 <= padded.size(); i += 4) {
        const std::string_view group(padded.data() + i, 4);
        for (int row = 0; row < 16; ++row)
            if (group == headertext::BinRows[row]) {
                r += headertext::HexRowDigits[row];
                break;
            }
    }
    return r;
}

std::string TextToBinDigits(std::string_view Text)
{
    if (headertext::IsBlank(Text))
        return {};
    std::string r;
    r.reserve(Text.size() * 8);
    for (char c : Text) {
        const auto b = static_cast<unsigned char>(c);
        const char pair[2] = {headertext::HexRowDigits[b >> 4], headertext::HexRowDigits[b & 15]};
        r += HexDigitsToBin(std::string_view(pair, 2));
    }
    return r;
}

std::string BinDigitsToText(std::string_view Digits)
{
    if (headertext::IsBlank(Digits))
        return {};
    const std::string h = BinDigitsToHex(Digits);
    std::string r;
    r.reserve(h.size() / 2 + 1);
    for (size_t i = 0; i < h.size(); i += 2) {
        // h holds only the upper-case digits BinDigitsToHex writes.
        const int lo = i + 1 < h.size() ? HexDigitValue(h[i + 1]) : 0;
        r += static_cast<char>(16 * HexDigitValue(h[i]) + lo);
    }
    return r;
}

TStringArray SplitText(std::string_view Text, std::string_view Separator)
{
    TStringArray r;
    if (Separator.empty()) {
        r.Add(Text);
        return r;
    }
    size_t from = 0;
    for (;;) {
        const size_t at = Text.find(Separator, from);
        if (at == std::string_view::npos) {
            r.Add(Text.substr(from));
            return r;
        }
        r.Add(Text.substr(from, at - from));
        from = at + Separator.size();
    }
}

std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark)
{
    // 1-based places as the string routines count them; 0 when not found.
    const size_t sa = headertext::FindFolded(Text, StartMark);
    const size_t sb = headertext::FindFolded(Text, EndMark);
    const int64_t a = sa == std::string_view::npos ? 0 : static_cast<int64_t>(sa) + 1;
    const int64_t b = sb == std::string_view::npos ? 0 : static_cast<int64_t>(sb) + 1;
    int64_t s = a + static_cast<int64_t>(StartMark.size());
    const int64_t len = b - s;
    if (len <= 0)
        return {};
    if (s < 1)
        s = 1;
    if (s > static_cast<int64_t>(Text.size()))
        return {};
    return std::string(Text.substr(static_cast<size_t>(s - 1), static_cast<size_t>(len)));
}

namespace {
namespace headertext {

// What a header field cannot hold and read back: its separator, its end, a control character.
bool BreaksAField(char C)
{
    const auto c = static_cast<unsigned char>(C);
    return C == '|' || C == '>' || c < 0x20 || c == 0x7F;
}

} // namespace headertext
} // namespace

std::string DecodeHeaderBytes(std::string_view S)
{
    if (IsValidUtf8(S))
        return std::string(S);
    if (LooksLikeGbk(S)) {
        std::string u = GbkToUtf8(S);
        if (!u.empty())
            return u;
    }
    return Windows1252ToUtf8(S);
}

std::string HeaderField(std::string_view S)
{
    return Utf8Truncate(DecodeHeaderBytes(S), HeaderFieldMaxBytes);
}

TStoredName StoredFileName(std::string_view FileName)
{
    TStoredName r;
    r.Recoded = !IsValidUtf8(FileName);
    std::string name = DecodeHeaderBytes(FileName);
    // The restore splits the header at "|", ends it at the first ">" and takes the name after the
    // last "/" or "\"; it refuses control characters.
    for (char& c : name)
        if (c == '\\' || headertext::BreaksAField(c)) {
            c = '_';
            r.Replaced = true;
        }
    if (name.size() > HeaderFieldMaxBytes) {
        r.Shortened = true;
        // The extension tells what the file is: keep it and cut the stem.
        constexpr size_t MaxExtension = 16;
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= MaxExtension) {
            const std::string ext = name.substr(dot);
            name = Utf8Truncate(std::string_view(name).substr(0, dot), HeaderFieldMaxBytes - ext.size()) + ext;
        } else {
            name = Utf8Truncate(name, HeaderFieldMaxBytes);
        }
    }
    r.Name = std::move(name);
    return r;
}

bool DescriptionReadsBack(std::string_view Description)
{
    for (char c : Description)
        if (headertext::BreaksAField(c))
            return false;
    return true;
}

namespace {
namespace headertext {

size_t BinaryRun(std::string_view S, size_t Max) noexcept
{
    size_t n = 0;
    while (n < S.size() && n < Max && (S[n] == '0' || S[n] == '1'))
        ++n;
    return n;
}

// The first characters of a line, each 0/1 digit as itself and anything else as "x", up to the
// line's end.
std::string DigitShape(std::string_view Content, size_t Count)
{
    std::string shape;
    for (size_t i = 0; i < Content.size() && shape.size() < Count;) {
        const char c = Content[i];
        if (c == '\r' || c == '\n')
            break;
        shape += c == '0' || c == '1' ? c : 'x';
        i += std::min(Utf8CharLength(static_cast<unsigned char>(c)), Content.size() - i);
    }
    return shape;
}

// One edit away from a header's start: a character changed, added or lost in the first character
// of "<", or the digits of "<" one to seven places in; after the edit, ShortestHeaderDigits 0/1
// digits.
bool OneEditOff(const std::string& Shape)
{
    const std::string open(HeaderOpenDigits);
    const auto startsHeader = [&](const std::string& S) {
        return S.size() >= ShortestHeaderDigits && S.starts_with(open) &&
               S.find('x') >= ShortestHeaderDigits;
    };
    for (size_t at = 1; at <= 7 && at < Shape.size(); ++at)
        if (startsHeader(Shape.substr(at)))
            return true;
    for (size_t i = 0; i <= open.size() && i < Shape.size(); ++i) {
        std::string changed = Shape, added = Shape, lost = Shape;
        if (i < open.size()) {
            changed[i] = open[i];
            lost.insert(i, 1, open[i]);
        }
        added.erase(i, 1);
        if ((i < open.size() && (startsHeader(changed) || startsHeader(lost))) || startsHeader(added))
            return true;
    }
    return false;
}

void PutPairDigits(const uint8_t* Bytes, size_t Count, char* Out) noexcept
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < Count; ++i) {
        Out[2 * i] = digits[Bytes[i] >> 4];
        Out[2 * i + 1] = digits[Bytes[i] & 15];
    }
}

bool PlainDecimal(std::string_view S, uint32_t& Value) noexcept
{
    // Leading zeros say nothing of the value.
    while (S.size() > 1 && S[0] == '0')
        S.remove_prefix(1);
    if (S.empty() || S.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : S) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX)
        return false;
    Value = static_cast<uint32_t>(v);
    return true;
}

// Eight upper-case hexadecimal digits, as a checksum is written.
bool UpperHex(std::string_view S, uint32_t& Value) noexcept
{
    if (S.size() != 8)
        return false;
    uint32_t v = 0;
    for (char c : S) {
        const int d = HexDigitValue(c);
        if (d < 0 || (c >= 'a' && c <= 'f')) // written in upper case only
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    Value = v;
    return true;
}

// "PART:k/n,offset,length,XXXXXXXX", every separator where it belongs.
bool PartField(std::string_view S, THexquillHeader::TPart& Part) noexcept
{
    if (!S.starts_with("PART:"))
        return false;
    S.remove_prefix(5);
    const auto take = [&S](char Until, uint32_t& Value) {
        const size_t at = S.find(Until);
        if (at == std::string_view::npos || !PlainDecimal(S.substr(0, at), Value))
            return false;
        S.remove_prefix(at + 1);
        return true;
    };
    return take('/', Part.Index) && take(',', Part.Count) && take(',', Part.Offset) && take(',', Part.Length) &&
           UpperHex(S, Part.Crc32);
}

} // namespace headertext
} // namespace

THeaderStart HeaderStartOf(std::string_view Content)
{
    if (Content.starts_with(HeaderOpenDigits))
        return THeaderStart::Header;
    return headertext::OneEditOff(headertext::DigitShape(Content, ShortestHeaderDigits + 8)) ? THeaderStart::Damaged
                                                                                             : THeaderStart::None;
}

bool LooksLikeHeaderLine(std::string_view Content) noexcept
{
    return Content.starts_with(HeaderOpenDigits) &&
           headertext::BinaryRun(Content, ShortestHeaderDigits) >= ShortestHeaderDigits;
}

THeaderStart HeaderStartOfBytes(const uint8_t* Bytes, size_t Count)
{
    char digits[ShortestHeaderDigits + 8];
    const size_t n = std::min(Count, sizeof digits / 2);
    headertext::PutPairDigits(Bytes, n, digits);
    return HeaderStartOf(std::string_view(digits, 2 * n));
}

bool LooksLikeHeaderLineBytes(const uint8_t* Bytes, size_t Count) noexcept
{
    char digits[ShortestHeaderDigits];
    const size_t n = std::min(Count, ShortestHeaderDigits / 2);
    headertext::PutPairDigits(Bytes, n, digits);
    return LooksLikeHeaderLine(std::string_view(digits, 2 * n));
}

namespace {
namespace headertext {

constexpr std::string_view CheckLabel = "|CHECK:";
constexpr size_t CheckFieldChars = 7 + 8;

// The fields before the check, the check field taken off; the check's verdict in Held.
std::string_view WithoutCheck(std::string_view Text, bool& Present, bool& Held)
{
    Present = Held = false;
    // Only the last field is the check: a description may begin with its label.
    const size_t at = Text.rfind('|');
    if (at == std::string_view::npos || Text.substr(at, CheckLabel.size()) != CheckLabel)
        return Text;
    uint32_t check = 0;
    // Anything after it, or a field that is not exactly the label and eight digits, is damage.
    if (Text.size() - at != CheckFieldChars || !UpperHex(Text.substr(at + CheckLabel.size()), check))
        throw EHeaderDamaged("'" + DecodeHeaderBytes(Text.substr(at + 1)) + "' is not a valid check");
    Present = true;
    const std::string_view fields = Text.substr(0, at);
    Held = Crc32Of(fields.data(), fields.size()) == check;
    return fields;
}

} // namespace headertext
} // namespace

void ParseHeaderText(std::string_view Text, THexquillHeader& Header)
{
    bool checked = false, held = false;
    Text = headertext::WithoutCheck(Text, checked, held);
    Header.Checked = false;
    const TStringArray parts = SplitText(Text, "|");
    if (parts.size() > 5)
        throw EHeaderDamaged();
    // A check that fails says no field can be trusted: none is set from it.
    if (checked && !held)
        throw EHeaderCheckFailed();
    // Fields are set in order, up to the first that fails.
    Header.FileName = HeaderField(parts[0]);
    if (parts.size() < 2)
        throw EHeaderDamaged();
    Header.Description = HeaderField(parts[1]);
    if (parts.size() < 3)
        throw EHeaderDamaged();
    uint32_t size = 0;
    if (!headertext::PlainDecimal(parts[2], size))
        throw EHeaderDamaged(InvalidIntegerMessage(DecodeHeaderBytes(parts[2])));
    Header.Size = size;
    Header.Crc32.reset();
    Header.Part.reset();
    size_t next = 3;
    if (next < parts.size() && !parts[next].starts_with("PART:")) {
        // Exactly as written: a label that lost a letter would otherwise turn the check off.
        const std::string_view field = parts[next++];
        uint32_t crc = 0;
        if (!(field.size() == 14 && field.starts_with("CRC32:") && headertext::UpperHex(field.substr(6), crc)))
            throw EHeaderDamaged("'" + DecodeHeaderBytes(field) + "' is not a valid checksum");
        Header.Crc32 = crc;
    }
    if (next < parts.size()) {
        const std::string_view field = parts[next++];
        THexquillHeader::TPart part;
        // At most one part per byte: a count nothing could hold would only cost memory.
        if (!headertext::PartField(field, part) || part.Index < 1 || part.Index > part.Count || part.Length == 0 ||
            part.Count > Header.Size || uint64_t{part.Offset} + part.Length > Header.Size)
            throw EHeaderDamaged("'" + DecodeHeaderBytes(field) + "' is not a valid part");
        Header.Part = part;
    }
    if (next < parts.size())
        throw EHeaderDamaged();
    Header.Checked = checked;
}

std::string HeaderTextOf(const THexquillHeader& Header)
{
    std::string text = Header.FileName + "|" + Header.Description + "|" + std::to_string(Header.Size);
    if (Header.Crc32) {
        char field[16];
        std::snprintf(field, sizeof field, "|CRC32:%08X", static_cast<unsigned>(*Header.Crc32));
        text += field;
    }
    if (const auto& p = Header.Part) {
        char field[80];
        std::snprintf(field, sizeof field, "|PART:%u/%u,%u,%u,%08X", static_cast<unsigned>(p->Index),
                      static_cast<unsigned>(p->Count), static_cast<unsigned>(p->Offset), static_cast<unsigned>(p->Length),
                      static_cast<unsigned>(p->Crc32));
        text += field;
    }
    if (Header.Checked) {
        char field[24];
        std::snprintf(field, sizeof field, "|CHECK:%08X", static_cast<unsigned>(Crc32Of(text.data(), text.size())));
        text += field;
    }
    return text;
}

std::string HeaderLineOf(const THexquillHeader& Header)
{
    return TextToBinDigits("<" + HeaderTextOf(Header) + ">");
}

namespace {
namespace headertext {

// The bytes a run of digits makes from digit Shift on (Shift -1: a digit 0 put in front); -1 where
// fewer than eight digits are left.
std::vector<int> BytesAt(std::string_view Digits, int Shift)
{
    std::vector<int> bytes;
    for (int64_t at = Shift;; at += 8) {
        if (at + 8 > static_cast<int64_t>(Digits.size()))
            break;
        int b = 0;
        for (int64_t i = at; i < at + 8; ++i)
            b = b << 1 | (i < 0 ? 0 : Digits[static_cast<size_t>(i)] - '0');
        bytes.push_back(b);
    }
    return bytes;
}

// Where each byte from I on first is ">" (npos: nowhere).
std::vector<size_t> NextClose(const std::vector<int>& Bytes)
{
    std::vector<size_t> next(Bytes.size() + 1, std::string_view::npos);
    for (size_t i = Bytes.size(); i-- > 0;)
        next[i] = Bytes[i] == '>' ? i : next[i + 1];
    return next;
}

// The text of a header whose ">" is byte Close, a mend's byte at Edited: the bytes of Head before
// it, Mid there, those of Tail after it. Only a text that ends in a check field whose check holds
// is a mend.
bool MendHolds(const std::vector<int>& Head, size_t Edited, int Mid, const std::vector<int>& Tail, size_t Close,
               std::string& Text)
{
    const auto at = [&](size_t K) { return K < Edited ? Head[K] : K == Edited ? Mid : Tail[K]; };
    // "<", at least "||0", and the check field before the ">": looked at before anything is built.
    if (Close < 4 + CheckFieldChars || at(0) != '<')
        return false;
    for (size_t k = 0; k < CheckLabel.size(); ++k)
        if (at(Close - CheckFieldChars + k) != CheckLabel[k])
            return false;
    Text.resize(Close);
    for (size_t i = 0; i < Close; ++i)
        Text[i] = static_cast<char>(at(i));
    bool present = false, held = false;
    try {
        WithoutCheck(std::string_view(Text).substr(1), present, held);
    } catch (const EHeaderDamaged&) {
        return false;
    }
    return held;
}

} // namespace headertext
} // namespace

THeaderDigitsRead HeaderFromDigits(std::string_view Digits, THexquillHeader& Header)
{
    using namespace headertext;
    if (Digits.size() > LongestHeaderDigits)
        Digits = Digits.substr(0, LongestHeaderDigits);
    const std::vector<int> b0 = BytesAt(Digits, 0);
    const std::vector<size_t> close0 = NextClose(b0);
    THeaderDigitsRead read;
    THexquillHeader primary = Header;
    std::optional<EHeaderDamaged> fault;
    if (close0[0] != std::string_view::npos && close0[0] <= LongestHeaderChars + 1) {
        std::string text(close0[0], '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>(b0[i]);
        try {
            if (text.empty() || text[0] != '<')
                throw EHeaderDamaged();
            ParseHeaderText(std::string_view(text).substr(1), primary);
            read.Digits = 8 * (close0[0] + 1);
            // A header with its check holds. One without may still be a checked header that a
            // digit cut short (a ">" made inside it): a mend that holds is taken over it.
            if (primary.Checked) {
                Header = std::move(primary);
                return read;
            }
        } catch (const EHeaderCheckFailed&) {
            fault = EHeaderDamaged();
        } catch (const EHeaderDamaged& e) {
            fault = e;
        }
    } else {
        fault = EHeaderDamaged();
    }
    // One digit changed, lost or added: every such mend whose check holds. A mend is taken only
    // when all of them give the same header.
    const std::vector<int> b1 = BytesAt(Digits, 1), b7 = BytesAt(Digits, -1);
    const std::vector<size_t> close1 = NextClose(b1), close7 = NextClose(b7);
    std::optional<std::pair<THexquillHeader, THeaderDigitsRead>> found;
    bool several = false;
    std::string text;
    const auto consider = [&](const std::vector<int>& Tail, const std::vector<size_t>& Close, size_t Edited, int Mid,
                              int64_t Shift) {
        size_t close = Mid == '>' ? Edited : Edited + 1 < Close.size() ? Close[Edited + 1] : std::string_view::npos;
        if (Edited > 0 && close0[0] < Edited)
            close = close0[0]; // a ">" before the mend: the mend is past the header
        if (close == std::string_view::npos || close > LongestHeaderChars + 1 || Edited > close)
            return;
        if (!MendHolds(b0, Edited, Mid, Tail, close, text))
            return;
        THexquillHeader h;
        try {
            ParseHeaderText(std::string_view(text).substr(1), h);
        } catch (const EHeaderDamaged&) {
            return;
        }
        const THeaderDigitsRead r{static_cast<size_t>(static_cast<int64_t>(8 * (close + 1)) + Shift), true};
        if (!found) {
            found.emplace(std::move(h), r);
        } else if (!(found->first == h)) {
            several = true;
        } else if (found->second.Digits != r.Digits && found->second.Digits != Digits.size()) {
            // One header, mended at its very end in two ways: the one that ends where the run of
            // digits ends (the header's own line), else the shorter.
            if (r.Digits == Digits.size() || r.Digits < found->second.Digits)
                found->second.Digits = r.Digits;
        }
    };
    const size_t last = std::min(Digits.size(), LongestHeaderDigits);
    for (size_t i = 0; i <= last && !several; ++i) {
        const size_t byte = i / 8;
        const unsigned bit = 7 - static_cast<unsigned>(i % 8);
        // The digits of the mended byte: those of the run before i, then the mend, then the run on.
        const auto mended = [&](int Inserted, size_t Skip) {
            int v = 0;
            size_t from = 8 * byte;
            for (size_t k = 0; k < 8; ++k) {
                const size_t at = 8 * byte + k;
                int d;
                if (at < i) {
                    d = Digits[at] - '0';
                } else if (at == i && Inserted >= 0) {
                    d = Inserted;
                } else {
                    const size_t src = from + k - (Inserted >= 0 ? 1 : 0) + Skip;
                    if (src >= Digits.size())
                        return -1;
                    d = Digits[src] - '0';
                }
                v = v << 1 | d;
            }
            return v;
        };
        if (i < Digits.size() && byte < b0.size())
            consider(b0, close0, byte, b0[byte] ^ static_cast<int>(1u << bit), 0); // changed
        if (i < Digits.size()) {
            const int v = mended(-1, 1); // added: the digit at i taken out
            if (v >= 0)
                consider(b1, close1, byte, v, 1);
        }
        for (const int d : {0, 1}) { // lost: a digit put back at i
            const int v = mended(d, 0);
            if (v >= 0)
                consider(b7, close7, byte, v, -1);
        }
    }
    if (found && !several) {
        Header = std::move(found->first);
        return found->second;
    }
    Header = std::move(primary);
    if (!fault)
        return read;
    throw *fault;
}
