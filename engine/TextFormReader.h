#pragma once
// The one reader of the text form: every restore and check reads through it (the converter's
// text load finds its header through it too).
//
// Encoding: a UTF-8 or UTF-16 (either order) byte-order mark selects that encoding. Without one
// (and after a UTF-8 mark) every character that is valid UTF-8 is read as such and every other
// byte as the Windows-1252 character it stands for: the decision is made a character at a time,
// so a text is read the same whether it is read whole or in blocks. Lines end at CR, LF or CR LF;
// a line end at the very end opens no further line.
//
// What a mail or chat program does to the layout never matters: quoting ("> ") and indentation
// before a line, spaces and a soft break ("=") after it, spaces between pairs, lines wrapped at
// any width (pairs, and the header's digits, cross line ends). Lines of prose before a header are
// passed over, and so is what follows the count of bytes its header records. A digit changed,
// lost or added is never read as something else: it is refused, by the reader or by the checks of
// the count and the checksum. Every buffer has a fixed size, whatever the input: a line of any
// length is read in blocks, never held whole (the converter's lines aside, which it keeps), and
// nothing is ever read twice, so the input may be a pipe.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Disk.h"
#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"
#include "rtl/CodePage.h"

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
    int64_t LineNo() const noexcept { return FLineNo; }

    // The next line, without its line end; false at the end of the text.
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
    static constexpr size_t RawBytes = 256 * 1024;
    static constexpr size_t TextBytes = 256 * 1024;

private:
    // Decodes more input behind what is left unread; false when nothing more came.
    bool Refill();
    size_t DecodeRaw(); // raw bytes to text, while both have some: the text bytes made
    bool ReadRaw();
    // Checks the text from FPos on that was read unchecked, handing it to the decoding from the
    // first byte that is not ASCII.
    void CheckText();
    // Refill, the new text checked.
    bool More();
    // At least Bytes of text from FPos on, unless the input ends or the buffer is full first.
    bool Ahead(size_t Bytes);
    // Consumes the line end at FPos.
    void TakeLineEnd();
    // Consumes the rest of the current line and its line end; false, having stopped, once the text
    // read reaches Until first.
    bool SkipLine(uint64_t Until = UINT64_MAX);
    // Consumes the quoting and indentation at the start of a line.
    void SkipQuoting();
    // From FPos + From to the line's end: only layout and at most one soft break.
    bool RestIsLineEnd(size_t From);
    // The text from FPos (at a line's start, after its quoting) to its line's end is prose: one of
    // its first characters is neither a digit nor layout.
    bool PieceIsProse(bool AtLineStart);
    // What the text from FPos + At on starts: a header, a damaged one, or neither.
    THeaderStart StartAt(size_t At);
    // The text from FPos on begins a header line (or a damaged one), after layout (and quoting at
    // a line's start).
    bool HeaderAhead(bool AtLineStart);
    // Keeps the pair a read of this line as data would refuse, for a text that turns out to have
    // no header.
    void NoteFirstBadPair();
    // The line from FPos on is a mail header field that says its part is base64-encoded.
    bool LineSaysBase64();
    void ReadHeader(THexquillHeader& Header);
    // Takes up to Max digits of a header's run (0/1 digits across line ends), adding them to
    // Digits when given; the count taken.
    size_t WalkHeaderDigits(size_t Max, std::string* Digits);
    int64_t Consumed() const noexcept { return FOffset - static_cast<int64_t>(FRawEnd - FRawPos); }

    TByteSource& FSource;
    int64_t FTotal;
    std::unique_ptr<char[]> FRaw;
    size_t FRawPos = 0, FRawEnd = 0;
    int64_t FOffset = 0; // the input read so far
    bool FRawEof = false;
    std::unique_ptr<char[]> FText;
    size_t FPos = 0, FEnd = 0;
    uint64_t FTextBase = 0; // the text before FText[0]
    // The text up to here is known to be ASCII or decoded; past it, only while FLazy (in DecodeTo),
    // are raw bytes read straight in.
    size_t FChecked = 0;
    bool FLazy = false;
    TByteOrderMark FMark;
    bool FEmpty = false;
    bool FHeaderFound = false;
    int64_t FBlankLines = 0;
    bool FSaysBase64 = false;
    int64_t FLineNo = 1;
    int64_t FHeaderLineNo = 0;
    bool FHeaderRepaired = false;
    // Text from here on is kept through refills (NoKeep: none).
    static constexpr uint64_t NoKeep = UINT64_MAX;
    uint64_t FKeep = NoKeep;
    bool FAfterCr = false; // the last character taken was a CR: an LF right after it ends nothing
    bool FLineStart = true; // the reader stands at a line's start, before its quoting
    std::string FPendingPair; // a text without a header that begins with prose: its first bad pair
    int64_t FPendingLine = 0;
};
