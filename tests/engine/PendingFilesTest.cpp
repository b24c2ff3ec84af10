// The table of files being written that an interrupt removes: what is in it and what is not, and
// that it stays within its bounds when full or given a path too long.

#include <gtest/gtest.h>
#include <linux/limits.h>

#include <set>
#include <string>
#include <vector>

#include "engine/PendingFiles.h"
#include "ScratchFolder.h"

class PendingFilesTest : public TempDirTest {};

TEST_F(PendingFilesTest, AnInterruptRemovesWhatIsPendingAndNothingElse)
{
    WriteFile(Path("other"), "x");
    WriteFile(Path("forgotten"), "x");
    ForgetPending(NotePending(Path("forgotten")));
    TPendingTemp pending(Path("pending"));
    WriteFile(pending.Path(), "x");

    RemovePendingTempFiles();
    EXPECT_FALSE(Exists(Path("pending")));
    EXPECT_TRUE(Exists(Path("forgotten")));
    EXPECT_TRUE(Exists(Path("other")));
}

TEST_F(PendingFilesTest, APendingFileGoesWithItsHolderUnlessKept)
{
    {
        TPendingTemp dropped(Path("dropped"));
        WriteFile(dropped.Path(), "x");
        TPendingTemp kept(Path("kept"));
        WriteFile(kept.Path(), "x");
        kept.Keep();
    }
    EXPECT_FALSE(Exists(Path("dropped")));
    EXPECT_TRUE(Exists(Path("kept")));
    // Forgotten with its holder: a later interrupt leaves it.
    RemovePendingTempFiles();
    EXPECT_TRUE(Exists(Path("kept")));
}

TEST_F(PendingFilesTest, AFullTableOrATooLongPathIsRefusedAndAFreedSlotServesAgain)
{
    std::vector<int> slots;
    for (int slot; (slot = NotePending(Path("x"))) >= 0;) {
        slots.push_back(slot);
        ASSERT_LT(slots.size(), 100000u) << "the table never fills";
    }
    EXPECT_EQ(std::set<int>(slots.begin(), slots.end()).size(), slots.size());
    ForgetPending(slots.back());
    EXPECT_EQ(NotePending(std::string(PATH_MAX, 'a')), -1);
    EXPECT_EQ(NotePending(std::string(PATH_MAX - 1, 'a')), slots.back());
    for (int slot : slots)
        ForgetPending(slot);
}
