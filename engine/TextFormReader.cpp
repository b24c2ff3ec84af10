#include "engine/TextFormReader.h"

#include <algorithm>
#include <cstring>

#include "engine/HexCodec.h"
#include "engine/HexKernels.h"
#include "engine/LinePairs.h"

namespace {
namespace textformreader {

bool IsLineEnd(char C) noexcept
{
    return C == '\r' || C == '\n';
}

// The longest character a decode makes, in UTF-8 bytes: the text buffer always keeps that room.
constexpr size_t MaxCharBytes = 4;

// Bytes from P up to End that are ASCII.
size_t AsciiRun(const unsigned char* P, const unsigned char* End) noexcept
{
    const unsigned char* q = P;
    // Four words a step: the check costs next to nothing beside the read that filled the block.
    for (; End - q >= 32; q += 32) {
        uint64_t w[4];
        std::memcpy(w, q, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull)
            break;
    }
    for (; End - q >= 8; q += 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        if (w & 0x8080808080808080ull)
            break;
    }
    while (q < End && *q < 0x80)
        ++q;
    return static_cast<size_t>(q - P);
}

// C as UTF-8 at Out (room for four bytes); the count.
size_t PutUtf8(char* Out, char32_t C) noexcept
{
    auto* o = reinterpret_cast<unsigned char*>(Out);
    if (C < 0x80) {
        o[0] = static_cast<unsigned char>(C);
        return 1;
    }
    if (C < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (C >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (C & 0x3F));
        return 2;
    }
    if (C < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (C >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((C >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (C & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (C >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((C >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((C >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (C & 0x3F));
    return 4;
}

// The layout character at P (N bytes there): its length in bytes, 0 for none. Spaces, tabs and
// the spaces mail and chat programs put in: no-break, the typographic ones, the ideographic space,
// and the zero-width ones.
size_t LayoutAt(const char* P, size_t N) noexcept
{
    const auto* u = reinterpret_cast<const unsigned char*>(P);
    switch (u[0]) {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
        return 1;
    case 0xC2:
        return N >= 2 && u[1] == 0xA0 ? 2 : 0;
    case 0xE2:
        if (N < 3)
            return 0;
        if (u[1] == 0x80 && ((u[2] >= 0x80 && u[2] <= 0x8B) || u[2] == 0xAF))
            return 3;
        return u[1] == 0x81 && u[2] == 0x9F ? 3 : 0;
    case 0xE3:
        return N >= 3 && u[1] == 0x80 && u[2] == 0x80 ? 3 : 0;
    case 0xEF:
        return N >= 3 && u[1] == 0xBB && u[2] == 0xBF ? 3 : 0;
    default:
        return 0;
    }
}

int HexValue(char C) noexcept
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

// Characters of a piece of text that decide whether it is prose.
constexpr size_t ProseWindow = 4096;

} // namespace textformreader
} // namespace

using namespace textformreader;

// The ASCII fast path hands the rest of a block it read into the text over to the raw buffer.
static_assert(TTextFormReader::TextBytes <= TTextFormReader::RawBytes);

TTextFormReader::TTextFormReader(TByteSource& Source, int64_t TotalBytes)
    : FSource(Source), FTotal(TotalBytes), FRaw(std::make_unique_for_overwrite<char[]>(RawBytes)),
      FText(std::make_unique_for_overwrite<char[]>(TextBytes))
{
}

TTextFormReader::~TTextFormReader() = default;

bool TTextFormReader::ReadRaw()
{
    if (FRawEof)
        return false;
    if (FRawPos > 0) {
        std::memmove(FRaw.get(), FRaw.get() + FRawPos, FRawEnd - FRawPos);
        FRawEnd -= FRawPos;
        FRawPos = 0;
    }
    const size_t want = RawBytes - FRawEnd;
    if (want == 0)
        return false;
    const size_t n = FSource.Read(FRaw.get() + FRawEnd, want);
    FOffset += static_cast<int64_t>(n);
    FRawEnd += n;
    FRawEof = n < want;
    return n > 0;
}

size_t TTextFormReader::DecodeRaw()
{
    const auto* raw = reinterpret_cast<const unsigned char*>(FRaw.get());
    char* const text = FText.get();
    const size_t before = FEnd;
    const bool utf16 = FMark.Encoding == TTextEncoding::Utf16LE || FMark.Encoding == TTextEncoding::Utf16BE;
    const bool big = FMark.Encoding == TTextEncoding::Utf16BE;
    while (FRawPos < FRawEnd && TextBytes - FEnd >= MaxCharBytes) {
        const unsigned char* p = raw + FRawPos;
        const size_t have = FRawEnd - FRawPos;
        if (!utf16) {
            const size_t run = std::min(AsciiRun(p, raw + FRawEnd), TextBytes - MaxCharBytes - FEnd);
            if (run > 0) {
                std::memcpy(text + FEnd, p, run);
                FEnd += run;
                FRawPos += run;
                continue;
            }
            const size_t len = Utf8CharLength(*p);
            if (len > have && !FRawEof)
                break; // the rest of the character is still to come
            if (len > 1 && len <= have && IsValidUtf8(std::string_view(reinterpret_cast<const char*>(p), len))) {
                std::memcpy(text + FEnd, p, len);
                FEnd += len;
                FRawPos += len;
            } else {
                FEnd += PutUtf8(text + FEnd, Windows1252CodePoint(*p));
                ++FRawPos;
            }
            continue;
        }
        const auto unit = [&](size_t I) -> char32_t {
            return big ? char32_t(p[I] << 8 | p[I + 1]) : char32_t(p[I + 1] << 8 | p[I]);
        };
        if (have < 2) {
            if (!FRawEof)
                break;
            FEnd += PutUtf8(text + FEnd, 0xFFFD); // a dangling last byte
            ++FRawPos;
            continue;
        }
        const char32_t u = unit(0);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (have < 4 && !FRawEof)
                break; // its partner is still to come
            const char32_t lo = have >= 4 ? unit(2) : 0;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                FEnd += PutUtf8(text + FEnd, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                FRawPos += 4;
                continue;
            }
        }
        FEnd += PutUtf8(text + FEnd, u >= 0xD800 && u <= 0xDFFF ? char32_t(0xFFFD) : u);
        FRawPos += 2;
    }
    return FEnd - before;
}

bool TTextFormReader::Refill()
{
    // The text from FKeep on stays (a header read twice); the rest before FPos makes room.
    const size_t drop = FKeep == NoKeep ? FPos : std::min<size_t>(FPos, static_cast<size_t>(FKeep - FTextBase));
    if (drop > 0) {
        FTextBase += drop;
        std::memmove(FText.get(), FText.get() + drop, FEnd - drop);
        FEnd -= drop;
        FChecked = FChecked > drop ? FChecked - drop : 0;
        FPos -= drop;
    }
    // What is left unchecked (a few bytes in DecodeTo) is checked before anything is added to it.
    if (FChecked < FEnd)
        CheckText();
    // What the raw buffer still holds goes first (the start, read before the encoding was known).
    size_t made = FRawPos < FRawEnd ? DecodeRaw() : 0;
    const bool bytes = FMark.Encoding == TTextEncoding::Bytes || FMark.Encoding == TTextEncoding::Utf8;
    if (bytes && FRawPos == FRawEnd && !FRawEof && TextBytes - FEnd > RawBytes / 4) {
        // Most texts are ASCII: read straight into the text, and hand over to the decoding only
        // from the first byte that is not.
        const size_t want = TextBytes - MaxCharBytes - FEnd;
        const size_t n = FSource.Read(FText.get() + FEnd, want);
        FOffset += static_cast<int64_t>(n);
        FRawEof = n < want;
        if (FLazy) {
            // Checked where the decoding needs it (CheckText).
            FEnd += n;
            return made + n > 0;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(FText.get() + FEnd);
        const size_t ascii = AsciiRun(p, p + n);
        std::memcpy(FRaw.get(), p + ascii, n - ascii);
        FRawPos = 0;
        FRawEnd = n - ascii;
        FEnd += ascii;
        made += ascii;
        // All of it ASCII: the text is full, or the input has ended. Reading on into the raw
        // buffer now would send the next block through the decoding, and every block after it.
        if (FRawEnd == 0) {
            FChecked = FEnd;
            return made > 0;
        }
    }
    while (TextBytes - FEnd >= MaxCharBytes) {
        made += DecodeRaw();
        if (TextBytes - FEnd < MaxCharBytes)
            break;
        if (!ReadRaw()) {
            // At the end: what is left (a cut character) is decoded as it stands.
            if (FRawPos < FRawEnd)
                made += DecodeRaw();
            break;
        }
    }
    FChecked = FEnd;
    return made > 0;
}

bool TTextFormReader::More()
{
    const bool more = Refill();
    if (FChecked < FEnd)
        CheckText();
    return more;
}

bool TTextFormReader::Ahead(size_t Bytes)
{
    while (FEnd - FPos < Bytes)
        if (!More() || (FPos == 0 && TextBytes - FEnd < MaxCharBytes))
            break;
    return FEnd - FPos >= Bytes;
}

void TTextFormReader::TakeLineEnd()
{
    const char c = FText[FPos++];
    ++FLineNo;
    FAfterCr = false;
    if (c != '\r')
        return;
    Ahead(2);
    if (FPos < FEnd && FText[FPos] == '\n')
        ++FPos;
    else if (FEnd - FPos >= 2 && FText[FPos] == '\r' && FText[FPos + 1] == '\n')
        FPos += 2; // CR CR LF, as some mail gateways write a line end
}

bool TTextFormReader::SkipLine(uint64_t Until)
{
    for (;;) {
        if (FTextBase + FPos >= Until)
            return false;
        if (FPos == FEnd && !More())
            return true;
        const char* p = FText.get() + FPos;
        const char* e = static_cast<const char*>(std::memchr(p, '\n', FEnd - FPos));
        const char* r = static_cast<const char*>(std::memchr(p, '\r', FEnd - FPos));
        const char* end = !e ? r : !r ? e : std::min(e, r);
        if (!end) {
            FPos = FEnd;
            continue;
        }
        FPos = static_cast<size_t>(end - FText.get());
        TakeLineEnd();
        return true;
    }
}

void TTextFormReader::SkipQuoting()
{
    for (;;) {
        if (FEnd - FPos < 2 * MaxCharBytes)
            Ahead(2 * MaxCharBytes);
        if (FPos == FEnd)
            return;
        // Read unchecked (while decoding), a byte that is not ASCII is decoded before it is judged.
        if (static_cast<unsigned char>(FText[FPos]) >= 0x80 && FChecked < FEnd)
            CheckText();
        const size_t n = LayoutAt(FText.get() + FPos, FEnd - FPos);
        if (n)
            FPos += n;
        else if (FText[FPos] == '>')
            ++FPos;
        else
            return;
    }
}

bool TTextFormReader::RestIsLineEnd(size_t From)
{
    bool soft = false;
    for (size_t at = From;;) {
        if (FEnd - FPos < at + MaxCharBytes && !Ahead(at + MaxCharBytes) && FPos + at >= FEnd)
            return true;
        if (FPos + at >= FEnd)
            return true; // layout up to a full buffer: taken as the line's end
        const char* p = FText.get() + FPos + at;
        if (IsLineEnd(*p))
            return true;
        if (const size_t n = LayoutAt(p, FEnd - FPos - at)) {
            at += n;
        } else if (*p == '=' && !soft) {
            soft = true;
            ++at;
        } else {
            return false;
        }
    }
}

bool TTextFormReader::PieceIsProse(bool AtLineStart)
{
    bool leading = true;
    size_t chars = 0;
    for (size_t at = 0;;) {
        if (FEnd - FPos < at + MaxCharBytes)
            Ahead(at + MaxCharBytes);
        if (FPos + at >= FEnd || chars >= ProseWindow)
            return false;
        const char* p = FText.get() + FPos + at;
        if (IsLineEnd(*p))
            return false;
        if (const size_t n = LayoutAt(p, FEnd - FPos - at)) {
            at += n;
            chars += !leading;
            continue;
        }
        if (leading && AtLineStart && *p == '>') {
            ++at;
            continue;
        }
        leading = false;
        if (HexValue(*p) >= 0) {
            ++at;
            ++chars;
            continue;
        }
        return !(*p == '=' && RestIsLineEnd(at + 1));
    }
}

THeaderStart TTextFormReader::StartAt(size_t At)
{
    // A header's start is judged on its first digits, each of which may be written as up to four
    // bytes (a wide encoding decoded).
    constexpr size_t Window = 4 * (ShortestHeaderDigits + 8);
    if (FEnd - FPos < At + Window)
        Ahead(At + Window);
    if (FPos + At >= FEnd)
        return THeaderStart::None;
    return HeaderStartOf(std::string_view(FText.get() + FPos + At, std::min(FEnd - FPos - At, Window)));
}

bool TTextFormReader::HeaderAhead(bool AtLineStart)
{
    for (size_t at = 0;;) {
        if (FEnd - FPos < at + MaxCharBytes)
            Ahead(at + MaxCharBytes);
        if (FPos + at >= FEnd)
            return false;
        const char* p = FText.get() + FPos + at;
        if (const size_t n = LayoutAt(p, FEnd - FPos - at)) {
            at += n;
            continue;
        }
        if (AtLineStart && *p == '>') {
            ++at;
            continue;
        }
        return StartAt(at) != THeaderStart::None;
    }
}

void TTextFormReader::NoteFirstBadPair()
{
    // Where the pairs of this line, read as data, meet the character that is not one.
    size_t digits = 0;
    char last = 0;
    for (size_t at = 0;;) {
        Ahead(at + 2 * MaxCharBytes);
        if (FPos + at >= FEnd)
            return;
        const char* p = FText.get() + FPos + at;
        if (const size_t n = LayoutAt(p, FEnd - FPos - at)) {
            at += n;
            continue;
        }
        if (HexValue(*p) >= 0) {
            last = *p;
            ++digits;
            ++at;
            continue;
        }
        if (*p == '=' && RestIsLineEnd(at + 1)) {
            ++at;
            continue;
        }
        const std::string_view rest(p, FEnd - FPos - at);
        if (digits % 2)
            FPendingPair = std::string(1, last) + BadPairChars(rest.substr(0, std::min(Utf8CharLength(static_cast<unsigned char>(*p)), rest.size())));
        else
            FPendingPair = BadPairChars(rest);
        FPendingLine = FLineNo;
        return;
    }
}

bool TTextFormReader::LineSaysBase64()
{
    constexpr std::string_view Field = "content-transfer-encoding:", Value = "base64";
    Ahead(Field.size() + Value.size() + 16);
    const std::string_view line(FText.get() + FPos, FEnd - FPos);
    const auto startsWith = [&](size_t At, std::string_view Lower) {
        if (line.size() < At + Lower.size())
            return false;
        for (size_t i = 0; i < Lower.size(); ++i) {
            const char c = line[At + i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != Lower[i])
                return false;
        }
        return true;
    };
    if (!startsWith(0, Field))
        return false;
    size_t at = Field.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (!startsWith(at, Value))
        return false;
    at += Value.size();
    return at == line.size() || IsLineEnd(line[at]) || line[at] == ' ' || line[at] == '\t' || line[at] == ';';
}

size_t TTextFormReader::WalkHeaderDigits(size_t Max, std::string* Digits)
{
    size_t taken = 0;
    while (taken < Max) {
        if (FEnd - FPos < MaxCharBytes)
            Ahead(MaxCharBytes);
        if (FPos == FEnd)
            break; // the text ends inside it
        const char c = FText[FPos];
        if (c == '0' || c == '1') {
            ++FPos;
            ++taken;
            if (Digits)
                *Digits += c;
            continue;
        }
        // The line's digits end: only layout (or a soft break) may follow them, and the header
        // goes on in the next line, whose first character after its quoting is a digit.
        if (!RestIsLineEnd(0))
            break;
        SkipLine();
        SkipQuoting();
        if (FPos == FEnd || (FText[FPos] != '0' && FText[FPos] != '1'))
            break;
    }
    return taken;
}

void TTextFormReader::ReadHeader(THexquillHeader& Header)
{
    // The run of digits is read ahead and the header judged on it (a header mended may end a digit
    // earlier or later than its ">" says); then exactly its digits are taken.
    const uint64_t start = FTextBase + FPos;
    const int64_t line = FLineNo;
    const bool afterCr = FAfterCr;
    std::string digits;
    FKeep = start;
    WalkHeaderDigits(LongestHeaderDigits, &digits);
    FKeep = NoKeep;
    FPos = static_cast<size_t>(start - FTextBase);
    FLineNo = line;
    FAfterCr = afterCr;
    const THeaderDigitsRead read = HeaderFromDigits(digits, Header);
    FHeaderRepaired = read.Repaired;
    WalkHeaderDigits(read.Digits, nullptr);
    // What follows the ">" on its line is the first of the data (the line end was lost).
    if (RestIsLineEnd(0)) {
        SkipLine();
        FLineStart = true;
    } else {
        FLineStart = false;
    }
}

void TTextFormReader::StartAtFirstLine()
{
    // The byte-order mark selects the encoding.
    ReadRaw();
    FMark = SniffByteOrderMark(std::string_view(FRaw.get(), FRawEnd));
    FRawPos = FMark.Length;
}

bool TTextFormReader::ReadStart(THexquillHeader& Header, uint64_t MaxChars)
{
    StartAtFirstLine();
    // Lines of prose (a greeting, a forwarded message's banner) are passed over while a header may
    // follow; the first that is neither starts the data.
    bool content = false;
    for (;;) {
        SkipQuoting();
        if (FPos == FEnd)
            break;
        if (RestIsLineEnd(0)) {
            if (!content)
                ++FBlankLines;
            if (!SkipLine(MaxChars))
                return false;
            continue;
        }
        switch (StartAt(0)) {
        case THeaderStart::Header:
        case THeaderStart::Damaged: // only a mend by its check makes it a header
            FPendingPair.clear(); // the prose before it was a greeting
            FHeaderFound = true;
            FHeaderLineNo = FLineNo;
            ReadHeader(Header);
            return true;
        case THeaderStart::None:
            break;
        }
        if (PieceIsProse(false)) {
            if (!content)
                NoteFirstBadPair();
            FSaysBase64 = FSaysBase64 || LineSaysBase64();
            content = true;
            if (!SkipLine(MaxChars))
                return false;
            continue;
        }
        FLineStart = false;
        return true;
    }
    FEmpty = !content;
    FLineStart = true;
    return true;
}

bool TTextFormReader::NextPart(THexquillHeader& Header)
{
    for (;;) {
        SkipQuoting();
        if (FPos == FEnd)
            return false;
        switch (StartAt(0)) {
        case THeaderStart::Header:
            FHeaderLineNo = FLineNo;
            ReadHeader(Header);
            return true;
        case THeaderStart::Damaged:
            FHeaderLineNo = FLineNo;
            try {
                ReadHeader(Header); // a mend by its check
                return true;
            } catch (const EHeaderDamaged&) {
                SkipLine(); // read on past it, for a caller that goes on to the next
                FLineStart = true;
                throw;
            }
        case THeaderStart::None:
            break;
        }
        SkipLine();
        FLineStart = true;
    }
}

bool TTextFormReader::NextLine(std::string& Line)
{
    Line.clear();
    bool any = false;
    for (;;) {
        if (FPos == FEnd && !Refill())
            return any;
        if (FAfterCr) {
            FAfterCr = false;
            if (FText[FPos] == '\n') {
                ++FPos;
                continue;
            }
        }
        any = true;
        const char* p = FText.get() + FPos;
        size_t n = 0;
        const size_t left = FEnd - FPos;
        while (n < left && !IsLineEnd(p[n]))
            ++n;
        Line.append(p, n);
        FPos += n;
        if (n < left) {
            FAfterCr = p[n] == '\r';
            ++FPos;
            ++FLineNo;
            return true;
        }
    }
}

void TTextFormReader::CheckText()
{
    const size_t from = std::max(FChecked, FPos);
    const auto* text = reinterpret_cast<const unsigned char*>(FText.get());
    const size_t at = from + AsciiRun(text + from, text + FEnd);
    if (at < FEnd) {
        // Not ASCII from here on: the rest goes through the decoding, as if it had been read into
        // the raw buffer (which is empty while any text is unchecked).
        std::memcpy(FRaw.get(), FText.get() + at, FEnd - at);
        FRawPos = 0;
        FRawEnd = FEnd - at;
        FEnd = at;
        DecodeRaw();
    }
    FChecked = FEnd;
}

uint64_t TTextFormReader::DecodeTo(TOnBytes Sink, const TStreamProgress& Progress, uint64_t Limit, bool PartsFollow)
{
    if (!FPendingPair.empty())
        throw EHexPairError(FPendingPair, FPendingLine);
    constexpr size_t OutBytes = 256 * 1024;
    auto out = std::make_unique_for_overwrite<uint8_t[]>(OutBytes);
    uint8_t* const outBegin = out.get();
    uint8_t* o = outBegin;
    uint64_t count = 0;
    const auto flush = [&] {
        const auto n = static_cast<size_t>(o - outBegin);
        // A byte past the count is counted, never handed on.
        const auto give = static_cast<size_t>(std::min<uint64_t>(n, count < Limit ? Limit - count : 0));
        if (give && Sink)
            Sink(outBegin, give);
        count += n;
        o = outBegin;
    };
    const auto made = [&] { return count + static_cast<uint64_t>(o - outBegin); };
    // With a header, the bytes restored of those it records; else the text read of its size.
    const auto step = [&] {
        flush();
        if (FHeaderFound)
            StreamStep(Progress, static_cast<int64_t>(count), static_cast<int64_t>(std::max(Limit, count)));
        else
            StreamStep(Progress, Consumed(), std::max(FTotal, Consumed()));
    };
    // Blocks are read into the text unchecked: the pairs the kernel takes are ASCII, and so is a
    // line end. Only where something else stops it is the rest checked (CheckText).
    struct TLazy {
        bool& Flag;
        explicit TLazy(bool& F) : Flag(F) { Flag = true; }
        ~TLazy() { Flag = false; }
    } lazy(FLazy);
    // A character and what follows it (a line end, the pair's second character) always lie in the
    // buffer together: it is refilled while fewer than Keep bytes are left.
    constexpr size_t Keep = 2 * MaxCharBytes;
    bool more = true;
    // The digit of a pair whose second digit is still to come, and its line.
    int half = -1;
    char halfChar = 0;
    int64_t halfLine = 0;
    // With a header, once its count is reached: what follows ends the data where it is prose.
    bool reached = Limit == 0;
    bool checkPiece = reached;
    // The last line read whole, its pairs and its line end: most lines are like it.
    size_t expect = 0;
    bool expectCrLf = false;
    bool clean = false;     // this line so far: pairs from its start, nothing else
    size_t linePairs = 0;
    bool firstLine = true;  // the line the data start on
    const auto reach = [&] {
        if (!reached && made() == Limit) {
            reached = true;
            checkPiece = half < 0;
        }
    };
    for (;;) {
        // One pair past the count is enough to refuse the text: nothing after it is read.
        if (made() > Limit)
            break;
        if (FEnd - FPos < Keep && more) {
            step();
            more = Refill();
            continue;
        }
        if (FPos == FEnd)
            break;
        if (FAfterCr) {
            FAfterCr = false;
            if (FText[FPos] == '\n') {
                ++FPos;
                continue;
            }
        }
        const size_t room = OutBytes - static_cast<size_t>(o - outBegin);
        if (room == 0) {
            flush();
            continue;
        }
        // Pairs up to the count, when there is one: what comes after it is judged first.
        const size_t cap = reached ? std::min<size_t>(room, 1) : static_cast<size_t>(std::min<uint64_t>(room, Limit - made()));
        if (checkPiece) {
            if (FChecked < FEnd) {
                CheckText();
                continue;
            }
            checkPiece = false;
            if (PieceIsProse(FLineStart) || (PartsFollow && HeaderAhead(FLineStart)))
                break;
            continue;
        }
        if (FLineStart) {
            if (expect && half < 0) {
                // Every line like the last in one call, up to the first that is not.
                const char* p = FText.get() + FPos;
                const size_t lines = DecodeHexLines(p, FEnd - FPos, expect, expectCrLf, o, cap);
                if (lines > 0) {
                    if (!FHeaderFound && expect * 2 >= ShortestHeaderDigits)
                        for (size_t i = 0; i < lines; ++i)
                            if (LooksLikeHeaderLineBytes(o + i * expect, expect))
                                throw EHeaderAmongPairs(FLineNo + static_cast<int64_t>(i));
                    o += lines * expect;
                    FPos += lines * (2 * expect + (expectCrLf ? 2 : 1));
                    FLineNo += static_cast<int64_t>(lines);
                    firstLine = false;
                    reach();
                    continue;
                }
            }
            // The quoting and indentation in front of the line.
            const uint64_t before = FTextBase + FPos; // a refill moves FPos
            SkipQuoting();
            if (!FHeaderFound && !firstLine) {
                if (FChecked < FEnd)
                    CheckText();
                Ahead(ShortestHeaderDigits);
                if (LooksLikeHeaderLine(std::string_view(FText.get() + FPos, std::min(FEnd - FPos, ShortestHeaderDigits))))
                    throw EHeaderAmongPairs(FLineNo);
            }
            clean = FTextBase + FPos == before && half < 0;
            linePairs = 0;
            FLineStart = false;
            continue;
        }
        const char* p = FText.get() + FPos;
        size_t avail = FEnd - FPos;
        const int v = HexValue(*p);
        if (v >= 0) {
            if (half >= 0) {
                *o++ = static_cast<uint8_t>(half << 4 | v);
                half = -1;
                ++FPos;
                clean = false;
                reach();
                continue;
            }
            // The kernel stops at the first pair that is not two digits.
            const size_t pairs = std::min(avail / 2, cap);
            const size_t k = DecodeHexPairs(p, pairs, o);
            o += k;
            FPos += 2 * k;
            linePairs += k;
            avail -= 2 * k;
            reach();
            if (checkPiece || (k == pairs && avail >= 2))
                continue;
            if (avail > 0 && HexValue(FText[FPos]) >= 0) {
                half = HexValue(FText[FPos]);
                halfChar = FText[FPos];
                halfLine = FLineNo;
                ++FPos;
                clean = false;
            }
            continue;
        }
        if (IsLineEnd(*p)) {
            if (clean && half < 0 && linePairs > 0) {
                // A CR alone is left out: an LF after it, still to come, would belong to it.
                const bool crLf = p[0] == '\r' && avail >= 2 && p[1] == '\n';
                expect = crLf || p[0] == '\n' ? linePairs : 0;
                expectCrLf = crLf;
            } else {
                expect = 0;
            }
            FLineStart = true;
            firstLine = false;
            checkPiece = reached && half < 0;
            ++FLineNo;
            if (p[0] == '\r' && avail >= 3 && p[1] == '\r' && p[2] == '\n') {
                FPos += 3; // CR CR LF
            } else if (p[0] == '\r' && avail >= 2) {
                FPos += p[1] == '\n' ? 2 : 1; // CR LF in one step when both are here
            } else {
                FAfterCr = p[0] == '\r';
                ++FPos;
            }
            continue;
        }
        if (FChecked < FEnd) {
            CheckText();
            continue;
        }
        clean = false;
        if (const size_t n = LayoutAt(p, avail)) {
            FPos += n;
            continue;
        }
        if (*p == '=' && RestIsLineEnd(1)) {
            ++FPos;
            continue;
        }
        if (reached)
            break;
        flush();
        const std::string_view rest(p, avail);
        if (half >= 0)
            throw EHexPairError(std::string(1, halfChar) + BadPairChars(rest.substr(0, std::min(Utf8CharLength(static_cast<unsigned char>(*p)), avail))), FLineNo);
        throw EHexPairError(BadPairChars(rest), FLineNo);
    }
    step();
    if (half >= 0) {
        if (reached)
            ++count; // a digit over the count: one byte too many
        else if (!FHeaderFound)
            throw ELoneDigit(std::string(1, halfChar), halfLine);
        // else fewer bytes than the header records, which the caller says
    }
    return count;
}
