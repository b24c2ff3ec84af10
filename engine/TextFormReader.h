#pragma once
// The one reader of the text form. The converter's text load and the streamed restore both read
// through it, so they take and refuse the same texts.
//
// Encoding: a UTF-8 or UTF-16 (either order) byte-order mark selects that encoding. Without one
// (and after a UTF-8 mark) every character that is valid UTF-8 is read as such and every other
// byte as the Windows-1252 character it stands for: the decision is made a character at a time,
// so a text is read the same whether it is read whole or in blocks. Lines end at CR, LF or CR LF;
// a line end at the very end opens no further line.
//
// The first line that is not blank is judged (JudgeFirstLine): a header, a damaged header
// (EHeaderDamaged, before a byte is decoded) or the first line of data. Blank lines before it are
// skipped. Every buffer has a fixed size, whatever the input: a line of any length is read in
// blocks, never held whole (the converter's lines aside, which it keeps).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"
#include "rtl/CodePage.h"

class TTextFormReader {
public:
    // Fd stays the caller's; it is read with pread from its start (a regular file: the first line
    // may be read twice). TotalBytes is the input's size, for progress only.
    TTextFormReader(int Fd, int64_t TotalBytes);
    ~TTextFormReader();
    TTextFormReader(const TTextFormReader&) = delete;
    TTextFormReader& operator=(const TTextFormReader&) = delete;

    // Reads up to the first line that is not blank and judges it. A header's fields go into
    // Header (in order, also when one of them is damaged); a damaged header raises EHeaderDamaged.
    // Afterwards the reader stands at the first line of data. Call once, first. False, without a
    // verdict, when the blank lines and the first line go on past MaxChars characters (the reader
    // is then of no further use).
    bool ReadStart(THexquillHeader& Header, uint64_t MaxChars = UINT64_MAX);
    // No line but blank ones (or none at all).
    bool Empty() const noexcept { return FEmpty; }
    bool HeaderFound() const noexcept { return FHeaderFound; }
    // Blank lines before the first that is not.
    int64_t BlankLines() const noexcept { return FBlankLines; }
    // The 1-based number of the line the reader stands at.
    int64_t LineNo() const noexcept { return FLineNo; }

    // The next line, without its line end; false at the end of the text.
    bool NextLine(std::string& Line);
    // Decodes the pairs of every remaining line, handing each block of bytes to Sink; returns the
    // byte count. A bad pair raises EHexPairError with its 1-based line number, after the bytes
    // before it were handed over. Progress follows the input's bytes, once per block.
    uint64_t DecodeTo(TOnBytes Sink, const TStreamProgress& Progress = {});

    // The buffers' sizes: all the memory a reader holds.
    static constexpr size_t RawBytes = 256 * 1024;
    static constexpr size_t TextBytes = 256 * 1024;

private:
    // Decodes more input behind what is left unread; false when nothing more came.
    bool Refill();
    size_t DecodeRaw(); // raw bytes to text, while both have some: the text bytes made
    bool ReadRaw();
    void Reposition(int64_t RawOffset);
    // Checks the text from FPos on that was read unchecked, handing it to the decoding from the
    // first byte that is not ASCII.
    void CheckText();
    // Consumes the rest of the current line and its line end.
    void SkipLine();
    int64_t Consumed() const noexcept { return FOffset - static_cast<int64_t>(FRawEnd - FRawPos); }

    int FFd;
    int64_t FTotal;
    std::unique_ptr<char[]> FRaw;
    size_t FRawPos = 0, FRawEnd = 0;
    int64_t FOffset = 0; // where the next raw read starts
    bool FRawEof = false;
    std::unique_ptr<char[]> FText;
    size_t FPos = 0, FEnd = 0;
    // The text up to here is known to be ASCII or decoded; past it, only while FLazy (in DecodeTo),
    // are raw bytes read straight in.
    size_t FChecked = 0;
    bool FLazy = false;
    TByteOrderMark FMark;
    bool FEmpty = false;
    bool FHeaderFound = false;
    int64_t FBlankLines = 0;
    int64_t FLineNo = 1;
    bool FAfterCr = false; // the last character taken was a CR: an LF right after it ends nothing
};
