#pragma once
// The lines of a text as the reader takes them, over a decoded window of it: line ends (CR, LF,
// CR LF, and CR CR LF as some mail gateways write one), and what a mail or chat program puts
// around a line's content: quoting ("> ") and indentation before it, spaces and a soft break
// ("=") after it. The window has a fixed size: a line of any length is read in blocks, and
// nothing is read twice.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/TextDecoding.h"

// Characters of a piece of text that decide whether it is prose.
inline constexpr size_t ProseWindow = 4096;

// The layout character at P (N bytes there): its length in bytes, 0 for none. Spaces, tabs and
// the spaces mail and chat programs put in: no-break, the typographic ones, the ideographic space,
// and the zero-width ones.
inline size_t LayoutAt(const char* P, size_t N) noexcept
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

inline bool IsLineEnd(char C) noexcept
{
    return C == '\r' || C == '\n';
}

// The length of the line end at P (a CR or an LF, Avail bytes there): CR LF is one, and so is
// CR CR LF where CrCrLf allows it. A CR last in Avail is one alone: the caller that may have more
// text behind it gives enough (three bytes) or notes the CR (an LF next then ends nothing).
inline size_t LineEndLength(const char* P, size_t Avail, bool CrCrLf) noexcept
{
    if (P[0] == '\n')
        return 1;
    if (Avail >= 2 && P[1] == '\n')
        return 2;
    if (CrCrLf && Avail >= 3 && P[1] == '\r' && P[2] == '\n')
        return 3;
    return 1;
}

class TLineLexer {
public:
    static constexpr size_t TextBytes = 256 * 1024;

    explicit TLineLexer(TByteSource& Source);
    // Reads the first block: the byte-order mark selects the encoding.
    void Start() { FDecoder.Start(); }
    int64_t Consumed() const noexcept { return FDecoder.Consumed(); }

    // The window: Text from Pos to End is what is read and not yet taken; Base is the text before
    // Text[0].
    char* Text() const noexcept { return FText.get(); }
    size_t Pos = 0, End = 0;
    uint64_t Base = 0;
    int64_t LineNo = 1; // the 1-based line at Pos
    bool AfterCr = false;  // the last character taken was a CR: an LF right after it ends nothing
    bool LineStart = true; // Pos is at a line's start, before its quoting
    // Text from here on is kept through refills (NoKeep: none): a header read twice.
    static constexpr uint64_t NoKeep = UINT64_MAX;
    uint64_t Keep = NoKeep;
    // While Lazy, blocks are read in unchecked (see TTextDecoder::Fill): the text past Checked is
    // raw bytes, and is checked (CheckText) before anything but ASCII is judged in it.
    bool Lazy = false;
    bool Unchecked() const noexcept { return FChecked < End; }
    void CheckText();

    // Decodes more input behind what is left unread; false when nothing more came.
    bool Refill();
    // Refill, the new text checked.
    bool More();
    // At least Bytes of text from Pos on, unless the input ends or the window is full first.
    bool Ahead(size_t Bytes);

    // Consumes the line end at Pos.
    void TakeLineEnd();
    // The same where the text after it is in the window already (or the input has ended).
    void TakeLineEndHere() noexcept
    {
        const char* p = FText.get() + Pos;
        const size_t avail = End - Pos;
        const size_t n = LineEndLength(p, avail, true);
        AfterCr = p[0] == '\r' && avail == 1;
        Pos += n;
        ++LineNo;
    }
    // Consumes the rest of the current line and its line end; false, having stopped, once the text
    // read reaches Until first.
    bool SkipLine(uint64_t Until = UINT64_MAX);
    // Consumes the quoting and indentation at the start of a line.
    void SkipQuoting();
    // The next line as it stands, without its line end (CR CR LF is two); false at the end.
    bool NextLine(std::string& Line);

    // Judgements on the text from Pos on, which they do not consume.
    // From Pos + From to the line's end: only layout and at most one soft break.
    bool RestIsLineEnd(size_t From);
    // The text from Pos (at a line's start, after its quoting) to its line's end is prose: one of
    // its first ProseWindow characters is neither a digit nor layout.
    bool PieceIsProse(bool AtLineStart);
    // Where the pairs of this line, read as data, meet a character that is not one: that pair as
    // typed (a digit and what follows it, or two characters); empty when they do not.
    std::string FirstBadPair();
    // The line is a mail header field that says its part is base64-encoded.
    bool LineSaysBase64();

    // The offset of the first character from Pos + At on that is not layout (nor, with Quoting, a
    // quote mark), the window filled to hold it and Room bytes after it; End - Pos when the text
    // ends first. Layout counts the layout characters passed.
    size_t PastLayout(size_t At, bool Quoting, size_t Room = MaxCharBytes, size_t* Layout = nullptr);

private:
    TTextDecoder FDecoder;
    std::unique_ptr<char[]> FText;
    size_t FChecked = 0; // the text up to here is ASCII or decoded
};

// The block read straight into the text is handed over to the raw buffer from its first byte that
// is not ASCII.
static_assert(TLineLexer::TextBytes <= TTextDecoder::RawBytes);
