// The names the commands give their outputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/OutputNaming.h"

TEST(OutputNames, StemTextPathAndSafeName)
{
    const struct {
        const char *in, *stem;
    } stems[] = {
        {"/d/report.final.pdf", "/d/report"}, {"/d/README", "/d/README"}, {"/d/.cfg", "/d/"}, {"a.b/c", "a.b/c"},
    };
    for (const auto& s : stems)
        EXPECT_EQ(FileNameStem(s.in), s.stem) << s.in;
    EXPECT_EQ(TextOutputPath("/d/a.bin"), "/d/a.txt");
    EXPECT_EQ(TextOutputPath("/d/x.txt"), "/d/x.txt.txt");

    const struct {
        const char* header;
        const char* safe;
    } good[] = {{"a.bin", "a.bin"}, {"../x", "x"}, {"/etc/x", "x"}, {"C:\\d\\x.doc", "x.doc"}, {"...", "..."}};
    for (const auto& g : good)
        EXPECT_EQ(SafeOutputName(g.header), g.safe) << g.header;
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/..", "dir/", "a\x01" "b", "x\x7F", std::string("a\0b", 3)})
        EXPECT_THROW(SafeOutputName(bad), EOutputNameError) << testing::PrintToString(bad);
}
