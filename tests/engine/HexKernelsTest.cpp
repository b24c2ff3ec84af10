// The hex kernels: every version this processor runs gives the portable version's answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "engine/HexKernels.h"

namespace {

const THexKernel& PortableKernel()
{
    static const THexKernel k = SupportedHexKernels().front();
    return k;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Lengths around each vector width, one odd long one, and a few drawn at random (seeded).
std::vector<size_t> Lengths()
{
    std::vector<size_t> all{0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 127, 128, 129, 1000, 4099};
    std::mt19937 rng(2024);
    for (int i = 0; i < 12; ++i)
        all.push_back(rng() % 5000);
    return all;
}

std::string Encoded(const THexKernel& k, const std::vector<uint8_t>& bytes)
{
    // One guard character past the end: a version must write exactly 2 * Count characters.
    std::string out(2 * bytes.size() + 1, '#');
    k.Encode(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(out.back(), '#') << k.Name << " wrote past the end of " << bytes.size() << " bytes";
    out.pop_back();
    return out;
}

} // namespace

// Test names show the version's name rather than the bytes of the struct.
inline void PrintTo(const THexKernel& k, std::ostream* os)
{
    *os << k.Name;
}

class HexKernelTest : public testing::TestWithParam<THexKernel> {};

TEST_P(HexKernelTest, EncodesLikeThePortableVersion)
{
    for (const size_t n : Lengths()) {
        const auto bytes = RandomBytes(n, static_cast<uint32_t>(n));
        EXPECT_EQ(Encoded(GetParam(), bytes), Encoded(PortableKernel(), bytes)) << n << " bytes";
    }
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    const std::string text = Encoded(GetParam(), all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(2 * 0x9F, 8), "9FA0A1A2");
    EXPECT_EQ(text.substr(2 * 0xFC), "FCFDFEFF");
}

TEST_P(HexKernelTest, DecodesBothCasesAtEveryLength)
{
    for (const size_t n : Lengths()) {
        const auto bytes = RandomBytes(n, static_cast<uint32_t>(n) + 7);
        std::string text = Encoded(PortableKernel(), bytes);
        // Lower-case every other letter: a block holds both cases.
        for (size_t i = 0; i < text.size(); i += 2)
            if (text[i] >= 'A')
                text[i] = static_cast<char>(text[i] - 'A' + 'a');
        std::vector<uint8_t> out(n + 1, 0xEE);
        EXPECT_EQ(GetParam().Decode(text.data(), n, out.data()), n) << n << " pairs";
        EXPECT_EQ(out.back(), 0xEE) << GetParam().Name << " wrote past the end of " << n << " pairs";
        out.pop_back();
        EXPECT_EQ(out, bytes) << n << " pairs";
    }
}

// Every character that is no digit, put in turn at every place of a 64-pair run (two blocks of
// the widest version): the answer is that pair's index and the bytes before it are written.
TEST_P(HexKernelTest, StopsAtTheFirstBadPairAnywhere)
{
    constexpr size_t n = 64;
    const auto bytes = RandomBytes(n, 99);
    const std::string good = Encoded(PortableKernel(), bytes);
    std::string bad_chars;
    for (int c = 0; c < 256; ++c)
        if (!std::isxdigit(c))
            bad_chars += static_cast<char>(c);
    for (size_t at = 0; at < good.size(); ++at) {
        for (const char c : bad_chars) {
            std::string text = good;
            text[at] = c;
            std::vector<uint8_t> out(n, 0xEE);
            const size_t stop = GetParam().Decode(text.data(), n, out.data());
            ASSERT_EQ(stop, at / 2) << "char " << int(static_cast<uint8_t>(c)) << " at " << at;
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(stop), out.begin()))
                << "char " << int(static_cast<uint8_t>(c)) << " at " << at;
        }
    }
}

// Bytes with the high bit set whose low seven bits are digits ('0' | 0x80 and so on), and the
// bytes that bit 5 would fold onto letters, are no digits.
TEST_P(HexKernelTest, NearMissesAreNoDigits)
{
    const std::string near =
        std::string("\xB0\xB9\xC1\xC6\xE1\xE6\x10\x19\x01\x06\x21\x26\x2F\x3A\x40\x47\x60\x67\xFF\x80", 20);
    for (const char c : near) {
        std::string text(64, 'a');
        text[40] = c;
        std::vector<uint8_t> out(32);
        EXPECT_EQ(GetParam().Decode(text.data(), 32, out.data()), 20u) << "char " << int(static_cast<uint8_t>(c));
    }
}

// Whole lines like the first, up to the first that differs in its pairs, its line end or its
// length, or that the characters or the room cut off.
TEST_P(HexKernelTest, DecodesLinesUpToTheFirstThatIsNotLikeTheOthers)
{
    const std::string line = Encoded(PortableKernel(), RandomBytes(40, 3)); // 40 pairs: past one block
    const auto lines = [&](size_t n, const std::string& end) {
        std::string r;
        for (size_t i = 0; i < n; ++i)
            r += line + end;
        return r;
    };
    const struct {
        const char* name;
        std::string text;
        bool crLf;
        size_t room;
        size_t decoded;
    } cases[] = {
        {"CR LF lines", lines(5, "\r\n"), true, 1000, 5},
        {"LF lines", lines(5, "\n"), false, 1000, 5},
        {"LF lines read as CR LF", lines(5, "\n"), true, 1000, 0},
        {"CR LF lines read as LF", lines(5, "\r\n"), false, 1000, 0},
        {"a bad pair in the third line", lines(2, "\r\n") + line.substr(0, 50) + "G0" + line.substr(52) + "\r\n", true,
         1000, 2},
        {"a longer third line", lines(2, "\n") + line + "00\n", false, 1000, 2},
        {"a shorter third line", lines(2, "\n") + line.substr(2) + "\n" + lines(1, "\n"), false, 1000, 2},
        {"a blank line after two", lines(2, "\n") + "\n" + lines(2, "\n"), false, 1000, 2},
        {"the last line end missing", lines(3, "\r\n") + line + "\r", true, 1000, 3},
        {"room for two and a half lines", lines(5, "\r\n"), true, 100, 2},
        {"room for exactly three", lines(5, "\n"), false, 120, 3},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(c.room + 1, 0xEE);
        const size_t n = GetParam().DecodeLines(c.text.data(), c.text.size(), 40, c.crLf, out.data(), c.room);
        EXPECT_EQ(n, c.decoded) << c.name;
        EXPECT_EQ(out.back(), 0xEE) << c.name << ": wrote past the room";
        const auto bytes = RandomBytes(40, 3);
        for (size_t i = 0; i < std::min(n, c.decoded); ++i)
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin() + static_cast<ptrdiff_t>(40 * i)))
                << c.name << ", line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, HexKernelTest, testing::ValuesIn(SupportedHexKernels()),
                         [](const testing::TestParamInfo<THexKernel>& info) { return std::string(info.param.Name); });

TEST(HexKernelChoice, NamesOnlySupportedVersions)
{
    const std::string before = ActiveHexKernel();
    EXPECT_FALSE(SelectHexKernel("mmx"));
    EXPECT_EQ(ActiveHexKernel(), before);
    for (const THexKernel& k : SupportedHexKernels()) {
        ASSERT_TRUE(SelectHexKernel(k.Name));
        EXPECT_STREQ(ActiveHexKernel(), k.Name);
        char out[4];
        const uint8_t in[2] = {0xAB, 0x01};
        EncodeHexPairs(in, 2, out);
        EXPECT_EQ(std::string(out, 4), "AB01");
    }
    ASSERT_TRUE(SelectHexKernel(before));
}
