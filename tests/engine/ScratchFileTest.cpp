// Files for the program's own use: where they go, that they never take a standard stream's
// descriptor, and that they leave nothing, unnamed or not.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "engine/PendingFiles.h"
#include "engine/ScratchFile.h"
#include "rtl/FileIo.h"
#include "ScratchFolder.h"

class ScratchFileTest : public TempDirTest {
protected:
    void TearDown() override { UnnamedFilesAllowed = true; }
    std::string Folder() const { return Dir.substr(0, Dir.size() - 1); }
};

TEST_F(ScratchFileTest, NeverTakesAStandardStreamAndLeavesNothing)
{
    // Started with standard input closed, the first free descriptor is 0.
    const int keep = ::dup(STDIN_FILENO);
    ASSERT_GE(keep, 0);
    ::close(STDIN_FILENO);
    {
        TScratchFile scratch(Folder(), "scratch");
        ::dup2(keep, STDIN_FILENO);
        EXPECT_GT(scratch.Fd(), STDERR_FILENO);
        EXPECT_TRUE(scratch.Unnamed());
        FileIo::WriteAllOrRaise(scratch.Fd(), "abc", 3);
        // Its path reads the same bytes.
        EXPECT_EQ(ReadFile(scratch.OpenPath()), "abc");
        EXPECT_EQ(EntryCount(), 0u);
    }
    ::close(keep);

    UnnamedFilesAllowed = false;
    {
        TScratchFile scratch(Folder(), "scratch");
        EXPECT_FALSE(scratch.Unnamed());
        EXPECT_EQ(scratch.OpenPath().rfind(Dir + "scratch.", 0), 0u) << scratch.OpenPath();
        EXPECT_EQ(EntryCount(), 1u);
        // An interrupt's handler removes it.
        RemovePendingTempFiles();
        EXPECT_EQ(EntryCount(), 0u);
    }
    {
        TScratchFile scratch(Folder(), "scratch");
        EXPECT_EQ(EntryCount(), 1u);
    }
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(ScratchFileTest, OneThatCannotBeMadeSaysWhy)
{
    for (const bool unnamed : {true, false}) {
        UnnamedFilesAllowed = unnamed;
        TScratchFile scratch(Path("none"), "scratch");
        EXPECT_EQ(scratch.Fd(), -1) << unnamed;
        EXPECT_EQ(scratch.Errno(), ENOENT) << unnamed;
    }
}

TEST(TemporaryFolderTest, IsTmpdirWhenSetElseTmp)
{
    const char* was = std::getenv("TMPDIR");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    const struct {
        const char* name;
        const char* tmpdir; // nullptr: unset
        std::string folder;
    } cases[] = {
        {"set", "/var/scratch", "/var/scratch"},
        {"empty", "", "/tmp"},
        {"unset", nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        EXPECT_EQ(TemporaryFolder(), c.folder) << c.name;
    }
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
