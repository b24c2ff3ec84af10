#include "engine/TextFormReader.h"

#include <algorithm>

#include "engine/HeaderFinding.h"
#include "engine/HexKernels.h"
#include "engine/LinePairs.h"

TTextFormReader::TTextFormReader(TByteSource& Source, int64_t TotalBytes) : FLex(Source), FTotal(TotalBytes)
{
}

TTextFormReader::~TTextFormReader() = default;

void TTextFormReader::StartAtFirstLine()
{
    FLex.Start();
}

bool TTextFormReader::ReadStart(THexquillHeader& Header, uint64_t MaxChars)
{
    StartAtFirstLine();
    // Lines of prose (a greeting, a forwarded message's banner) are passed over while a header may
    // follow; the first that is neither starts the data.
    bool content = false;
    for (;;) {
        FLex.SkipQuoting();
        if (FLex.Pos == FLex.End)
            break;
        if (FLex.RestIsLineEnd(0)) {
            if (!content)
                ++FBlankLines;
            if (!FLex.SkipLine(MaxChars))
                return false;
            continue;
        }
        if (HeaderStartAt(FLex, 0) != THeaderStart::None) {
            // A damaged start too: only a mend by its check makes it a header.
            FPendingPair.clear(); // the prose before it was a greeting
            FHeaderFound = true;
            FHeaderLineNo = FLex.LineNo;
            FHeaderRepaired = ReadHeaderAt(FLex, Header);
            return true;
        }
        if (FLex.PieceIsProse(false)) {
            if (!content) {
                FPendingPair = FLex.FirstBadPair();
                FPendingLine = FLex.LineNo;
            }
            FSaysBase64 = FSaysBase64 || FLex.LineSaysBase64();
            content = true;
            if (!FLex.SkipLine(MaxChars))
                return false;
            continue;
        }
        FLex.LineStart = false;
        return true;
    }
    FEmpty = !content;
    FLex.LineStart = true;
    return true;
}

bool TTextFormReader::NextPart(THexquillHeader& Header)
{
    for (;;) {
        FLex.SkipQuoting();
        if (FLex.Pos == FLex.End)
            return false;
        switch (HeaderStartAt(FLex, 0)) {
        case THeaderStart::Header:
            FHeaderLineNo = FLex.LineNo;
            FHeaderRepaired = ReadHeaderAt(FLex, Header);
            return true;
        case THeaderStart::Damaged:
            FHeaderLineNo = FLex.LineNo;
            try {
                FHeaderRepaired = ReadHeaderAt(FLex, Header); // a mend by its check
                return true;
            } catch (const EHeaderDamaged&) {
                FLex.SkipLine(); // read on past it, for a caller that goes on to the next
                FLex.LineStart = true;
                throw;
            }
        case THeaderStart::None:
            break;
        }
        FLex.SkipLine();
        FLex.LineStart = true;
    }
}

bool TTextFormReader::NextLine(std::string& Line)
{
    return FLex.NextLine(Line);
}

// One DecodeTo's state: the bytes made and handed on, a pair's first digit waiting for its second,
// where the count stands, and what the last line was like.
struct TTextFormReader::TDecodeRun {
    static constexpr size_t OutBytes = 256 * 1024;
    TOnBytes Sink;
    const TStreamProgress& Progress;
    uint64_t Limit;
    std::unique_ptr<uint8_t[]> Out = std::make_unique_for_overwrite<uint8_t[]>(OutBytes);
    uint8_t* O = Out.get();
    uint64_t Count = 0; // handed on (or counted past the limit)
    // The digit of a pair whose second digit is still to come, and its line.
    int Half = -1;
    char HalfChar = 0;
    int64_t HalfLine = 0;
    // With a header, once its count is reached: what follows ends the data where it is prose.
    bool Reached = Limit == 0;
    bool CheckPiece = Reached;
    // The last line read whole, its pairs and its line end: most lines are like it.
    size_t Expect = 0;
    bool ExpectCrLf = false;
    bool Clean = false; // this line so far: pairs from its start, nothing else
    size_t LinePairs = 0;
    bool FirstLine = true; // the line the data start on

    size_t Room() const noexcept { return OutBytes - static_cast<size_t>(O - Out.get()); }
    uint64_t Made() const noexcept { return Count + static_cast<uint64_t>(O - Out.get()); }
    void Flush()
    {
        const auto n = static_cast<size_t>(O - Out.get());
        // A byte past the count is counted, never handed on.
        const auto give = static_cast<size_t>(std::min<uint64_t>(n, Count < Limit ? Limit - Count : 0));
        if (give && Sink)
            Sink(Out.get(), give);
        Count += n;
        O = Out.get();
    }
    void Reach() noexcept
    {
        if (!Reached && Made() == Limit) {
            Reached = true;
            CheckPiece = Half < 0;
        }
    }
};

void TTextFormReader::Step(TDecodeRun& Run)
{
    Run.Flush();
    // With a header, the bytes restored of those it records; else the text read of its size.
    if (FHeaderFound)
        StreamStep(Run.Progress, static_cast<int64_t>(Run.Count), static_cast<int64_t>(std::max(Run.Limit, Run.Count)));
    else
        StreamStep(Run.Progress, FLex.Consumed(), std::max(FTotal, FLex.Consumed()));
}

uint64_t TTextFormReader::DecodeTo(TOnBytes Sink, const TStreamProgress& Progress, uint64_t Limit, bool PartsFollow)
{
    if (!FPendingPair.empty())
        throw EHexPairError(FPendingPair, FPendingLine);
    TDecodeRun run{Sink, Progress, Limit};
    // Blocks are read into the text unchecked: the pairs the kernel takes are ASCII, and so is a
    // line end. Only where something else stops it is the rest checked.
    struct TLazy {
        bool& Flag;
        explicit TLazy(bool& F) : Flag(F) { Flag = true; }
        ~TLazy() { Flag = false; }
    } lazy(FLex.Lazy);
    // A character and what follows it (a line end, the pair's second character) always lie in the
    // window together: it is refilled while fewer than Keep bytes are left.
    constexpr size_t Keep = 2 * MaxCharBytes;
    bool more = true;
    for (;;) {
        // One pair past the count is enough to refuse the text: nothing after it is read.
        if (run.Made() > Limit)
            break;
        if (FLex.End - FLex.Pos < Keep && more) {
            Step(run);
            more = FLex.Refill();
            continue;
        }
        if (FLex.Pos == FLex.End)
            break;
        if (FLex.AfterCr) {
            FLex.AfterCr = false;
            if (FLex.Text()[FLex.Pos] == '\n') {
                ++FLex.Pos;
                continue;
            }
        }
        if (run.Room() == 0) {
            run.Flush();
            continue;
        }
        // Pairs up to the count, when there is one: what comes after it is judged first.
        const size_t cap = run.Reached ? std::min<size_t>(run.Room(), 1)
                                       : static_cast<size_t>(std::min<uint64_t>(run.Room(), Limit - run.Made()));
        if (run.CheckPiece) {
            if (FLex.Unchecked()) {
                FLex.CheckText();
                continue;
            }
            run.CheckPiece = false;
            if (FLex.PieceIsProse(FLex.LineStart) || (PartsFollow && HeaderAhead(FLex, FLex.LineStart)))
                break;
            continue;
        }
        if (FLex.LineStart) {
            if (!TakeLikeLines(run, cap))
                StartDataLine(run);
            continue;
        }
        const char* p = FLex.Text() + FLex.Pos;
        if (HexDigitValue(*p) >= 0) {
            TakeDigits(run, cap);
        } else if (IsLineEnd(*p)) {
            EndDataLine(run);
        } else if (FLex.Unchecked()) {
            FLex.CheckText(); // judged once decoded
        } else if (const size_t n = LayoutAt(p, FLex.End - FLex.Pos)) {
            run.Clean = false;
            FLex.Pos += n;
        } else if (!TakeOther(run)) {
            break;
        }
    }
    Step(run);
    if (run.Half >= 0) {
        if (run.Reached)
            ++run.Count; // a digit over the count: one byte too many
        else if (!FHeaderFound)
            throw ELoneDigit(std::string(1, run.HalfChar), run.HalfLine);
        // else fewer bytes than the header records, which the caller says
    }
    return run.Count;
}

// Every line like the last in one call, up to the first that is not: false when none is.
inline bool TTextFormReader::TakeLikeLines(TDecodeRun& Run, size_t Cap)
{
    if (!Run.Expect || Run.Half >= 0)
        return false;
    const size_t lines = DecodeHexLines(FLex.Text() + FLex.Pos, FLex.End - FLex.Pos, Run.Expect, Run.ExpectCrLf, Run.O, Cap);
    if (lines == 0)
        return false;
    // Without a header, each of them may be a header line (its bytes tell).
    if (!FHeaderFound && Run.Expect * 2 >= ShortestHeaderDigits)
        for (size_t i = 0; i < lines; ++i)
            if (LooksLikeHeaderLineBytes(Run.O + i * Run.Expect, Run.Expect))
                throw EHeaderAmongPairs(FLex.LineNo + static_cast<int64_t>(i));
    Run.O += lines * Run.Expect;
    FLex.Pos += lines * (2 * Run.Expect + (Run.ExpectCrLf ? 2 : 1));
    FLex.LineNo += static_cast<int64_t>(lines);
    Run.FirstLine = false;
    Run.Reach();
    return true;
}

// The quoting and indentation in front of a line of the data; a header line there, in a text
// without one, is refused.
inline void TTextFormReader::StartDataLine(TDecodeRun& Run)
{
    const uint64_t before = FLex.Base + FLex.Pos; // a refill moves Pos
    FLex.SkipQuoting();
    if (!FHeaderFound && !Run.FirstLine) {
        if (FLex.Unchecked())
            FLex.CheckText();
        FLex.Ahead(ShortestHeaderDigits);
        if (LooksLikeHeaderLine(std::string_view(FLex.Text() + FLex.Pos, std::min(FLex.End - FLex.Pos, ShortestHeaderDigits))))
            throw EHeaderAmongPairs(FLex.LineNo);
    }
    Run.Clean = FLex.Base + FLex.Pos == before && Run.Half < 0;
    Run.LinePairs = 0;
    FLex.LineStart = false;
}

// The pairs from a digit on, up to Cap bytes; a digit left over waits for its second.
inline void TTextFormReader::TakeDigits(TDecodeRun& Run, size_t Cap)
{
    const char* p = FLex.Text() + FLex.Pos;
    size_t avail = FLex.End - FLex.Pos;
    if (Run.Half >= 0) {
        *Run.O++ = static_cast<uint8_t>(Run.Half << 4 | HexDigitValue(*p));
        Run.Half = -1;
        ++FLex.Pos;
        Run.Clean = false;
        Run.Reach();
        return;
    }
    // The kernel stops at the first pair that is not two digits.
    const size_t pairs = std::min(avail / 2, Cap);
    const size_t k = DecodeHexPairs(p, pairs, Run.O);
    Run.O += k;
    FLex.Pos += 2 * k;
    Run.LinePairs += k;
    avail -= 2 * k;
    Run.Reach();
    if (Run.CheckPiece || (k == pairs && avail >= 2))
        return;
    if (avail > 0 && HexDigitValue(FLex.Text()[FLex.Pos]) >= 0) {
        Run.Half = HexDigitValue(FLex.Text()[FLex.Pos]);
        Run.HalfChar = FLex.Text()[FLex.Pos];
        Run.HalfLine = FLex.LineNo;
        ++FLex.Pos;
        Run.Clean = false;
    }
}

// A line end in the data: the line it ends is the model for the next when it held pairs alone.
inline void TTextFormReader::EndDataLine(TDecodeRun& Run)
{
    if (Run.Clean && Run.Half < 0 && Run.LinePairs > 0) {
        // Lines that end in an LF or a CR LF; a CR alone is left out: an LF after it, still to
        // come, would belong to it.
        const char* p = FLex.Text() + FLex.Pos;
        const size_t end = LineEndLength(p, FLex.End - FLex.Pos, true);
        Run.Expect = end == 2 || p[0] == '\n' ? Run.LinePairs : 0;
        Run.ExpectCrLf = end == 2;
    } else {
        Run.Expect = 0;
    }
    FLex.LineStart = true;
    Run.FirstLine = false;
    Run.CheckPiece = Run.Reached && Run.Half < 0;
    FLex.TakeLineEndHere();
}

// Neither a digit, a line end nor layout: a soft break is passed over; after the count the data
// end (false); before it, it is a bad pair.
inline bool TTextFormReader::TakeOther(TDecodeRun& Run)
{
    Run.Clean = false;
    if (FLex.Text()[FLex.Pos] == '=' && FLex.RestIsLineEnd(1)) {
        ++FLex.Pos;
        return true;
    }
    if (Run.Reached)
        return false;
    Run.Flush();
    const std::string_view rest(FLex.Text() + FLex.Pos, FLex.End - FLex.Pos);
    if (Run.Half >= 0)
        throw EHexPairError(std::string(1, Run.HalfChar) + BadPairChars(rest.substr(0, std::min(Utf8CharLength(static_cast<unsigned char>(rest[0])), rest.size()))),
                            FLex.LineNo);
    throw EHexPairError(BadPairChars(rest), FLex.LineNo);
}
