// A text's header read from its start alone: what the window decides before a restore, and where
// an output path comes from.

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "engine/CommandError.h"
#include "engine/HeaderProbe.h"

class HeaderProbeTest : public TempDirTest {};

// Decided says whether the probe could judge the text within the bound it reads. Empty means only
// blank lines, and Found means a header was read. Prose longer than the default bound leaves the
// text undecided rather than without a header.
TEST_F(HeaderProbeTest, TellsAHeaderNoneAnEmptyTextAndAStartTooLongToJudge)
{
    const std::string header = TextToBinDigits("<a.bin|x|3>");
    const struct {
        const char* name;
        std::string text;
        bool decided, empty, found;
    } cases[] = {
        {"header", header + "\r\n414243\r\n\r\n", true, false, true},
        {"quoted, after prose", "Hi,\r\n\r\n> " + header + "\r\n> 414243\r\n", true, false, true},
        {"pairs", "414243\r\n", true, false, false},
        {"blank lines only", "\r\n \r\n\t\r\n", true, true, false},
        {"prose longer than the probe reads", std::string(300 * 1024, 'x') + "\r\n" + header + "\r\n414243\r\n", false, false, false},
    };
    for (const auto& c : cases) {
        WriteFile(Path("t.txt"), c.text);
        // The probe is called with the default bound here, so the 300 KiB of prose in the last
        // case stops it before the header.
        const TTextHeader h = ReadTextHeader(Path("t.txt"));
        EXPECT_EQ(h.Decided, c.decided) << c.name;
        EXPECT_EQ(h.Empty, c.empty) << c.name;
        EXPECT_EQ(h.Found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(h.Header, (THexquillHeader{"a.bin", "x", 3})) << c.name;
        }
    }
    // Without a bound the long prose is read past, to the header.
    WriteFile(Path("t.txt"), cases[4].text);
    // The second argument is the bound. UINT64_MAX lets the probe read as far as the header.
    EXPECT_TRUE(ReadTextHeader(Path("t.txt"), UINT64_MAX).Found);
}

TEST_F(HeaderProbeTest, ADamagedHeaderOrAMissingFileIsRefusedNamingIt)
{
    // Two faults in the header's digits: one flipped, then one removed further on.
    std::string damaged = TextToBinDigits("<a.bin|x|3>");
    damaged[20] = damaged[20] == '0' ? '1' : '0';
    damaged.erase(30, 1);
    WriteFile(Path("d.txt"), damaged + "\r\n414243\r\n");
    // none.txt is never written. Both the damaged text and the missing file must raise an
    // ECommandError whose message contains the file's name.
    for (const std::string& name : {std::string("d.txt"), std::string("none.txt")}) {
        try {
            ReadTextHeader(Path(name));
            ADD_FAILURE() << name << ": no error";
        } catch (const ECommandError& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        }
    }
}
