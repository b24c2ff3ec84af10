#include "engine/HeaderFinding.h"

#include <algorithm>
#include <string_view>

THeaderStart HeaderStartAt(TLineLexer& Lexer, size_t At)
{
    // A header's start is judged on its first digits, each of which may be written as up to four
    // bytes (a wide encoding decoded).
    constexpr size_t Window = 4 * (ShortestHeaderDigits + 8);
    if (Lexer.End - Lexer.Pos < At + Window)
        Lexer.Ahead(At + Window);
    if (Lexer.Pos + At >= Lexer.End)
        return THeaderStart::None;
    return HeaderStartOf(std::string_view(Lexer.Text() + Lexer.Pos + At, std::min(Lexer.End - Lexer.Pos - At, Window)));
}

bool HeaderAhead(TLineLexer& Lexer, bool AtLineStart)
{
    const size_t at = Lexer.PastLayout(0, AtLineStart);
    return Lexer.Pos + at < Lexer.End && HeaderStartAt(Lexer, at) != THeaderStart::None;
}

size_t WalkHeaderDigits(TLineLexer& Lexer, size_t Max, std::string* Digits)
{
    size_t taken = 0;
    while (taken < Max) {
        if (Lexer.End - Lexer.Pos < MaxCharBytes)
            Lexer.Ahead(MaxCharBytes);
        if (Lexer.Pos == Lexer.End)
            break; // the text ends inside it
        const char c = Lexer.Text()[Lexer.Pos];
        if (c == '0' || c == '1') {
            ++Lexer.Pos;
            ++taken;
            if (Digits)
                *Digits += c;
            continue;
        }
        // The line's digits end: only layout (or a soft break) may follow them, and the header
        // goes on in the next line, whose first character after its quoting is a digit.
        if (!Lexer.RestIsLineEnd(0))
            break;
        Lexer.SkipLine();
        Lexer.SkipQuoting();
        if (Lexer.Pos == Lexer.End || (Lexer.Text()[Lexer.Pos] != '0' && Lexer.Text()[Lexer.Pos] != '1'))
            break;
    }
    return taken;
}

bool ReadHeaderAt(TLineLexer& Lexer, THexquillHeader& Header)
{
    // The run of digits is read ahead and the header judged on it (a header mended may end a digit
    // earlier or later than its ">" says); then exactly its digits are taken.
    const uint64_t start = Lexer.Base + Lexer.Pos;
    const int64_t line = Lexer.LineNo;
    const bool afterCr = Lexer.AfterCr;
    std::string digits;
    Lexer.Keep = start;
    WalkHeaderDigits(Lexer, LongestHeaderDigits, &digits);
    Lexer.Keep = TLineLexer::NoKeep;
    Lexer.Pos = static_cast<size_t>(start - Lexer.Base);
    Lexer.LineNo = line;
    Lexer.AfterCr = afterCr;
    const THeaderDigitsRead read = HeaderFromDigits(digits, Header);
    WalkHeaderDigits(Lexer, read.Digits, nullptr);
    // What follows the ">" on its line is the first of the data (the line end was lost).
    if (Lexer.RestIsLineEnd(0)) {
        Lexer.SkipLine();
        Lexer.LineStart = true;
    } else {
        Lexer.LineStart = false;
    }
    return read.Repaired;
}
