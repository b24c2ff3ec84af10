// The commands on a disk held in memory, with no file system under them: what the page in a
// browser runs. Every path here is one the machine's own disk does not have, so a command that
// went past the disk it was given would fail.

#include <gtest/gtest.h>

#include <string>

#include "RandomBytes.h"
#include "engine/Commands.h"
#include "engine/MemoryDisk.h"

namespace {

const std::string Src = "/hexquill-memory/src";
const std::string Texts = "/hexquill-memory/texts";
const std::string Out = "/hexquill-memory/out";

class MemoryDiskTest : public ::testing::Test {
protected:
    // SetUp adds the three folders before the source file, and the cases in the first test call it
    // again on a fresh Disk. Each case then starts with only the photo, so no earlier case's texts
    // or output sit in its folders.
    void SetUp() override
    {
        for (const std::string& folder : {Src, Texts, Out})
            Disk.AddFolder(folder);
        Disk.AddFile(Src + "/photo.jpg", Bytes);
    }

    // A PartSize of 0 asks for one whole text. With ToStandardOutput the Output path is left
    // empty, and the text goes to the disk's standard output instead of a file.
    TCommandResult Convert(uint64_t PartSize = 0, bool ToStandardOutput = false)
    {
        TConvertRequest request;
        request.Source = Src + "/photo.jpg";
        request.Output = ToStandardOutput ? "" : Texts;
        request.ToStandardOutput = ToStandardOutput;
        request.PartSize = PartSize;
        request.Disk = &Disk;
        return ConvertToText(request);
    }

    TRestoreRequest RestoreOf(const std::string& Text)
    {
        TRestoreRequest request;
        request.TextFile = Text;
        request.Output = Out;
        request.Disk = &Disk;
        return request;
    }

    // Returns the error a restore throws. If the restore succeeds instead, the test fails and a
    // placeholder error is returned so the caller can go on.
    ECommandError Failure(const TRestoreRequest& Request)
    {
        try {
            RestoreToFile(Request);
        } catch (const ECommandError& e) {
            return e;
        }
        ADD_FAILURE() << "restored";
        return ECommandError("", "restored");
    }

    // Declared before Disk, so it is filled before SetUp stores it. Fixed seed 7 gives the same
    // 50000 bytes each run.
    const std::string Bytes = RandomBytes(50000, 7);
    TMemoryDisk Disk;
};

} // namespace

TEST_F(MemoryDiskTest, ConvertsAndRestoresWholeAndInParts)
{
    struct TCase {
        const char* Name;
        uint64_t PartSize;
        bool PartsBeside; // the other parts found beside the first, not named
    };
    const TCase cases[] = {
        {"whole text", 0, false},
        {"parts named", 40000, false},
        {"parts beside the first", 40000, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A stale photo.jpg in Out would be refused as an existing output, and stale parts could
        // be found beside the first.
        Disk = TMemoryDisk();
        SetUp();
        const TCommandResult text = Convert(c.PartSize);
        // The text of 50000 bytes splits into three parts of at most 40000 bytes, so the first is
        // named part1-of-3.
        ASSERT_EQ(text.OutputPath, c.PartSize ? Texts + "/photo.part1-of-3.txt" : Texts + "/photo.txt");
        // Every text, whole or a part, ends with a blank line: two CR LF.
        EXPECT_EQ(Disk.FileBytes(text.OutputPath).substr(Disk.FileBytes(text.OutputPath).size() - 4), "\r\n\r\n");
        TRestoreRequest request = RestoreOf(text.OutputPath);
        if (c.PartsBeside)
            request.PartsBeside = true;
        else
            for (size_t i = 1; i < text.OutputPaths.size(); ++i)
                request.MoreTexts.push_back(text.OutputPaths[i]);
        const TCommandResult restored = RestoreToFile(request);
        EXPECT_EQ(restored.OutputPath, Out + "/photo.jpg");
        EXPECT_EQ(Disk.FileBytes(Out + "/photo.jpg"), Bytes);
        // Joined has one entry when parts were joined, and none for a whole text.
        EXPECT_EQ(restored.Joined.size(), c.PartSize ? 1u : 0u);
        EXPECT_EQ(Disk.OpenFiles(), 0);
    }
}

TEST_F(MemoryDiskTest, ConvertsToStandardOutputAsToAFile)
{
    // The text written to a file and the text written to standard output are byte for byte the
    // same.
    const std::string file = Disk.FileBytes(Convert().OutputPath);
    Convert(0, true);
    EXPECT_EQ(Disk.StandardOutputBytes(), file);
}

TEST_F(MemoryDiskTest, AnOutputThatExistsIsRefusedOrHeldAndNothingIsLeft)
{
    const std::string text = Convert().OutputPath;
    Disk.AddFile(Out + "/photo.jpg", "older");
    const ECommandError refused = Failure(RestoreOf(text));
    EXPECT_EQ(refused.Kind(), TCommandErrorKind::OutputExists);
    EXPECT_EQ(refused.FileName(), Out + "/photo.jpg");
    EXPECT_EQ(Disk.FileBytes(Out + "/photo.jpg"), "older");

    TRestoreRequest hold = RestoreOf(text);
    // The restore is held instead of refused: dropping the held result leaves the older file, and
    // PlaceHeldOutput puts the restored bytes over it.
    hold.HoldOverExisting = true;
    TCommandResult dropped = RestoreToFile(hold);
    ASSERT_TRUE(dropped.Held);
    dropped.Held.reset();
    EXPECT_EQ(Disk.FileBytes(Out + "/photo.jpg"), "older");
    TCommandResult placed = RestoreToFile(hold);
    PlaceHeldOutput(text, placed);
    EXPECT_EQ(Disk.FileBytes(Out + "/photo.jpg"), Bytes);
    EXPECT_EQ(Disk.OpenFiles(), 0);
}

TEST_F(MemoryDiskTest, AMissingPartLeavesNoOutput)
{
    const TCommandResult parts = Convert(40000);
    TRestoreRequest request = RestoreOf(parts.OutputPaths[0]);
    // Parts 1 and 3 of 3 are given, so part 2 is missing.
    request.MoreTexts = {parts.OutputPaths[2]};
    EXPECT_EQ(Failure(request).Id(), TMessageId::PartsMissing);
    EXPECT_FALSE(Disk.HasFile(Out + "/photo.jpg"));
    EXPECT_EQ(Disk.OpenFiles(), 0);
}
