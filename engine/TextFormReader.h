#pragma once
// The one reader of the text form: every restore and check reads through it, and the converter's
// text load finds its header through it (then keeps the lines as they stand, NextLine). It
// composes the reader's units by job: the bytes decoded to text (TextDecoding.h), line ends,
// quoting and layout (LineLexer.h), a header found and read (HeaderFinding.h); the rules of the
// data are here. Lines of prose before a header are passed over, and so is what follows the count
// of bytes its header records. A digit changed, lost or added is never read as something else: it
// is refused, by the reader or by the checks of the count and the checksum. Every buffer has a
// fixed size whatever the input, and nothing is read twice, so the input may be a pipe.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Disk.h"
#include "engine/HeaderText.h"
#include "engine/LineLexer.h"
#include "engine/StreamProgress.h"

// A line of a text without a header that is a header line: the text before it is not pairs of
// this file, and reading on would take the header for bytes.
class EHeaderAmongPairs : public EConvertError {
public:
    explicit EHeaderAmongPairs(int64_t ALineNo) : EConvertError("a header line stands among the pairs"), LineNo(ALineNo) {}
    int64_t LineNo;
};

// A text without a header whose digits end with one left over.
class ELoneDigit : public EConvertError {
public:
    ELoneDigit(std::string ADigit, int64_t ALineNo)
        : EConvertError("the digit '" + ADigit + "' at the end has no second digit"), Digit(std::move(ADigit)), LineNo(ALineNo)
    {
    }
    std::string Digit;
    int64_t LineNo;
};

class TTextFormReader {
public:
    // Source stays the caller's; it is read from where it stands to its end, once (a pipe will do).
    // TotalBytes is the input's size, for progress only.
    TTextFormReader(TByteSource& Source, int64_t TotalBytes);
    ~TTextFormReader();
    TTextFormReader(const TTextFormReader&) = delete;
    TTextFormReader& operator=(const TTextFormReader&) = delete;

    // Reads up to the header, or to where the data of a text without one start. A header's fields
    // go into Header (in order, also when one of them is damaged); a damaged header raises
    // EHeaderDamaged. Afterwards the reader stands where the data start. Call once, first. False,
    // without a verdict, when the lines before it go on past MaxChars characters of text (the
    // reader is then of no further use).
    bool ReadStart(THexquillHeader& Header, uint64_t MaxChars = UINT64_MAX);
    // In place of ReadStart, for a caller that keeps every line as it stands: looks for no header
    // and stands at the first line (after a byte-order mark), so that NextLine gives each line.
    void StartAtFirstLine();
    // No line but blank ones (or none at all).
    bool Empty() const noexcept { return FEmpty; }
    bool HeaderFound() const noexcept { return FHeaderFound; }
    // Blank lines before the first that is not.
    int64_t BlankLines() const noexcept { return FBlankLines; }
    // A line before the data says "Content-Transfer-Encoding: base64": without a header, the text
    // is a mail message as sent, whose pairs are hidden in its base64.
    bool SaysBase64() const noexcept { return FSaysBase64; }
    // The 1-based number of the line the reader stands at.
    int64_t LineNo() const noexcept { return FLex.LineNo; }

    // The next line as it stands, without its line end (after a CR CR LF a blank one); false at the
    // end of the text.
    bool NextLine(std::string& Line);
    // Decodes the data, handing each block of bytes to Sink; returns the byte count. Limit is the
    // count the header records: once it is reached, prose ends the data (a signature), and more
    // pairs are counted on (the caller refuses the count). A bad pair raises EHexPairError with
    // its 1-based line number, a header line among the pairs of a text without a header
    // EHeaderAmongPairs. Progress comes once per block: the bytes restored of the Limit, or
    // without a header the input's bytes of its size.
    // PartsFollow: the text may hold more texts after this one (the parts of a file, one after
    // another): once Limit is reached a header line ends the data too, and NextPart reads it.
    uint64_t DecodeTo(TOnBytes Sink, const TStreamProgress& Progress = {}, uint64_t Limit = UINT64_MAX,
                      bool PartsFollow = false);
    // After DecodeTo with PartsFollow, or after a damaged part: passes over whatever is not a
    // header (prose, the rest of a part that was refused) to the next header, reads it into Header
    // and stands where its data start; false at the end of the text. A damaged header raises
    // EHeaderDamaged.
    bool NextPart(THexquillHeader& Header);
    // The line the last header read began on.
    int64_t HeaderLineNo() const noexcept { return FHeaderLineNo; }
    // The last header read failed its check and was mended (one digit changed, added or lost).
    bool HeaderRepaired() const noexcept { return FHeaderRepaired; }

    // The buffers' sizes: all the memory a reader holds.
    static constexpr size_t RawBytes = TTextDecoder::RawBytes;
    static constexpr size_t TextBytes = TLineLexer::TextBytes;

private:
    struct TDecodeRun;
    // DecodeTo by steps, each on the text at the lexer's place.
    void Step(TDecodeRun& Run);
    bool TakeLikeLines(TDecodeRun& Run, size_t Cap);
    void StartDataLine(TDecodeRun& Run);
    void TakeDigits(TDecodeRun& Run, size_t Cap);
    void EndDataLine(TDecodeRun& Run);
    bool TakeOther(TDecodeRun& Run);

    TLineLexer FLex;
    int64_t FTotal;
    bool FEmpty = false;
    bool FHeaderFound = false;
    int64_t FBlankLines = 0;
    bool FSaysBase64 = false;
    int64_t FHeaderLineNo = 0;
    bool FHeaderRepaired = false;
    std::string FPendingPair; // a text without a header that begins with prose: its first bad pair
    int64_t FPendingLine = 0;
};
