// The names the commands give their outputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MemoryDisk.h"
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
    // A source already ending in .txt gets a second .txt, so the text never takes the source's own
    // name.
    EXPECT_EQ(TextOutputPath("/d/x.txt"), "/d/x.txt.txt");

    const struct {
        const char* header;
        const char* safe;
    } good[] = {{"a.bin", "a.bin"}, {"../x", "x"}, {"/etc/x", "x"}, {"C:\\d\\x.doc", "x.doc"}, {"...", "..."}};
    for (const auto& g : good)
        EXPECT_EQ(SafeOutputName(g.header), g.safe) << g.header;
    // Names left empty or dot-only, ending in a slash, or holding control characters or a NUL are
    // refused.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/..", "dir/", "a\x01" "b", "x\x7F", std::string("a\0b", 3)})
        EXPECT_THROW(SafeOutputName(bad), EOutputNameError) << testing::PrintToString(bad);
}

// Names of files that do not exist are the same file when their paths are, "." and ".." resolved;
// files that exist are the same by identity, whatever the spelling.
TEST(OutputNames, SameFileByPathOrIdentity)
{
    TMemoryDisk disk;
    disk.AddFile("d/a.bin", "A");
    disk.AddFile("d/b.bin", "B");
    const struct {
        const char *name, *a, *b;
        bool same;
    } cases[] = {
        {"one spelling", "d/x", "d/x", true},
        {"dot and doubled slash", "d/./x", "d//x", true},
        {"up and back down", "d/e/../x", "d/x", true},
        {"up past a relative start", "../x", "x", false},
        {"up past the root", "/../x", "/x", true},
        {"absolute and relative", "/d/x", "d/x", false},
        {"other names", "d/x", "d/y", false},
        {"a file and a missing name", "d/a.bin", "d/x", false},
        {"two files", "d/a.bin", "d/b.bin", false},
    };
    // ".." past a relative start is kept, so "../x" and "x" differ, while ".." at the root stays
    // at the root.
    for (const auto& c : cases)
        EXPECT_EQ(SameFile(c.a, c.b, disk), c.same) << c.name;
}
