#pragma once
// The pairs of one line of a text form as a restore reads them: the part it decodes, the bytes it
// gives, and a bad pair's characters as the user typed them. Lines are UTF-8 (the text form's
// reader makes them so), and a character counts as one however many bytes it takes.

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Classes.h"

// The part of a line of pairs that a restore decodes: the line without a lone last character,
// counting characters, not bytes (a line of three characters ending in "é" gives its first two).
std::string_view PairedPart(std::string_view Line);

// The two characters of a pair that is not hexadecimal, Rest beginning with its first: whole
// characters, as typed ("Z\xC3\xA9" for "Zé").
std::string BadPairChars(std::string_view Rest);
