#pragma once
// Finding a header in a text as the lexer reads it: where one starts (or a damaged one), and its
// run of 0/1 digits across line ends read into the header record, mended by its check when one
// digit is wrong (HeaderFromDigits).

#include <cstddef>
#include <string>

#include "engine/HeaderText.h"
#include "engine/LineLexer.h"

// What the text from Lexer.Pos + At on starts: a header, a damaged one, or neither.
THeaderStart HeaderStartAt(TLineLexer& Lexer, size_t At);
// The text from Lexer.Pos on begins a header line (or a damaged one), after layout (and quoting
// at a line's start).
bool HeaderAhead(TLineLexer& Lexer, bool AtLineStart);
// Takes up to Max digits of a header's run (0/1 digits across line ends, each line's quoting and
// layout passed over), adding them to Digits when given; the count taken.
size_t WalkHeaderDigits(TLineLexer& Lexer, size_t Max, std::string* Digits);
// Reads the header that starts at Lexer.Pos into Header and stands where its data start: after
// its line, or right after its ">" when something other than layout follows it there. True when
// it was mended. A header that does not read raises EHeaderDamaged, its fields before the fault
// in Header.
bool ReadHeaderAt(TLineLexer& Lexer, THexquillHeader& Header);
