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

// The header record. Both strings are UTF-8 of at most 64 bytes, cut at a character boundary.
struct THexquillHeader {
    std::string FileName;
    std::string Description;
    uint32_t Size = 0;
    // The CRC-32 of the bytes, written as a fourth field "CRC32:" and eight hexadecimal digits when
    // present. Readers that know three fields read such a header as before.
    std::optional<uint32_t> Crc32 = std::nullopt;
    // A part of the file, when the text holds only some of its bytes: written as a last field
    // "PART:k/n,offset,length,XXXXXXXX" (the CRC-32 of the part's own bytes).
    struct TPart {
        uint32_t Index = 1; // 1 to Count
        uint32_t Count = 1;
        uint32_t Offset = 0;
        uint32_t Length = 0;
        uint32_t Crc32 = 0;
        friend bool operator==(const TPart&, const TPart&) = default;
    };
    std::optional<TPart> Part = std::nullopt;
    // A check over the header's own text, written as a last field "CHECK:XXXXXXXX": the CRC-32 of
    // the text between "<" and the "|" before it. A digit changed, lost, added or swapped anywhere
    // in the header then shows, and one such digit can be mended (HeaderFromDigits).
    bool Checked = false;

    friend bool operator==(const THexquillHeader&, const THexquillHeader&) = default;
};

// The header line of a record: its text "<FileName|Description|Size>" (with "|CRC32:XXXXXXXX"
// before the ">" when the record has a checksum, then "|PART:k/n,offset,length,XXXXXXXX" for a
// part, then "|CHECK:XXXXXXXX" when Checked) as binary digits.
std::string HeaderLineOf(const THexquillHeader& Header);
// The header's text between "<" and ">", as HeaderLineOf writes it.
std::string HeaderTextOf(const THexquillHeader& Header);

// A header that does not read as one. The message is what is wrong with its fields ("'x' is not a
// valid integer value"), or "the header line is damaged" when its digits do not make a header at
// all (Detail then empty).
class EHeaderDamaged : public EConvertError {
public:
    explicit EHeaderDamaged(std::string ADetail = {})
        : EConvertError(ADetail.empty() ? std::string("the header line is damaged") : ADetail), Detail(std::move(ADetail))
    {
    }
    std::string Detail;
};

// The digits of "<": a line whose content begins with them starts a header.
inline constexpr std::string_view HeaderOpenDigits = "00111100";
// A header is at least "<||0>": 40 digits.
inline constexpr size_t ShortestHeaderDigits = 40;
// The most characters a header may have before its ">".
inline constexpr size_t LongestHeaderChars = 4096;

// What the start of a line's content says about the line (Content needs only its first
// ShortestHeaderDigits + 8 characters): Header when it begins with the digits of "<"; Damaged when
// one edit away from that, followed by 0/1 digits to ShortestHeaderDigits (a character changed,
// added or lost in the first eight, or the digits of "<" one to seven places in); else None.
enum class THeaderStart : uint8_t { None, Header, Damaged };
THeaderStart HeaderStartOf(std::string_view Content);
// A line of a text without a header that would be a header line: it begins with the digits of
// "<" and at least ShortestHeaderDigits 0/1 digits. Such a line among the pairs is refused.
bool LooksLikeHeaderLine(std::string_view Content) noexcept;
// The same two judgements on a line of pairs given as its bytes (the first ShortestHeaderDigits/2
// of them are enough).
THeaderStart HeaderStartOfBytes(const uint8_t* Bytes, size_t Count);
bool LooksLikeHeaderLineBytes(const uint8_t* Bytes, size_t Count) noexcept;

// The header's own check does not hold: some digit of it is not as written.
class EHeaderCheckFailed : public EHeaderDamaged {
public:
    EHeaderCheckFailed() = default;
};

// The header record from the characters its digits make between "<" and ">" (exclusive): three
// fields, then "CRC32:" and eight upper-case hexadecimal digits, then a part's field, then the
// header's check, each optional; the size a plain decimal number up to 4,294,967,295, a part's
// numbers plain decimals that lie within the file (1 <= k <= n <= size, its bytes inside the size,
// at least one of them). Anything else raises EHeaderDamaged (with the fields before the fault
// set in Header); a check that does not hold raises EHeaderCheckFailed.
void ParseHeaderText(std::string_view Text, THexquillHeader& Header);

// A header read into Header from the run of 0/1 digits that begins with it (Digits; what follows
// the header in the run may be anything). The count of digits the header took; Repaired when its
// check failed and one digit changed, added or lost (and only that one) made it hold. Raises
// EHeaderDamaged as ParseHeaderText does, with the fields before the fault set in Header, when
// the digits make no header and no single mend does.
struct THeaderDigitsRead {
    size_t Digits = 0;
    bool Repaired = false;
};
THeaderDigitsRead HeaderFromDigits(std::string_view Digits, THexquillHeader& Header);
// The most digits HeaderFromDigits looks at: the longest header, its ">" and one digit more.
inline constexpr size_t LongestHeaderDigits = 8 * (LongestHeaderChars + 2) + 1;
