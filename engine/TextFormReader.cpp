#include "engine/TextFormReader.h"

#include <algorithm>
#include <cstring>

#include "engine/FileIo.h"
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

} // namespace textformreader
} // namespace

using namespace textformreader;

// The ASCII fast path hands the rest of a block it read into the text over to the raw buffer.
static_assert(TTextFormReader::TextBytes <= TTextFormReader::RawBytes);

TTextFormReader::TTextFormReader(int Fd, int64_t TotalBytes)
    : FFd(Fd), FTotal(TotalBytes), FRaw(std::make_unique_for_overwrite<char[]>(RawBytes)),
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
    const size_t n = FileIo::PReadFullOrRaise(FFd, FRaw.get() + FRawEnd, want, static_cast<off_t>(FOffset));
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
    if (FPos > 0) {
        std::memmove(FText.get(), FText.get() + FPos, FEnd - FPos);
        FEnd -= FPos;
        FChecked = FChecked > FPos ? FChecked - FPos : 0;
        FPos = 0;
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
        const size_t n = FileIo::PReadFullOrRaise(FFd, FText.get() + FEnd, want, static_cast<off_t>(FOffset));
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

void TTextFormReader::Reposition(int64_t RawOffset)
{
    FOffset = RawOffset;
    FRawPos = FRawEnd = 0;
    FRawEof = false;
    FPos = FEnd = FChecked = 0;
    FAfterCr = false;
}

void TTextFormReader::SkipLine()
{
    for (;;) {
        if (FPos == FEnd && !Refill())
            return;
        const char* p = FText.get() + FPos;
        const char* e = static_cast<const char*>(std::memchr(p, '\n', FEnd - FPos));
        const char* r = static_cast<const char*>(std::memchr(p, '\r', FEnd - FPos));
        const char* end = !e ? r : !r ? e : std::min(e, r);
        if (!end) {
            FPos = FEnd;
            continue;
        }
        FPos = static_cast<size_t>(end - FText.get()) + 1;
        FAfterCr = *end == '\r';
        ++FLineNo;
        return;
    }
}

bool TTextFormReader::ReadStart(THexquillHeader& Header, uint64_t MaxChars)
{
    ReadRaw();
    FMark = SniffByteOrderMark(std::string_view(FRaw.get(), FRawEnd));
    FRawPos = FMark.Length;
    const int64_t unit = FMark.Encoding == TTextEncoding::Utf16LE || FMark.Encoding == TTextEncoding::Utf16BE ? 2 : 1;
    // Blank lines: line ends only, each one a character of the same width in the raw input.
    int64_t endChars = 0;
    for (;;) {
        if (FPos == FEnd && !Refill()) {
            FEmpty = true;
            return true;
        }
        const char c = FText[FPos];
        if (!IsLineEnd(c))
            break;
        if (static_cast<uint64_t>(endChars) >= MaxChars)
            return false;
        ++FPos;
        ++endChars;
        if (c == '\n' && FAfterCr) {
            FAfterCr = false;
            continue;
        }
        FAfterCr = c == '\r';
        ++FBlankLines;
    }
    FAfterCr = false;
    FLineNo = FBlankLines + 1;
    const int64_t lineStart = static_cast<int64_t>(FMark.Length) + endChars * unit;
    // The first line, judged as it is read: it may be longer than the buffer, and is then read again.
    THeaderLineScan scan;
    size_t scanned = 0; // characters of it from FPos already scanned
    bool dropped = false;
    for (;;) {
        const char* p = FText.get() + FPos + scanned;
        const size_t left = FEnd - FPos - scanned;
        size_t n = 0;
        while (n < left && !IsLineEnd(p[n]))
            ++n;
        scan.Add(std::string_view(p, n));
        scanned += n;
        if (n < left)
            break;
        if (static_cast<uint64_t>(endChars) + scan.Length() > MaxChars)
            return false;
        if (FPos == 0 && TextBytes - FEnd < MaxCharBytes) {
            dropped = true;
            FPos = FEnd;
            scanned = 0;
        }
        if (!Refill())
            break;
    }
    std::string detail;
    const TFirstLineKind kind = JudgeFirstLine(scan, Header, detail);
    if (kind == TFirstLineKind::Damaged)
        throw EHeaderDamaged(detail);
    if (dropped)
        Reposition(lineStart);
    if (kind == TFirstLineKind::Header) {
        FHeaderFound = true;
        SkipLine();
    }
    return true;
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

uint64_t TTextFormReader::DecodeTo(TOnBytes Sink, const TStreamProgress& Progress)
{
    constexpr size_t OutBytes = 256 * 1024;
    auto out = std::make_unique_for_overwrite<uint8_t[]>(OutBytes);
    uint8_t* const outBegin = out.get();
    uint8_t* o = outBegin;
    uint64_t count = 0;
    const auto flush = [&] {
        const auto n = static_cast<size_t>(o - outBegin);
        if (n && Sink)
            Sink(outBegin, n);
        count += n;
        o = outBegin;
    };
    const auto step = [&] {
        flush();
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
    bool lineStart = true;
    // The last line read whole, its pairs and its line end: most lines are like it.
    size_t expect = 0;
    bool expectCrLf = false;
    for (;;) {
        if (FEnd - FPos < Keep && more) {
            step();
            more = Refill();
            continue;
        }
        if (FPos == FEnd)
            break;
        const char* p = FText.get() + FPos;
        size_t avail = FEnd - FPos;
        if (FAfterCr) {
            FAfterCr = false;
            if (*p == '\n') {
                ++FPos;
                continue;
            }
        }
        const size_t room = OutBytes - static_cast<size_t>(o - outBegin);
        if (room == 0) {
            flush();
            continue;
        }
        if (lineStart && expect) {
            // Every line like the last in one call, up to the first that is not.
            const size_t lines = DecodeHexLines(p, avail, expect, expectCrLf, o, room);
            if (lines > 0) {
                o += lines * expect;
                FPos += lines * (2 * expect + (expectCrLf ? 2 : 1));
                FLineNo += static_cast<int64_t>(lines);
                continue;
            }
        }
        // The kernel stops at the first pair that is not two digits, which is also where a line
        // ends: one call per line, or per block of a long line.
        const size_t pairs = std::min(avail / 2, room);
        const size_t k = DecodeHexPairs(p, pairs, o);
        o += k;
        FPos += 2 * k;
        p += 2 * k;
        avail -= 2 * k;
        const bool wholeLine = lineStart;
        if (k > 0)
            lineStart = false;
        if (avail == 0 || (k == pairs && avail >= 2) || (avail < Keep && more))
            continue;
        if (IsLineEnd(p[0])) {
            if (wholeLine) {
                // A CR alone is left out: an LF after it, still to come, would belong to it.
                const bool crLf = p[0] == '\r' && avail >= 2 && p[1] == '\n';
                expect = crLf || p[0] == '\n' ? k : 0;
                expectCrLf = crLf;
            }
            lineStart = true;
            ++FLineNo;
            if (p[0] == '\r' && avail >= 2) {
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
        // p[0] begins a character at an even place: the line's last one is left over and ignored.
        const size_t len = std::min(Utf8CharLength(static_cast<unsigned char>(p[0])), avail);
        if (len >= avail || IsLineEnd(p[len])) {
            FPos += len;
            continue;
        }
        flush();
        throw EHexPairError(BadPairChars(std::string_view(p, avail)), FLineNo);
    }
    step();
    return count;
}
