#include "engine/HexStreaming.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/HexKernels.h"
#include "rtl/CodePage.h"

namespace {
namespace hexstreaming {

size_t ReadSome(int Fd, void* Buffer, size_t Count)
{
    for (;;) {
        const ssize_t n = ::read(Fd, Buffer, Count);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            throw EReadError(std::string(SReadError) + ": " + std::strerror(errno));
    }
}

// Reads until Count bytes or the end; answers the bytes read.
size_t ReadFull(int Fd, uint8_t* Buffer, size_t Count)
{
    size_t done = 0;
    while (done < Count) {
        const size_t n = ReadSome(Fd, Buffer + done, Count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void WriteAll(int Fd, const void* Buffer, size_t Count)
{
    const auto* p = static_cast<const char*>(Buffer);
    while (Count > 0) {
        const ssize_t n = ::write(Fd, p, Count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(std::string(SWriteError) + ": " + std::strerror(errno));
        }
        p += n;
        Count -= static_cast<size_t>(n);
    }
}

// After each block: the progress first, so that a handler that asks to stop is heard at once.
void Step(const TStreamProgress& Progress, int64_t Done, int64_t Max)
{
    if (Progress.OnProgress)
        Progress.OnProgress(Done, Max);
    if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
        throw EStreamCancelled();
}

std::unique_ptr<char[]> Block(size_t Bytes)
{
    return std::make_unique_for_overwrite<char[]>(Bytes);
}

bool IsLineEnd(char C) noexcept
{
    return C == '\r' || C == '\n';
}

} // namespace hexstreaming
} // namespace

using namespace hexstreaming;

uint64_t StreamTextForm(int InFd, int OutFd, std::string_view HeaderLine, int32_t LineLength, uint64_t Size,
                        const TStreamProgress& Progress, TOnBytes OnBytes)
{
    // Whole lines per block, so that a line never spans two.
    const size_t line = LineLength > 0 ? static_cast<size_t>(LineLength) : 0;
    const size_t inBlock = line ? std::max<size_t>(1, StreamBlockBytes / line) * line : StreamBlockBytes;
    const size_t outBlock = 2 * inBlock + (line ? 2 * (inBlock / line) : 0) + 8;
    auto in = Block(inBlock);
    auto out = Block(outBlock);
    if (!HeaderLine.empty()) {
        std::string h(HeaderLine);
        h += "\r\n";
        WriteAll(OutFd, h.data(), h.size());
    }
    const auto max = static_cast<int64_t>(Size);
    // One byte more than the header records is read to see that the file did not grow.
    const uint64_t limit = Size + 1;
    uint64_t total = 0;
    size_t lastLine = 0; // bytes in the last, unfinished line (one-line mode: all of them)
    for (;;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(inBlock, limit - total));
        const size_t n = want ? ReadFull(InFd, reinterpret_cast<uint8_t*>(in.get()), want) : 0;
        if (n == 0)
            break;
        const auto* src = reinterpret_cast<const uint8_t*>(in.get());
        if (OnBytes)
            OnBytes(src, n);
        total += n;
        char* d = out.get();
        if (!line) {
            EncodeHexPairs(src, n, d);
            d += 2 * n;
        } else {
            // Blocks hold whole lines, so only the last block can end inside a line.
            size_t k = 0;
            for (; k + line <= n; k += line) {
                EncodeHexPairs(src + k, line, d);
                d += 2 * line;
                d[0] = '\r';
                d[1] = '\n';
                d += 2;
            }
            lastLine = n - k;
            EncodeHexPairs(src + k, lastLine, d);
            d += 2 * lastLine;
        }
        WriteAll(OutFd, out.get(), static_cast<size_t>(d - out.get()));
        Step(Progress, static_cast<int64_t>(total), std::max<int64_t>(max, static_cast<int64_t>(total)));
        if (n < want)
            break;
    }
    if (total == 0)
        throw EReadError(SReadError);
    // The last line's end (an empty last line when the size is a multiple of the line length),
    // and the text form's final one.
    WriteAll(OutFd, "\r\n\r\n", 4);
    return total;
}

THexTextReader::THexTextReader(int Fd, int64_t TotalBytes) : FFd(Fd), FTotal(TotalBytes)
{
    FCap = StreamBlockBytes + HeaderLineMax + 16;
    FBuf = new char[FCap];
}

THexTextReader::~THexTextReader()
{
    delete[] FBuf;
}

void THexTextReader::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    Fill(3);
    const auto u = [&](size_t i) { return static_cast<unsigned char>(FBuf[FPos + i]); };
    const size_t have = FEnd - FPos;
    if (have >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        FPos += 3;
    } else if (have >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        // Everything read so far is UTF-16 still: hand it to the re-encoding.
        FUtf16 = u(0) == 0xFE ? 2 : 1;
        FRaw16.assign(FBuf + FPos + 2, have - 2);
        FPos = FEnd = 0;
        Fill(1);
    }
}

// Makes at least Want bytes available from FPos unless the input ends first; answers whether they are.
bool THexTextReader::Fill(size_t Want)
{
    while (FEnd - FPos < Want && !FEof) {
        if (FPos > 0) {
            std::memmove(FBuf, FBuf + FPos, FEnd - FPos);
            FEnd -= FPos;
            FPos = 0;
        }
        const size_t room = FCap - FEnd;
        if (!FUtf16) {
            const size_t n = ReadSome(FFd, FBuf + FEnd, room);
            FConsumed += static_cast<int64_t>(n);
            FEnd += n;
            FEof = n == 0;
            continue;
        }
        // UTF-16 becomes UTF-8 of at most 3 bytes for 2: read little enough that it fits.
        const size_t rawWant = std::max<size_t>(room / 2, 4) & ~size_t(1);
        const size_t old = FRaw16.size();
        FRaw16.resize(old + rawWant);
        const size_t n = ReadFull(FFd, reinterpret_cast<uint8_t*>(FRaw16.data() + old), rawWant);
        FRaw16.resize(old + n);
        FConsumed += static_cast<int64_t>(n);
        FEof = n < rawWant;
        size_t take = FRaw16.size() & ~size_t(1);
        if (!FEof && take >= 2) {
            // A high surrogate waits for its partner.
            const size_t i = take - 2;
            const unsigned unit =
                FUtf16 == 2 ? (static_cast<unsigned char>(FRaw16[i]) << 8 | static_cast<unsigned char>(FRaw16[i + 1]))
                            : (static_cast<unsigned char>(FRaw16[i + 1]) << 8 | static_cast<unsigned char>(FRaw16[i]));
            if (unit >= 0xD800 && unit < 0xDC00)
                take -= 2;
        }
        if (FEof)
            take = FRaw16.size();
        const std::string utf8 = Utf16ToUtf8(std::string_view(FRaw16.data(), take), FUtf16 == 2);
        FRaw16.erase(0, take);
        std::memcpy(FBuf + FEnd, utf8.data(), utf8.size());
        FEnd += utf8.size();
    }
    return FEnd - FPos >= Want;
}

bool THexTextReader::Empty()
{
    Start();
    return !Fill(1);
}

std::optional<std::string> THexTextReader::FirstLineIfHeaderCandidate()
{
    Start();
    Fill(HeaderLineMax + 2);
    const char* p = FBuf + FPos;
    const size_t have = FEnd - FPos;
    size_t e = 0;
    while (e < have && e <= HeaderLineMax && !IsLineEnd(p[e]))
        ++e;
    if (e >= have || e > HeaderLineMax)
        return std::nullopt;
    const size_t next = e + (p[e] == '\r' && e + 1 < have && p[e + 1] == '\n' ? 2 : 1);
    // A line end at the very end opens no further line: a lone line is never a header.
    if (next >= have)
        return std::nullopt;
    return std::string(p, e);
}

void THexTextReader::SkipFirstLine()
{
    Start();
    Fill(HeaderLineMax + 2);
    while (FPos < FEnd && !IsLineEnd(FBuf[FPos]))
        ++FPos;
    if (FPos < FEnd && FBuf[FPos] == '\r')
        FAfterCr = true;
    if (FPos < FEnd) {
        ++FPos;
        ++FLineNo;
    }
}

void THexTextReader::RaiseBadPair(size_t At) const
{
    // The pair's two bytes, shown as whole characters (the converter's text is UTF-8: bytes that
    // are not UTF-8 are read as Windows-1252 first).
    size_t end = At;
    while (end < FEnd && end - At < 16 && !IsLineEnd(FBuf[end]))
        ++end;
    const std::string chars = Utf8OrWindows1252(std::string_view(FBuf + At, end - At));
    size_t e = std::min<size_t>(2, chars.size());
    while (e < chars.size() && (static_cast<unsigned char>(chars[e]) & 0xC0) == 0x80)
        ++e;
    throw EHexPairError(InvalidIntegerMessage("$" + chars.substr(0, e)), FLineNo);
}

uint64_t THexTextReader::DecodeTo(int OutFd, const TStreamProgress& Progress, TOnBytes OnBytes)
{
    Start();
    auto out = Block(StreamBlockBytes);
    auto* const outBegin = reinterpret_cast<uint8_t*>(out.get());
    uint8_t* o = outBegin;
    uint64_t count = 0;
    const auto flush = [&] {
        const auto n = static_cast<size_t>(o - outBegin);
        if (OnBytes && n)
            OnBytes(outBegin, n);
        WriteAll(OutFd, outBegin, n);
        count += n;
        o = outBegin;
    };
    // A character and what follows it (a line end, a pair) always lie in the buffer together: it
    // is refilled while fewer than Keep bytes are left.
    constexpr size_t Keep = 8;
    for (;;) {
        if (FEnd - FPos < Keep && !FEof) {
            flush();
            Step(Progress, FConsumed, std::max(FTotal, FConsumed));
            Fill(FCap / 2);
            continue;
        }
        if (FPos == FEnd)
            break;
        const char* p = FBuf + FPos;
        size_t avail = FEnd - FPos;
        if (FAfterCr) {
            FAfterCr = false;
            if (*p == '\n') {
                ++FPos;
                continue;
            }
        }
        // The kernel stops at the first pair that is not two digits, which is also where a line
        // ends: one call per line, or per block of a long line.
        const size_t room = StreamBlockBytes - static_cast<size_t>(o - outBegin);
        if (room == 0) {
            flush();
            continue;
        }
        const size_t pairs = std::min(avail / 2, room);
        const size_t k = DecodeHexPairs(p, pairs, o);
        o += k;
        FPos += 2 * k;
        p += 2 * k;
        avail -= 2 * k;
        if (k == pairs && avail >= 2 && o - outBegin == static_cast<ptrdiff_t>(StreamBlockBytes))
            continue;
        if (avail == 0)
            continue;
        if (avail < Keep && !FEof)
            continue;
        if (IsLineEnd(p[0])) {
            FAfterCr = p[0] == '\r';
            ++FPos;
            ++FLineNo;
            continue;
        }
        // p[0] begins a character at an even place: the line's last one is left over and ignored.
        size_t len = 1;
        if (static_cast<unsigned char>(p[0]) >= 0x80) {
            len = std::min(Utf8CharLength(static_cast<unsigned char>(p[0])), avail);
            if (!IsValidUtf8(std::string_view(p, len)))
                len = 1;
        }
        if (len >= avail || IsLineEnd(p[len])) {
            FPos += len;
            continue;
        }
        flush();
        RaiseBadPair(FPos);
    }
    flush();
    Step(Progress, FConsumed, std::max(FTotal, FConsumed));
    return count;
}

THeaderLookalike::THeaderLookalike(uint64_t Count) : FScan(2 * Count) {}

void THeaderLookalike::Add(const uint8_t* Bytes, size_t Count) noexcept
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < Count && !Decided(); ++i) {
        FScan.Digit(digits[Bytes[i] >> 4]);
        FScan.Digit(digits[Bytes[i] & 15]);
    }
}
