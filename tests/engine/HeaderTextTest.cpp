// The header line: binary digits, its fields, the names it stores and the verdict on a first line.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/HeaderText.h"

// A size is a plain decimal number that fits 32 bits, as the writer writes it: any other spelling
// is damage, not another way to say a number.
TEST(HeaderText, SizesAreReadAsPlainUnsigned32BitNumbers)
{
    const struct {
        const char* text;
        uint32_t value;
    } good[] = {{"0", 0}, {"3", 3}, {"007", 7}, {"00000000002", 2}, {"2147483648", 2147483648u}, {"4294967295", 4294967295u}};
    for (const auto& g : good) {
        THexquillHeader h;
        ParseHeaderText(std::string("a||") + g.text, h);
        EXPECT_EQ(h.Size, g.value) << g.text;
    }
    for (const char* bad : {"4294967296", "x", "", "1.5", "$", "-4294967296", " 7", "$FFFFFFFF", "-0", "-1", "+3"}) {
        try {
            THexquillHeader h;
            ParseHeaderText(std::string("a||") + bad, h);
            ADD_FAILURE() << bad;
        } catch (const EHeaderDamaged& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

// A part's field comes last, after the checksum when there is one, and reads back exactly; a field
// that does not place the part inside the file is damage.
TEST(HeaderText, PartFieldsReadBackAndMustLieInsideTheFile)
{
    THexquillHeader written{"a.bin", "d", 100, 0xDEADBEEFu, THexquillHeader::TPart{3, 4, 60, 40, 0x0123ABCDu}};
    for (const bool crc : {true, false}) {
        if (!crc)
            written.Crc32.reset();
        const std::string text = BinDigitsToText(HeaderLineOf(written));
        EXPECT_EQ(text, crc ? "<a.bin|d|100|CRC32:DEADBEEF|PART:3/4,60,40,0123ABCD>" : "<a.bin|d|100|PART:3/4,60,40,0123ABCD>");
        THexquillHeader read;
        ParseHeaderText(std::string_view(text).substr(1, text.size() - 2), read);
        EXPECT_EQ(read, written);
    }
    for (const char* bad : {"PART:0/4,0,1,00000000", "PART:5/4,0,1,00000000", "PART:1/4,60,41,00000000",
                            "PART:1/4,0,0,00000000", "PART:1/4,4294967295,2,00000000", "PART:1/4,0,1,0000000a",
                            "PART:1/4,0,1", "PART:1,4,0,1,00000000", "PART:1/4,0,1,00000000,", "PART:1/4, 0,1,00000000",
                            "PART:1/4,0,1,00000000|x"}) {
        THexquillHeader h;
        EXPECT_THROW(ParseHeaderText(std::string("a||100|") + bad, h), EHeaderDamaged) << bad;
        EXPECT_THROW(ParseHeaderText(std::string("a||100|CRC32:00000000|") + bad, h), EHeaderDamaged) << bad;
    }
    // The checksum after the part, or a mistyped label: damage, never a text without its check.
    for (const char* bad : {"a||100|PART:1/1,0,100,00000000|CRC32:00000000", "a||100|PRT:1/1,0,100,00000000"}) {
        THexquillHeader h;
        EXPECT_THROW(ParseHeaderText(bad, h), EHeaderDamaged) << bad;
    }
}

// The start of a line: a header, one edit away from one (damaged), or data. The bytes of a line
// of pairs are judged as its digits are.
TEST(HeaderText, HeaderStartsAndLinesOneEditOff)
{
    const std::string head = TextToBinDigits("<a.bin||3>");
    const std::string rest = head.substr(8);
    const struct {
        const char* name;
        std::string line;
        THeaderStart start;
    } cases[] = {
        {"a header", head, THeaderStart::Header},
        {"the start of one, however short", "00111100", THeaderStart::Header},
        {"a digit changed", "00101100" + rest, THeaderStart::Damaged},
        {"a digit added", "001111100" + rest, THeaderStart::Damaged},
        {"a digit lost", "0011100" + rest, THeaderStart::Damaged},
        {"a stray space in the first eight", "0011 1100" + rest, THeaderStart::Damaged},
        {"a no-break space", "001\xC2\xA0" "11100" + rest, THeaderStart::Damaged},
        {"the digits of < seven places in", "1010101" + head, THeaderStart::Damaged},
        {"a hex letter in front", "A" + head, THeaderStart::Damaged},
        {"one edit off, but short", "00101100" + rest.substr(0, 20), THeaderStart::None},
        {"zeros", std::string(64, '0'), THeaderStart::None},
        {"ordinary pairs", "4142434445464748494A4B4C4D4E4F505152535455", THeaderStart::None},
        {"empty", "", THeaderStart::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderStartOf(c.line), c.start) << c.name;
    // Lines of pairs of the bytes 00, 01, 10 and 11 (whose digits are all 0 and 1).
    std::mt19937 gen(5);
    const uint8_t alphabet[] = {0x00, 0x01, 0x10, 0x11, 0x3C, 0x11};
    for (int round = 0; round < 20000; ++round) {
        uint8_t bytes[24];
        for (uint8_t& b : bytes)
            b = alphabet[gen() % sizeof alphabet];
        const size_t n = 1 + gen() % sizeof bytes;
        std::string digits;
        for (size_t i = 0; i < n; ++i) {
            digits += "0123456789ABCDEF"[bytes[i] >> 4];
            digits += "0123456789ABCDEF"[bytes[i] & 15];
        }
        ASSERT_EQ(HeaderStartOfBytes(bytes, n), HeaderStartOf(digits)) << digits;
        ASSERT_EQ(LooksLikeHeaderLineBytes(bytes, n), LooksLikeHeaderLine(digits)) << digits;
    }
}

TEST(HeaderText, StoredNamesAndDecodedFields)
{
    const struct {
        std::string name, stored;
        bool replaced, shortened, recoded;
    } cases[] = {
        {"a.bin", "a.bin", false, false, false},
        {"a|b>c\\d\x7F.bin", "a_b_c_d_.bin", true, false, false},
        {std::string(70, 'n'), std::string(64, 'n'), false, true, false},
        {std::string(70, 'n') + ".tar.gz", std::string(61, 'n') + ".gz", false, true, false},
        {"x." + std::string(70, 'e'), ("x." + std::string(70, 'e')).substr(0, 64), false, true, false},
        {"\xCA\xFD\xBE\xDD.bin", "\xE6\x95\xB0\xE6\x8D\xAE.bin", false, false, true},
        {"caf\xE9", "caf\xC3\xA9", false, false, true},
    };
    for (const auto& c : cases) {
        const TStoredName s = StoredFileName(c.name);
        EXPECT_EQ(s.Name, c.stored) << c.name;
        EXPECT_EQ(s.Replaced, c.replaced) << c.name;
        EXPECT_EQ(s.Shortened, c.shortened) << c.name;
        EXPECT_EQ(s.Recoded, c.recoded) << c.name;
    }
    EXPECT_TRUE(DescriptionReadsBack("v1 - v2 (<draft) \\ \xE6\x95\xB0"));
    for (const char* bad : {"a|b", "a>b", "tab\t", "\x7F"})
        EXPECT_FALSE(DescriptionReadsBack(bad)) << bad;
}

// Only the last field is the header's check: a description may begin with its label, with the
// check written after it or without one.
TEST(HeaderText, TheCheckIsTheLastFieldOnly)
{
    for (const bool checked : {false, true}) {
        THexquillHeader h{"n", "CHECK:1", 3};
        h.Crc32 = 0x352441C2u;
        h.Checked = checked;
        THexquillHeader back;
        ParseHeaderText(HeaderTextOf(h), back);
        EXPECT_EQ(back, h) << checked;
    }
    THexquillHeader h{"n", "", 3};
    h.Checked = true;
    std::string text = HeaderTextOf(h);
    text[0] = 'm'; // the check no longer holds
    THexquillHeader back;
    EXPECT_THROW(ParseHeaderText(text, back), EHeaderCheckFailed);
}
