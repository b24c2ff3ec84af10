#include "engine/HexCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

#include "engine/HexKernels.h"
#include "engine/LinePairs.h"

namespace {
namespace hexcodec {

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
    void Put(const uint8_t* Bytes, size_t Count)
    {
        if (FLen + 2 * Count > FStr.size())
            FStr.resize(std::max<size_t>(FStr.size() * 2, FLen + 2 * Count));
        EncodeHexPairs(Bytes, Count, FStr.data() + FLen);
        FLen += 2 * Count;
    }
    std::string_view View() const { return std::string_view(FStr.data(), FLen); }
    void Clear() { FLen = 0; }

private:
    std::string& FStr;
    size_t FLen;
};

// Hands out a stream's bytes a run at a time, from position 0: a file stream's read-ahead and a
// memory stream's block as they are, any other stream's through a block read. A run is never
// empty: where the stream has no byte left, a one-byte read raises its error, as reading byte by
// byte would.
template <class S>
class RunReader {
public:
    explicit RunReader(S& Stream) : FStream(Stream) { FStream.SetPosition(0); }
    // The next run of at most Want (at least 1) bytes; Take then consumes all of it.
    std::span<const uint8_t> Next(size_t Want)
    {
        if constexpr (std::is_same_v<S, TFileStream>) {
            size_t avail = 0;
            if (const uint8_t* src = FStream.ReadAhead(avail); avail > 0) {
                FTaken = std::min(avail, Want);
                return {src, FTaken};
            }
        } else if constexpr (std::is_same_v<S, TMemoryStream>) {
            const auto avail = static_cast<size_t>(std::max<int64_t>(FStream.Size() - FStream.Position(), 0));
            if (avail > 0) {
                FTaken = std::min(avail, Want);
                return {FStream.Memory() + FStream.Position(), FTaken};
            }
        } else {
            if (!FBuf)
                FBuf = std::make_unique<uint8_t[]>(BufSize);
            const int64_t got = FStream.Read(FBuf.get(), static_cast<int64_t>(std::min(Want, BufSize)));
            if (got > 0)
                return {FBuf.get(), static_cast<size_t>(got)};
        }
        FStream.ReadBuffer(&FByte, 1);
        FTaken = 0;
        return {&FByte, 1};
    }
    void Take()
    {
        if constexpr (std::is_same_v<S, TFileStream>)
            FStream.Skip(FTaken);
        else if constexpr (std::is_same_v<S, TMemoryStream>)
            FStream.SetPosition(FStream.Position() + static_cast<int64_t>(FTaken));
    }

private:
    static constexpr size_t BufSize = 64 * 1024;
    S& FStream;
    size_t FTaken = 0;
    uint8_t FByte = 0;
    std::unique_ptr<uint8_t[]> FBuf;
};

// Calls Put(Bytes, Count, Done) for every run of the stream's Size() bytes in order, Done being the
// number of bytes before the run.
template <class S, class F>
void ForEachRun(S& Stream, F&& Put)
{
    RunReader<S> reader(Stream);
    int64_t done = 0;
    do {
        const int64_t left = Stream.Size() - done;
        const std::span<const uint8_t> run = reader.Next(left > 1 ? static_cast<size_t>(left) : 1);
        Put(run.data(), run.size(), done);
        reader.Take();
        done += static_cast<int64_t>(run.size());
    } while (Stream.Size() > done);
}

// Cuts the pairs into lines of LineLength bytes (below 1: a single line) and hands each line on
// with its number.
class LineCutter {
public:
    LineCutter(int32_t LineLength, TOnHexLine OnLine)
        : FLineLength(LineLength > 0 ? static_cast<size_t>(LineLength) : SIZE_MAX), FOnLine(OnLine), FLine(FBuf)
    {
        if (LineLength > 0)
            FLine.Reserve(static_cast<size_t>(LineLength) * 2);
    }
    // How many more bytes the line takes.
    size_t Room() const { return FLineLength - FCount; }
    // Count bytes, at most Room(), onto the line.
    void Put(const uint8_t* Bytes, size_t Count)
    {
        FLine.Put(Bytes, Count);
        FCount += Count;
    }
    // A full line goes out and the next begins.
    void FinishIfFull()
    {
        if (FCount != FLineLength)
            return;
        ++FLineNo;
        FCount = 0;
        if (FLineNo > INT32_MAX) [[unlikely]]
            RaiseRangeError();
        if (FOnLine)
            FOnLine(FLine.View(), static_cast<int32_t>(FLineNo));
        FLine.Clear();
    }
    // The remaining pairs (or an empty line) always go out at the end.
    void LastLine()
    {
        if (FLineNo + 1 > INT32_MAX)
            RaiseRangeError();
        if (FOnLine)
            FOnLine(FLine.View(), static_cast<int32_t>(FLineNo + 1));
    }

private:
    const size_t FLineLength;
    TOnHexLine FOnLine;
    std::string FBuf;
    PairSink FLine;
    size_t FCount = 0;
    int64_t FLineNo = 0;
};

template <bool HasProgress, class S>
void StreamToOneText(S& Stream, std::string& Text, TOnProgress OnProgress)
{
    PairSink text(Text);
    if (const int64_t size = Stream.Size(); size > 0)
        text.Reserve(static_cast<size_t>(size) * 2);
    ForEachRun(Stream, [&](const uint8_t* Bytes, size_t Count, int64_t Done) {
        text.Put(Bytes, Count);
        if constexpr (HasProgress)
            for (size_t k = 0; k < Count; ++k)
                OnProgress(++Done, Stream.Size());
    });
}

template <bool HasProgress, class S>
void StreamToLines(S& Stream, int32_t LineLength, TOnHexLine OnLine, TOnProgress OnProgress)
{
    LineCutter lines(LineLength, OnLine);
    ForEachRun(Stream, [&](const uint8_t* Bytes, size_t Count, int64_t Done) {
        while (Count > 0) {
            const size_t take = std::min(Count, lines.Room());
            lines.Put(Bytes, take);
            if constexpr (HasProgress) {
                // The pairs are made ahead of their events, unseen until the line goes out; the
                // line's last byte has its event after that.
                for (size_t k = 1; k < take; ++k)
                    OnProgress(++Done, Stream.Size());
                lines.FinishIfFull();
                OnProgress(++Done, Stream.Size());
            } else {
                lines.FinishIfFull();
            }
            Bytes += take;
            Count -= take;
        }
    });
    lines.LastLine();
}

template <bool HasProgress, class S>
void StreamToHexLinesT(S& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    Text.clear();
    if (LineLength == 0)
        StreamToOneText<HasProgress>(Stream, Text, OnProgress);
    else
        StreamToLines<HasProgress>(Stream, LineLength, OnLine, OnProgress);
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
    throw EHexPairError(BadPairChars(Line.substr(At)), static_cast<int64_t>(LineIndex) + 1);
}

// Decodes the pairs of one line a block at a time and hands each block to Write(Bytes, Count),
// also the part before a bad pair, which is then reported.
template <class W>
void DecodeLine(std::string_view Line, size_t LineIndex, W&& Write)
{
    constexpr size_t Block = 4096;
    uint8_t out[Block];
    // A lone last character is ignored, counted in characters: a damaged line may end in one
    // that is not ASCII.
    const size_t pairs = PairedPart(Line).size() / 2;
    for (size_t k0 = 0; k0 < pairs; k0 += Block) {
        const size_t n = std::min(Block, pairs - k0);
        const size_t good = DecodeHexPairs(Line.data() + 2 * k0, n, out);
        Write(out, good);
        if (good < n) [[unlikely]]
            RaiseBadPair(Line, 2 * (k0 + good), LineIndex);
    }
}

template <bool HasProgress, class S>
void LinesToStreamT(S& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    const auto Max = static_cast<int64_t>(Lines.TotalChars() / 2);
    int64_t P = 0;
    const size_t count = Lines.size();
    for (size_t i = 0; i < count; ++i) {
        DecodeLine(Lines[i], i, [&](const uint8_t* Bytes, size_t Count) {
            if constexpr (HasProgress) {
                // One write and one event per byte, in the order of the bytes.
                for (size_t k = 0; k < Count; ++k) {
                    Stream.WriteBuffer(Bytes + k, 1);
                    OnProgress(++P, Max);
                }
            } else {
                Stream.WriteBuffer(Bytes, static_cast<int64_t>(Count));
            }
        });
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
