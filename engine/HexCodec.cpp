#include "engine/HexCodec.h"

#include <algorithm>
#include <cstring>

namespace {
namespace hexcodec {

// "00" to "FF", two characters per byte value.
struct PairTable {
    char Pairs[256][2];
    uint8_t Nibble[256]; // value of a hexadecimal digit of either case, 0xFF for any other byte
    constexpr PairTable() : Pairs(), Nibble()
    {
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            Pairs[i][0] = digits[i >> 4];
            Pairs[i][1] = digits[i & 15];
            Nibble[i] = 0xFF;
        }
        for (int i = 0; i < 10; ++i)
            Nibble['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            Nibble['A' + i] = static_cast<uint8_t>(10 + i);
            Nibble['a' + i] = static_cast<uint8_t>(10 + i);
        }
    }
};
constexpr PairTable Table;

// Appends pairs to a string without the per-append bookkeeping of std::string; the string gets
// its true length back when the sink goes away, also when an error leaves the loop.
class PairSink {
public:
    explicit PairSink(std::string& s) : FStr(s), FLen(s.size()) {}
    ~PairSink() { FStr.resize(FLen); }
    void Reserve(size_t chars)
    {
        if (FStr.size() < chars)
            FStr.resize(chars);
    }
    void Put(uint8_t b)
    {
        if (FLen + 2 > FStr.size()) [[unlikely]]
            FStr.resize(std::max<size_t>(FStr.size() * 2, 64));
        std::memcpy(FStr.data() + FLen, Table.Pairs[b], 2);
        FLen += 2;
    }
    void Put(const uint8_t* Bytes, size_t Count)
    {
        if (FLen + 2 * Count > FStr.size())
            FStr.resize(std::max<size_t>(FStr.size() * 2, FLen + 2 * Count));
        char* d = FStr.data() + FLen;
        for (size_t i = 0; i < Count; ++i)
            std::memcpy(d + 2 * i, Table.Pairs[Bytes[i]], 2);
        FLen += 2 * Count;
    }
    // Room for Count more pairs, so that PutRoomy need not check.
    void Room(size_t Count)
    {
        if (FLen + 2 * Count > FStr.size())
            FStr.resize(std::max<size_t>(FStr.size() * 2, FLen + 2 * Count));
    }
    void PutRoomy(uint8_t b)
    {
        std::memcpy(FStr.data() + FLen, Table.Pairs[b], 2);
        FLen += 2;
    }
    std::string_view View() const { return std::string_view(FStr.data(), FLen); }
    void Clear() { FLen = 0; }

private:
    std::string& FStr;
    size_t FLen;
};

template <bool HasProgress, class S>
void StreamToHexLinesT(S& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    Text.clear();
    Stream.SetPosition(0);
    int64_t P = 0;
    uint8_t b;
    if (LineLength == 0) {
        PairSink text(Text);
        const int64_t size = Stream.Size();
        if (size > 0)
            text.Reserve(static_cast<size_t>(size) * 2);
        do {
            ++P;
            Stream.ReadBuffer(&b, 1);
            text.Put(b);
            if constexpr (HasProgress)
                OnProgress(P, Stream.Size());
        } while (Stream.Size() > P);
        return;
    }
    std::string lineBuf;
    PairSink line(lineBuf);
    if (LineLength > 0)
        line.Reserve(static_cast<size_t>(LineLength) * 2);
    int32_t n = 0;
    int64_t L = 0;
    // A full line goes out and the next begins.
    auto FinishLine = [&] {
        ++L;
        n = 0;
        if (L > INT32_MAX) [[unlikely]]
            RaiseRangeError();
        if (OnLine)
            OnLine(line.View(), static_cast<int32_t>(L));
        line.Clear();
    };
    // The remaining pairs (or an empty line) always go out at the end.
    auto LastLine = [&] {
        if (L + 1 > INT32_MAX)
            RaiseRangeError();
        if (OnLine)
            OnLine(line.View(), static_cast<int32_t>(L + 1));
    };
    if constexpr (requires(size_t c) { Stream.ReadAhead(c); }) {
        // The same steps as below, taking the bytes straight from the stream's read-ahead: the
        // loop then keeps its state in registers between the events.
        if (LineLength > 0) {
            bool more = true;
            do {
                size_t avail = 0;
                const uint8_t* src = Stream.ReadAhead(avail);
                if (avail == 0) {
                    Stream.ReadBuffer(&b, 1); // reports the end or the error
                    avail = 1;
                    src = &b;
                }
                size_t k = 0;
                if constexpr (!HasProgress) {
                    // No events to call between the bytes: a run up to the line's end at once
                    // (at least one byte, as the loop below takes).
                    while (k < avail && more) {
                        const int64_t left = Stream.Size() - P;
                        size_t run = std::min<size_t>(avail - k, static_cast<size_t>(LineLength - n));
                        run = std::min<size_t>(run, left > 1 ? static_cast<uint64_t>(left) : 1);
                        line.Put(src + k, run);
                        k += run;
                        P += static_cast<int64_t>(run);
                        n += static_cast<int32_t>(run);
                        if (n == LineLength) {
                            FinishLine();
                        }
                        more = Stream.Size() > P;
                    }
                }
                if constexpr (HasProgress) {
                    // Up to the line's end the bytes need only their pair and their event.
                    while (k < avail && more) {
                        const size_t run = std::min<size_t>(avail - k, static_cast<size_t>(LineLength - n - 1));
                        line.Room(run);
                        for (const size_t stop = k + run; k < stop && more; ++k) {
                            ++P;
                            ++n;
                            line.PutRoomy(src[k]);
                            OnProgress(P, Stream.Size());
                            more = Stream.Size() > P;
                        }
                        if (k == avail || !more)
                            break;
                        ++P;
                        ++n;
                        line.Put(src[k]);
                        if (n == LineLength) {
                            FinishLine();
                        }
                        OnProgress(P, Stream.Size());
                        more = Stream.Size() > P;
                        ++k;
                    }
                }
                for (; k < avail && more; ++k) {
                    ++P;
                    ++n;
                    line.Put(src[k]);
                    if (n == LineLength) {
                        FinishLine();
                    }
                    if constexpr (HasProgress)
                        OnProgress(P, Stream.Size());
                    more = Stream.Size() > P;
                }
                if (src != &b)
                    Stream.Skip(k);
            } while (more);
            LastLine();
            return;
        }
    }
    do {
        ++P;
        ++n;
        Stream.ReadBuffer(&b, 1);
        line.Put(b);
        if (n == LineLength) {
            FinishLine();
        }
        if constexpr (HasProgress)
            OnProgress(P, Stream.Size());
    } while (Stream.Size() > P);
    LastLine();
}

template <class S>
void StreamToHexLinesDispatch(S& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    if (OnProgress)
        StreamToHexLinesT<true>(Stream, LineLength, Text, OnLine, OnProgress);
    else
        StreamToHexLinesT<false>(Stream, LineLength, Text, OnLine, OnProgress);
}

[[noreturn]] void RaiseBadPair(std::string_view Line, size_t At, size_t LineIndex)
{
    // Show whole characters even when the pair cuts one in two.
    size_t b = At, e = At + 2;
    while (b > 0 && (static_cast<unsigned char>(Line[b]) & 0xC0) == 0x80)
        --b;
    while (e < Line.size() && (static_cast<unsigned char>(Line[e]) & 0xC0) == 0x80)
        ++e;
    std::string msg = SInvalidInteger;
    msg.replace(msg.find("%s"), 2, "$" + std::string(Line.substr(b, e - b)));
    throw EHexPairError(msg, static_cast<int64_t>(LineIndex) + 1);
}

template <bool HasProgress, class S>
void LinesToStreamT(S& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    const auto Max = static_cast<int64_t>(Lines.TotalChars() / 2);
    int64_t P = 0;
    const size_t count = Lines.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string_view line = Lines[i];
        const size_t pairs = line.size() / 2;
        const auto* p = reinterpret_cast<const unsigned char*>(line.data());
        if constexpr (HasProgress) {
            for (size_t k = 0; k < pairs; ++k) {
                const uint8_t hi = Table.Nibble[p[2 * k]];
                const uint8_t lo = Table.Nibble[p[2 * k + 1]];
                if ((hi | lo) & 0x80) [[unlikely]]
                    RaiseBadPair(line, 2 * k, i);
                const auto v = static_cast<uint8_t>(hi << 4 | lo);
                Stream.WriteBuffer(&v, 1);
                OnProgress(++P, Max);
            }
            continue;
        }
        // Without events: decoded a block at a time and written with one call; the bytes before
        // a bad pair are written before it is reported.
        constexpr size_t Block = 4096;
        uint8_t out[Block];
        for (size_t k0 = 0; k0 < pairs; k0 += Block) {
            const size_t end = std::min(pairs, k0 + Block);
            size_t k = k0;
            bool bad = false;
            for (; k < end; ++k) {
                const uint8_t hi = Table.Nibble[p[2 * k]];
                const uint8_t lo = Table.Nibble[p[2 * k + 1]];
                if ((hi | lo) & 0x80) [[unlikely]] {
                    bad = true;
                    break;
                }
                out[k - k0] = static_cast<uint8_t>(hi << 4 | lo);
            }
            Stream.WriteBuffer(out, static_cast<int64_t>(k - k0));
            if (bad) [[unlikely]]
                RaiseBadPair(line, 2 * k, i);
        }
    }
}

template <class S>
void LinesToStream(S& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    if (OnProgress)
        LinesToStreamT<true>(Stream, Lines, OnProgress);
    else
        LinesToStreamT<false>(Stream, Lines, OnProgress);
}

TStringArray SplitLines(std::string_view Text)
{
    TStringList list;
    list.SetText(Text);
    return list.TakeItems();
}

} // namespace hexcodec
} // namespace

void StreamToHexLines(TStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    hexcodec::StreamToHexLinesDispatch(Stream, LineLength, Text, OnLine, OnProgress);
}

void StreamToHexLines(TMemoryStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    hexcodec::StreamToHexLinesDispatch(Stream, LineLength, Text, OnLine, OnProgress);
}

void StreamToHexLines(TFileStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    hexcodec::StreamToHexLinesDispatch(Stream, LineLength, Text, OnLine, OnProgress);
}

void HexTextToStream(TStream& Stream, std::string_view Text, TOnProgress OnProgress)
{
    hexcodec::LinesToStream(Stream, hexcodec::SplitLines(Text), OnProgress);
}

void HexTextToStream(TStream& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    hexcodec::LinesToStream(Stream, Lines, OnProgress);
}

void HexTextToFile(const std::string& FileName, const TStringArray& Lines, TOnProgress OnProgress)
{
    TFileStream file(FileName, fmCreate | fmOpenWrite);
    hexcodec::LinesToStream(file, Lines, OnProgress);
    file.Flush();
}

void HexTextToFile(const std::string& FileName, std::string_view Text, TOnProgress OnProgress)
{
    HexTextToFile(FileName, hexcodec::SplitLines(Text), OnProgress);
}
