/*
 * Moves a window over the decoded text and judges or consumes lines in it. Refill slides the
 * window, dropping text already taken except from Keep on, and has the decoder fill behind End.
 * More and Ahead grow the window. PieceIsProse, FirstBadPair, RestIsLineEnd and LineSaysBase64
 * look ahead from Pos through PastLayout without moving it, while SkipLine, SkipQuoting,
 * TakeLineEnd and NextLine consume text. All of them share Pos, End, Base, LineNo and AfterCr, and
 * while Lazy the text past FChecked is raw bytes until CheckText decodes it.
 */
#include "engine/LineLexer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/LinePairs.h"
#include "rtl/SysUtils.h"

TLineLexer::TLineLexer(TByteSource& Source) : FDecoder(Source), FText(std::make_unique_for_overwrite<char[]>(TextBytes))
{
}

bool TLineLexer::Refill()
{
    // The text from Keep on stays (a header read twice); the rest before Pos makes room.
    const size_t drop = Keep == NoKeep ? Pos : std::min<size_t>(Pos, static_cast<size_t>(Keep - Base));
    if (drop > 0) {
        Base += drop;
        std::memmove(FText.get(), FText.get() + drop, End - drop);
        End -= drop;
        // The checked mark moves with the text; a mark inside the dropped part becomes 0.
        FChecked = FChecked > drop ? FChecked - drop : 0;
        Pos -= drop;
    }
    // What is left unchecked (a few bytes in a lazy read) is checked before anything is added to it.
    if (Unchecked())
        CheckText();
    const TTextDecoder::TFilled filled = FDecoder.Fill(FText.get(), End, TextBytes, Lazy);
    // When the decoder reports nothing unchecked, everything up to End counts as checked.
    if (!filled.Unchecked)
        FChecked = End;
    return filled.Made;
}

void TLineLexer::CheckText()
{
    // Text before Pos is taken already, so checking starts at whichever of FChecked and Pos is
    // later.
    FDecoder.Check(FText.get(), std::max(FChecked, Pos), End, TextBytes);
    FChecked = End;
}

bool TLineLexer::More()
{
    const bool more = Refill();
    if (Unchecked())
        CheckText();
    return more;
}

bool TLineLexer::Ahead(size_t Bytes)
{
    while (End - Pos < Bytes)
        if (!More() || (Pos == 0 && TextBytes - End < MaxCharBytes))
            break;
    return End - Pos >= Bytes;
}

void TLineLexer::TakeLineEnd()
{
    // A CR may begin CR CR LF, so three bytes are brought in before the length is judged.
    if (FText[Pos] == '\r')
        Ahead(3);
    TakeLineEndHere();
}

bool TLineLexer::SkipLine(uint64_t Until)
{
    for (;;) {
        if (Base + Pos >= Until)
            return false;
        if (Pos == End && !More())
            return true;
        const char* p = FText.get() + Pos;
        const char* e = static_cast<const char*>(std::memchr(p, '\n', End - Pos));
        const char* r = static_cast<const char*>(std::memchr(p, '\r', End - Pos));
        // The nearer of the first LF and the first CR. With neither, the whole window is passed
        // and refilled, so a line of any length goes through in blocks.
        const char* end = !e ? r : !r ? e : std::min(e, r);
        if (!end) {
            Pos = End;
            continue;
        }
        Pos = static_cast<size_t>(end - FText.get());
        TakeLineEnd();
        return true;
    }
}

size_t TLineLexer::PastLayout(size_t At, bool Quoting, size_t Room, size_t* Layout)
{
    for (;;) {
        if (End - Pos < At + Room)
            Ahead(At + Room);
        if (Pos + At >= End)
            return End - Pos;
        // Read unchecked (while lazy), a byte that is not ASCII is decoded before it is judged.
        if (static_cast<unsigned char>(FText[Pos + At]) >= 0x80 && Unchecked()) {
            CheckText();
            continue;
        }
        const char* p = FText.get() + Pos + At;
        if (const size_t n = LayoutAt(p, End - Pos - At)) {
            At += n;
            if (Layout)
                ++*Layout;
        } else if (Quoting && *p == '>') {
            ++At;
        } else {
            return At;
        }
    }
}

void TLineLexer::SkipQuoting()
{
    for (;;) {
        const size_t n = PastLayout(0, true, 2 * MaxCharBytes);
        Pos += n;
        // Stopped at the content or the text's end; else the window was full of quoting, which is
        // taken as it is passed, so that quoting of any length goes through.
        if (n == 0 || Pos < End)
            return;
    }
}

bool TLineLexer::RestIsLineEnd(size_t From)
{
    bool soft = false;
    for (size_t at = From;;) {
        at = PastLayout(at, false);
        // Layout up to a full window is taken as the line's end.
        if (Pos + at >= End || IsLineEnd(FText[Pos + at]))
            return true;
        // Only one "=" may stand between the content and the line end; a second one makes the rest
        // not a line end.
        if (FText[Pos + at] != '=' || soft)
            return false;
        soft = true;
        ++at;
    }
}

bool TLineLexer::PieceIsProse(bool AtLineStart)
{
    bool leading = true;
    size_t chars = 0;
    for (size_t at = 0;;) {
        size_t layout = 0;
        // Quote marks are passed only before the first character of a line's start. Layout counts
        // toward ProseWindow only after that first character.
        at = PastLayout(at, leading && AtLineStart, MaxCharBytes, &layout);
        if (!leading)
            chars += layout;
        if (Pos + at >= End || chars >= ProseWindow)
            return false;
        const char c = FText[Pos + at];
        if (IsLineEnd(c))
            return false;
        leading = false;
        if (HexDigitValue(c) >= 0) {
            ++at;
            ++chars;
            continue;
        }
        // For "4A 3F=" the "=" is a soft break and the piece is not prose; for "4A x" it is prose.
        return !(c == '=' && RestIsLineEnd(at + 1));
    }
}

std::string TLineLexer::FirstBadPair()
{
    size_t digits = 0;
    char last = 0;
    for (size_t at = 0;;) {
        at = PastLayout(at, false, 2 * MaxCharBytes);
        if (Pos + at >= End)
            return {};
        const char c = FText[Pos + at];
        if (HexDigitValue(c) >= 0) {
            last = c;
            ++digits;
            ++at;
            continue;
        }
        if (c == '=' && RestIsLineEnd(at + 1)) {
            ++at;
            continue;
        }
        const std::string_view rest(FText.get() + Pos + at, End - Pos - at);
        // After an odd count of digits, the lone last digit and the bad character form the pair.
        // In "4A4G" that is "4" and "G".
        if (digits % 2)
            return std::string(1, last) + BadPairChars(rest.substr(0, std::min(Utf8CharLength(static_cast<unsigned char>(c)), rest.size())));
        return BadPairChars(rest);
    }
}

bool TLineLexer::LineSaysBase64()
{
    constexpr std::string_view Field = "content-transfer-encoding:", Value = "base64";
    Ahead(Field.size() + Value.size() + 16);
    const std::string_view line(FText.get() + Pos, End - Pos);
    const auto startsWith = [&](size_t At, std::string_view Lower) {
        if (line.size() < At + Lower.size())
            return false;
        for (size_t i = 0; i < Lower.size(); ++i) {
            const char c = line[At + i];
            // Only ASCII letters are lowered, and Lower is given already in lower case.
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
    // The value must end there, so "base64x" does not match.
    return at == line.size() || IsLineEnd(line[at]) || line[at] == ' ' || line[at] == '\t' || line[at] == ';';
}

bool TLineLexer::NextLine(std::string& Line)
{
    Line.clear();
    bool any = false;
    for (;;) {
        if (Pos == End && !Refill())
            return any;
        // A CR that was last in the window before the refill ends its line, and this LF belongs to
        // it.
        if (AfterCr) {
            AfterCr = false;
            if (FText[Pos] == '\n') {
                ++Pos;
                continue;
            }
        }
        any = true;
        const char* p = FText.get() + Pos;
        const size_t left = End - Pos;
        const size_t n = static_cast<size_t>(std::find_if(p, p + left, IsLineEnd) - p);
        Line.append(p, n);
        Pos += n;
        if (n < left) {
            // Kept as it stands: a CR CR LF is a line end and a blank line.
            const size_t e = LineEndLength(p + n, left - n, false);
            AfterCr = p[n] == '\r' && left - n == 1;
            Pos += e;
            ++LineNo;
            return true;
        }
    }
}
