#pragma once
// The pieces of the header line: text as binary digits and back, splitting at separators, and
// the fields' encoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Classes.h"

// Binary digits: each hexadecimal digit 0-9, A-F is four digits 0/1. Other characters add nothing.
std::string HexDigitsToBin(std::string_view Digits);
// Pads to a multiple of four with leading 0s; a group of four that is not binary adds nothing.
std::string BinDigitsToHex(std::string_view Digits);
// 0-9 and A-F give 0 to 15; anything else (lower case too) gives 0.
int32_t HexDigitValue(char C);
// Eight binary digits per byte of Text; empty for a text of blanks only.
std::string TextToBinDigits(std::string_view Text);
// Eight binary digits back to one byte; a lone last hexadecimal digit d gives the byte 16 * d.
std::string BinDigitsToText(std::string_view Digits);
// Pieces of Text between the separators; at least one (an empty text gives one empty piece).
TStringArray SplitText(std::string_view Text, std::string_view Separator);
// The text after the first StartMark up to the first EndMark (markers found ignoring a-z case).
std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark);

// A header field: UTF-8 (bytes that are not valid UTF-8 are read as Windows-1252), cut to at most
// 64 bytes at a character boundary.
inline constexpr size_t HeaderFieldMaxBytes = 64;
std::string HeaderField(std::string_view S);
