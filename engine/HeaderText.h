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

// Bytes of a header field as UTF-8: themselves when they are UTF-8; else GBK (headers written on
// Chinese Windows) when every byte from 0x80 up begins a pair of bytes both in 0xA1-0xFE; else
// Windows-1252.
std::string DecodeHeaderBytes(std::string_view S);

// A header field: DecodeHeaderBytes, cut to at most 64 bytes at a character boundary.
inline constexpr size_t HeaderFieldMaxBytes = 64;
std::string HeaderField(std::string_view S);

// A source file's name as a header records it, so that a restore reads back exactly that name.
struct TStoredName {
    std::string Name;
    bool Replaced = false;  // "|", ">", "\" or a control character became "_"
    bool Shortened = false; // over 64 bytes: the stem was cut, the extension kept
    bool Recoded = false;   // not UTF-8: read as GBK or Windows-1252
};
TStoredName StoredFileName(std::string_view FileName);

// True when a description can be written in a header and read back the same: it holds no "|",
// ">" and no control character.
bool DescriptionReadsBack(std::string_view Description);

// The size field of a header: decimal (or "$" and hexadecimal) from 0 to 4,294,967,295. A negative
// value raises ERangeError "Range check error"; anything else that is not such a number raises
// EConvertError "'<text>' is not a valid integer value".
uint32_t HeaderSizeValue(std::string_view S);

// Whether a line of DigitCount characters, handed over as it comes, would be taken for a header
// line: its digits decode to a text with something between "<" and ">". The digits are padded in
// front to a multiple of four, each group of four 0/1 digits gives a hexadecimal digit (other groups
// give none), two of those give a character.
class THeaderDigitScan {
public:
    explicit THeaderDigitScan(uint64_t DigitCount);
    void Digit(char C) noexcept;
    bool ReadsAsHeader() const noexcept;
    // True once more digits cannot change the answer.
    bool Decided() const noexcept { return FOpen > 0 && FClose > 0; }

private:
    int FGroupChars = 0; // characters in the current group of four
    bool FGroupBinary = true;
    unsigned FGroupValue = 0;
    int FHalf = -1;      // the first hexadecimal digit of a character, -1 for none
    uint64_t FChars = 0; // characters decoded so far
    uint64_t FOpen = 0;  // 1-based place of the first "<", 0 for none
    uint64_t FClose = 0; // of the first ">"
};

// Whether a text load would take Line, as the first of at least two lines, for a header line.
// Reads Line once, keeping no copy.
bool ReadsAsHeaderLine(std::string_view Line);
