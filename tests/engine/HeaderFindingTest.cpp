// Finding a header in a text as the lexer reads it: its start, its digits across line ends and
// quoting, where its data start, and its mend.

#include <gtest/gtest.h>

#include <string>

#include "CheckedHeader.h"
#include "engine/HeaderFinding.h"
#include "engine/MemorySource.h"

namespace {

// Everything Find learns about one text. Start stays None and the rest stays default when no
// header starts there. When reading throws, only Damaged is set and the fields from Rest onward
// keep their defaults.
struct TFound {
    THeaderStart Start = THeaderStart::None;
    THexquillHeader Header;
    bool Repaired = false;
    bool Damaged = false;
    std::string Rest; // the text from where the data start, to the end of the window
    bool LineStart = false;
    int64_t LineNo = 0;
};

// Builds a lexer over the whole text and passes any quoting at its start. It judges the start at
// position 0 and reads the header only if that start is not None. It then records where the lexer
// stands once the header has been taken.
TFound Find(const std::string& Text)
{
    TMemorySource source(Text);
    TLineLexer lexer(source);
    lexer.Start();
    // Without this, a quoted text such as "> " followed by the header would be judged from the
    // quote marks, not from the digits.
    lexer.SkipQuoting();
    TFound f;
    // A Damaged start still goes on to ReadHeaderAt; its throw is what marks the case as Damaged.
    f.Start = HeaderStartAt(lexer, 0);
    if (f.Start == THeaderStart::None)
        return f;
    try {
        f.Repaired = ReadHeaderAt(lexer, f.Header);
    } catch (const EHeaderDamaged&) {
        f.Damaged = true;
        return f;
    }
    // The lexer's position after ReadHeaderAt is the first data character, so Rest shows exactly
    // what the header left unread.
    f.Rest.assign(lexer.Text() + lexer.Pos, lexer.End - lexer.Pos);
    f.LineStart = lexer.LineStart;
    f.LineNo = lexer.LineNo;
    return f;
}

} // namespace

TEST(HeaderFinding, ReadsTheHeaderAcrossLinesAndStandsWhereItsDataStart)
{
    const std::string h = CheckedHeader("a.bin||3", "abc");
    std::string flipped = h;
    // Flips one binary digit inside the checked header; the read below must mend it and still
    // report the right fields and data start.
    flipped[100] = flipped[100] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string text;
        std::string rest;
        bool lineStart;
        int64_t lineNo;
    } cases[] = {
        {"on its own line", h + "\r\n616263\r\n", "616263\r\n", true, 2},
        {"wrapped and quoted", "> " + h.substr(0, 70) + " \r\n> " + h.substr(70, 90) + "=\n>\t" + h.substr(160) + "\r\n616263",
         "616263", true, 4},
        {"the data on its line", h + "616263\r\n", "616263\r\n", false, 1},
        {"CR CR LF after it", h + "\r\r\n616263", "616263", true, 2},
    };
    for (const auto& c : cases) {
        const TFound f = Find(c.text);
        EXPECT_EQ(f.Start, THeaderStart::Header) << c.name;
        EXPECT_FALSE(f.Damaged) << c.name;
        EXPECT_EQ(f.Header.FileName, "a.bin") << c.name;
        EXPECT_EQ(f.Header.Size, 3u) << c.name;
        EXPECT_FALSE(f.Repaired) << c.name;
        EXPECT_EQ(f.Rest, c.rest) << c.name;
        EXPECT_EQ(f.LineStart, c.lineStart) << c.name;
        EXPECT_EQ(f.LineNo, c.lineNo) << c.name;
    }
    const TFound mended = Find(flipped + "\r\n616263\r\n");
    EXPECT_TRUE(mended.Repaired);
    EXPECT_EQ(mended.Header.FileName, "a.bin");
    EXPECT_EQ(mended.Rest, "616263\r\n");
}

TEST(HeaderFinding, ADamagedStartIsNeverData)
{
    const std::string plain = TextToBinDigits("<a.bin||3>");
    // Hex pairs of 3C never start a header. A changed first digit is a Damaged start. A header cut
    // short, broken by a space or holding a size that is not a number starts as a Header but fails
    // when read.
    const struct {
        const char* name;
        std::string text;
        THeaderStart start;
        bool damaged;
    } cases[] = {
        {"pairs", "3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C\r\n", THeaderStart::None, false},
        {"a digit of < changed", "1" + plain.substr(1) + "\r\n616263\r\n", THeaderStart::Damaged, true},
        {"never closed", plain.substr(0, 72) + "\r\n", THeaderStart::Header, true},
        {"a space among its digits", plain.substr(0, 30) + " " + plain.substr(30) + "\r\n", THeaderStart::Header, true},
        {"a size that is no number", TextToBinDigits("<a.bin||x>") + "\r\n", THeaderStart::Header, true},
    };
    for (const auto& c : cases) {
        const TFound f = Find(c.text);
        EXPECT_EQ(f.Start, c.start) << c.name;
        EXPECT_EQ(f.Damaged, c.damaged) << c.name;
    }
}

TEST(HeaderFinding, AHeaderAheadAfterLayoutAndQuoting)
{
    const std::string h = TextToBinDigits("<a.bin||3>");
    const struct {
        const char* name;
        std::string text;
        bool atLineStart;
        bool ahead;
    } cases[] = {
        {"at once", h, false, true},
        {"after spaces", "  \t" + h, false, true},
        {"after quoting at a line's start", "> > " + h, true, true},
        {"pairs", "41424344", true, false},
        {"nothing", "", true, false},
    };
    for (const auto& c : cases) {
        TMemorySource source(c.text);
        TLineLexer lexer(source);
        lexer.Start();
        // HeaderAhead skips spaces and tabs, and quoting only when told it stands at a line's
        // start. It only peeks: the lexer's position must stay 0.
        EXPECT_EQ(HeaderAhead(lexer, c.atLineStart), c.ahead) << c.name;
        EXPECT_EQ(lexer.Pos, 0u) << c.name << ": nothing taken";
    }
}
