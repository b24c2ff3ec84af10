// The lines of a text as the reader takes them: line ends of every kind, wherever the window's
// edge falls, and the quoting, layout and soft breaks around a line's content.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/LineLexer.h"
#include "engine/MemorySource.h"

namespace {

const std::string Nbsp = "\xC2\xA0", Ideographic = "\xE3\x80\x80", ZeroWidth = "\xE2\x80\x8B";

std::vector<std::string> NextLines(const std::string& Text)
{
    TMemorySource source(Text);
    TLineLexer lexer(source);
    lexer.Start();
    std::vector<std::string> lines;
    for (std::string line; lexer.NextLine(line);)
        lines.push_back(line);
    EXPECT_EQ(lexer.LineNo, static_cast<int64_t>(lines.size()) + 1 - (Text.empty() || IsLineEnd(Text.back()) ? 0 : 1));
    return lines;
}

// The lines SkipLine passes: the line number and the text after each line end.
std::vector<std::string> SkippedLines(const std::string& Text)
{
    TMemorySource source(Text);
    TLineLexer lexer(source);
    lexer.Start();
    std::vector<std::string> starts;
    while (lexer.SkipLine() && lexer.Ahead(1))
        starts.push_back(std::to_string(lexer.LineNo) + ":" + std::string(lexer.Text() + lexer.Pos, 1));
    return starts;
}

// A lexer standing at the start of Text, for a judgement on it.
struct TAt {
    std::string Text;
    TMemorySource Source{Text};
    TLineLexer Lexer{Source};
    explicit TAt(std::string T) : Text(std::move(T)) { Lexer.Start(); }
};

} // namespace

TEST(LineLexer, LineEndsOfEveryKind)
{
    // Kept as they stand (the converter's lines): CR CR LF is a line end and a blank line.
    EXPECT_EQ(NextLines("a\r\nb\rc\nd\r\r\ne"), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(NextLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(NextLines(""), std::vector<std::string>{});
    // Read as the text form: CR CR LF is one line end, as some mail gateways write one.
    EXPECT_EQ(SkippedLines("a\r\nb\rc\nd\r\r\ne\n\rf"), (std::vector<std::string>{"2:b", "3:c", "4:d", "5:e", "6:\r", "7:f"}));
}

// A CR LF split by the edge of the window is one line end, whatever the size of the line before.
TEST(LineLexer, ALineEndAcrossTheWindowsEdgeIsOne)
{
    for (size_t n = TLineLexer::TextBytes - 12; n <= TLineLexer::TextBytes + 4; ++n) {
        const std::string text = std::string(n, 'x') + "\r\ny\r\r\nz";
        const std::vector<std::string> lines = NextLines(text);
        ASSERT_EQ(lines.size(), 4u) << n;
        EXPECT_EQ(lines[1], "y");
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(SkippedLines(text), (std::vector<std::string>{"2:y", "3:z"})) << n;
    }
}

TEST(LineLexer, QuotingAndIndentationBeforeALine)
{
    const struct {
        const char* name;
        std::string text;
        size_t content; // where the line's content starts
    } cases[] = {
        {"none", "4142", 0},
        {"quoted", "> 4142", 2},
        {"quoted twice, spaced", "> > 4142", 4},
        {"quoted twice", ">>4142", 2},
        {"tab and spaces", "\t  4142", 3},
        {"Unicode spaces", Nbsp + Ideographic + ZeroWidth + "4142", 8},
        {"a blank line", "  \r\n41", 2},
        {"layout longer than the window", std::string(TLineLexer::TextBytes + 100, ' ') + "41", TLineLexer::TextBytes + 100},
    };
    for (const auto& c : cases) {
        TAt at(c.text);
        at.Lexer.SkipQuoting();
        EXPECT_EQ(at.Lexer.Base + at.Lexer.Pos, c.content) << c.name;
    }
}

// The judgements that tell data from prose, on a line's content: they take nothing.
TEST(LineLexer, JudgesTheRestOfALine)
{
    const struct {
        const char* name;
        std::string text;
        bool lineEnd;    // RestIsLineEnd(0)
        bool prose;      // PieceIsProse(true)
        std::string bad; // FirstBadPair(): empty where the line's pairs meet only its end
    } cases[] = {
        {"pairs", "41 42\r\n", false, false, ""},
        {"spaces then the end", "  \t\r\n", true, false, ""},
        {"a soft break", "  =  \r\nzz", true, false, ""},
        {"two soft breaks", "==\r\n", false, false, ""},
        {"a soft break inside pairs", "41=42\r\n", false, true, "=4"},
        {"a soft break after pairs", "4142=\r\n", false, false, ""},
        {"a greeting", "Hi Bob\r\n", false, true, "Hi"},
        {"its pairs half read", "Added cafe, see below", false, true, "e,"},
        {"quoting then prose", "> zz", false, true, "> "},
        {"a non-ASCII character", "4\xC3\xA9\r\n", false, true, "4\xC3\xA9"},
        {"digits for a whole window", std::string(ProseWindow, '4') + "zz", false, false, "zz"},
        {"prose just inside the window", std::string(ProseWindow - 1, '4') + "zz", false, true, "4z"},
        {"layout counts in the window", "4" + std::string(ProseWindow, ' ') + "zz", false, false, "4z"},
        {"the end of the text", "", true, false, ""},
    };
    for (const auto& c : cases) {
        TAt at(c.text);
        EXPECT_EQ(at.Lexer.RestIsLineEnd(0), c.lineEnd) << c.name;
        EXPECT_EQ(at.Lexer.PieceIsProse(true), c.prose) << c.name;
        EXPECT_EQ(at.Lexer.FirstBadPair(), c.bad) << c.name;
        EXPECT_EQ(at.Lexer.Pos, 0u) << c.name << ": nothing taken";
    }
}

TEST(LineLexer, AMailFieldSaysItsPartIsBase64)
{
    const struct {
        const char* text;
        bool says;
    } cases[] = {
        {"Content-Transfer-Encoding: base64\r\n", true},
        {"content-transfer-encoding:\tBASE64; x=y", true},
        {"Content-Transfer-Encoding: base64", true},
        {"Content-Transfer-Encoding: base64x", false},
        {"Content-Transfer-Encoding: quoted-printable", false},
        {"X-Content-Transfer-Encoding: base64", false},
    };
    for (const auto& c : cases) {
        TAt at(c.text);
        EXPECT_EQ(at.Lexer.LineSaysBase64(), c.says) << c.text;
    }
}
