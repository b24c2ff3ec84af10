// The header line: binary digits, its fields, the names it stores and the verdict on a first line.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/HeaderText.h"

TEST(HeaderText, SizesAreReadAsUnsigned32BitNumbers)
{
    const struct {
        const char* text;
        uint32_t value;
    } good[] = {{"0", 0}, {"3", 3}, {" 7", 7}, {"2147483648", 2147483648u}, {"4294967295", 4294967295u}, {"$FFFFFFFF", 4294967295u}, {"-0", 0}};
    for (const auto& g : good)
        EXPECT_EQ(HeaderSizeValue(g.text), g.value) << g.text;
    for (const char* bad : {"4294967296", "x", "", "1.5", "$", "-4294967296"}) {
        try {
            HeaderSizeValue(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
    EXPECT_THROW(HeaderSizeValue("-1"), ERangeError);
}

// ReadsAsHeaderLine answers what decoding the whole line would, without the copies.
TEST(HeaderText, ReadsAsHeaderLineAgreesWithTheFullDecode)
{
    auto full = [](const std::string& line) { return !TextBetween(BinDigitsToText(line), "<", ">").empty(); };
    const std::string lt = TextToBinDigits("<"), gt = TextToBinDigits(">"), x = TextToBinDigits("x");
    const struct {
        std::string line;
        bool header;
    } cases[] = {
        {TextToBinDigits("<a.bin||3>"), true},
        {lt + gt, false},          // nothing between
        {x + gt, true},            // no "<": the text before ">" counts
        {gt + x + lt, false},      // ">" before "<"
        {x + gt + lt, false},      // a "<" after the first ">"
        {"4142434445", false},
        {"", false},
        {"   ", false},
        {"1" + x + x + gt, false}, // padded in front to whole groups, which moves every pair
        {x + "A" + gt, true},      // groups that are not binary give nothing
        {x + "AB" + gt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadsAsHeaderLine(c.line), c.header) << c.line;
        EXPECT_EQ(full(c.line), c.header) << c.line;
    }
    uint32_t seed = 99;
    const char alphabet[] = "0011223CE";
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        seed = seed * 1664525u + 1013904223u;
        const size_t length = seed >> 27;
        for (size_t k = 0; k < length * 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            line += alphabet[(seed >> 24) % 9];
        }
        ASSERT_EQ(ReadsAsHeaderLine(line), full(line)) << line;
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
