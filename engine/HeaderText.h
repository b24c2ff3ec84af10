#pragma once
// The pieces of the header line: text as binary digits and back, splitting at separators, and
// the fields' encoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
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

// The header record. Both strings are UTF-8 of at most 64 bytes, cut at a character boundary.
struct THexquillHeader {
    std::string FileName;
    std::string Description;
    uint32_t Size = 0;
    // The CRC-32 of the bytes, written as a fourth field "CRC32:" and eight hexadecimal digits when
    // present. Readers that know three fields read such a header as before.
    std::optional<uint32_t> Crc32 = std::nullopt;

    friend bool operator==(const THexquillHeader&, const THexquillHeader&) = default;
};

// The header line of a record: its text "<FileName|Description|Size>" (with "|CRC32:XXXXXXXX"
// before the ">" when the record has a checksum) as binary digits.
std::string HeaderLineOf(const THexquillHeader& Header);

// A first line that is meant as a header but does not read as one. The message is what is wrong
// with its fields ("Range check error"), or "the header line is damaged" when its digits do not
// decode to a header at all (Detail then empty).
class EHeaderDamaged : public EConvertError {
public:
    explicit EHeaderDamaged(std::string ADetail)
        : EConvertError(ADetail.empty() ? std::string("the header line is damaged") : ADetail), Detail(std::move(ADetail))
    {
    }
    std::string Detail;
};

// Reads a line of characters as it comes, keeping only what judging it as a header line needs:
// the text its digits decode to up to the first ">" (at most MaxText characters), for each of the
// four ways the line's length pads it in front, and whether it is all 0/1 digits beginning with
// those of "<". The digits are padded in front to a multiple of four, each group of four 0/1
// digits gives a hexadecimal digit (other groups give none), two of those give a character.
class THeaderLineScan {
public:
    static constexpr size_t MaxText = 4096;
    void Add(std::string_view Chars) noexcept;
    // True once more characters cannot change the verdict.
    bool Decided() const noexcept;
    uint64_t Length() const noexcept { return FLength; }
    // At the end of the line: the text between the first "<" and the first ">" its digits decode
    // to (empty when there is none).
    std::string HeaderText() const;
    // Only 0/1 digits, the first eight those of "<" (00111100).
    bool LooksMeantAsHeader() const noexcept { return FAllBinary && FLength >= 8 && FOpenPrefix == 8; }

private:
    struct TPadding {
        int Half = -1;          // the first hexadecimal digit of a character, -1 for none
        std::string Text;       // characters decoded up to the first ">"
        size_t OpenAt = std::string::npos; // where the text after the first "<" begins in Text
        bool Closed = false;    // the first ">" came
        bool OpenAfter = false; // a "<" came after the first ">"
        bool Overflow = false;  // more than MaxText characters before any ">"
    };
    void HexDigit(TPadding& P, unsigned Value) noexcept;
    TPadding FPads[4];
    uint64_t FLength = 0;
    uint64_t FRun = 0;   // 0/1 digits in a row up to here
    unsigned FBits = 0;  // the last four of them
    bool FAllBinary = true;
    int FOpenPrefix = 0; // leading characters that match 00111100
};

// What a restore makes of the first line of a text (the first that is not blank).
enum class TFirstLineKind : uint8_t { Data, Header, Damaged };
// The verdict on a scanned line: a line of only 0/1 digits beginning with those of "<" is Damaged
// unless it is a whole number of characters (eight digits each) that reads as a header. Else a
// header when its digits decode to something between "<" and ">" (its fields then go into
// Header in order; a field's error makes it Damaged, with the fields before it set and the
// error's text in Detail); else Data. The restore and the convert check of a text without
// a header both ask this.
TFirstLineKind JudgeFirstLine(const THeaderLineScan& Scan, THexquillHeader& Header, std::string& Detail);
// The same for a whole line at hand.
TFirstLineKind JudgeFirstLine(std::string_view Line, THexquillHeader& Header, std::string& Detail);

// Reads a header line into Header. False, changing nothing, when the line decodes to nothing
// between "<" and ">"; else the fields are set in order and an error of a field leaves those
// before it set: fewer than three fields raise ERangeError, a size that is not a number from 0
// to 4,294,967,295 the errors of HeaderSizeValue, a fourth field "CRC32:" without eight
// hexadecimal digits EConvertError. Other fourth fields, and fields after it, are ignored.
bool ParseHeaderLineInto(std::string_view Line, THexquillHeader& Header);

// Whether a text load would take Line, as its first line, for a header line (its digits decode to
// something between "<" and ">"). Reads Line once, keeping no copy of it.
bool ReadsAsHeaderLine(std::string_view Line);
