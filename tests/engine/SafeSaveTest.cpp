// The durable save: the order of the calls that make an output survive a crash, what is left in
// the folder while and after it writes, and what it never replaces, on the road of unnamed files
// and on the named one.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/FileIo.h"
#include "engine/SafeSave.h"
#include "engine/ScratchFile.h"
#include "ScratchFolder.h"

namespace {

// The save's system calls, recorded as they succeed and passed on to the real ones.
struct TCallRecord {
    std::vector<std::string> Calls;
    ino_t SyncedFile = 0; // the file the last file sync was for
};
TCallRecord* Record = nullptr;
const TSaveSystemCalls RealCalls = SaveSystemCalls;

int RecordedFSync(int Fd)
{
    const int r = RealCalls.FSync(Fd);
    struct stat st;
    if (r == 0 && ::fstat(Fd, &st) == 0) {
        Record->Calls.push_back(S_ISDIR(st.st_mode) ? "sync folder" : "sync file");
        if (!S_ISDIR(st.st_mode))
            Record->SyncedFile = st.st_ino;
    }
    return r;
}

int RecordedLinkAt(int OldDirFd, const char* OldPath, int NewDirFd, const char* NewPath, int Flags)
{
    const int r = RealCalls.LinkAt(OldDirFd, OldPath, NewDirFd, NewPath, Flags);
    if (r == 0)
        Record->Calls.push_back("link");
    return r;
}

int RecordedRenameAt2(int OldDirFd, const char* OldPath, int NewDirFd, const char* NewPath, unsigned Flags)
{
    const int r = RealCalls.RenameAt2(OldDirFd, OldPath, NewDirFd, NewPath, Flags);
    if (r == 0)
        Record->Calls.push_back(Flags & RENAME_NOREPLACE ? "rename (no replace)" : "rename");
    return r;
}

ino_t InodeOf(const std::string& Path)
{
    struct stat st {};
    ::lstat(Path.c_str(), &st);
    return st.st_ino;
}

mode_t ModeOf(const std::string& Path)
{
    struct stat st {};
    ::lstat(Path.c_str(), &st);
    return st.st_mode & 07777;
}

struct TOrderCase {
    const char* Name;
    bool Unnamed;  // the road of a file system with unnamed files, or the named one
    bool Existing; // an output is there already
    TSaveOptions Options;
    std::vector<std::string> Calls;
};

void PrintTo(const TOrderCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

// The road of a file system with unnamed files.
const TOrderCase UnnamedOrderCases[] = {
    {"NewOutput", true, false, {false, false}, {"link"}},
    {"NewOutputMayReplace", true, false, {true, false}, {"link"}},
    {"NewOutputSynced", true, false, {false, true}, {"sync file", "link", "sync folder"}},
    {"Replacement", true, true, {true, false}, {"sync file", "link", "rename", "sync folder"}},
    {"ReplacementSynced", true, true, {true, true}, {"sync file", "link", "rename", "sync folder"}},
};
// The named road, of other file systems and of a writer by name.
const TOrderCase NamedOrderCases[] = {
    {"NewOutput", false, false, {false, false}, {"rename (no replace)"}},
    {"NewOutputSynced", false, false, {false, true}, {"sync file", "rename (no replace)", "sync folder"}},
    {"Replacement", false, true, {true, false}, {"sync file", "rename", "sync folder"}},
};

} // namespace

class SaveOrderTest : public TempDirTest, public ::testing::WithParamInterface<TOrderCase> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Record = &FRecord;
        SaveSystemCalls = {RecordedFSync, RecordedLinkAt, RecordedRenameAt2};
        UnnamedFilesAllowed = GetParam().Unnamed;
    }
    void TearDown() override
    {
        SaveSystemCalls = RealCalls;
        UnnamedFilesAllowed = true;
        Record = nullptr;
    }
    TCallRecord FRecord;
};

TEST_P(SaveOrderTest, SyncsBeforeTheNameMovesAndTheFolderAfter)
{
    const TOrderCase& c = GetParam();
    const std::string out = Path("out.bin");
    if (c.Existing) {
        WriteFile(out, "old");
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    }
    const bool saved = SaveViaDescriptor(out, [](int Fd) {
        FileIo::WriteAllOrRaise(Fd, "new", 3);
        return true;
    }, c.Options);
    EXPECT_TRUE(saved);
    EXPECT_EQ(ReadFile(out), "new");
    EXPECT_EQ(FRecord.Calls, c.Calls);
    // The file synced is the one that now holds the name.
    if (!c.Calls.empty() && c.Calls.front() == "sync file") {
        EXPECT_EQ(FRecord.SyncedFile, InodeOf(out));
    }
    if (c.Existing) {
        EXPECT_EQ(ModeOf(out), 0640u);
    }
    EXPECT_EQ(EntryCount(), 1u);
}

const auto CaseName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Unnamed, SaveOrderTest, ::testing::ValuesIn(UnnamedOrderCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Named, SaveOrderTest, ::testing::ValuesIn(NamedOrderCases), CaseName);

namespace {

// The two roads to a new file: unnamed where the file system can, else a hidden name.
struct TRoad {
    const char* Name;
    bool Unnamed;
};
const TRoad Roads[] = {{"Unnamed", true}, {"Named", false}};
void PrintTo(const TRoad& R, std::ostream* Os)
{
    *Os << R.Name;
}

} // namespace

class SaveRoadTest : public TempDirTest, public ::testing::WithParamInterface<TRoad> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        UnnamedFilesAllowed = GetParam().Unnamed;
    }
    void TearDown() override { UnnamedFilesAllowed = true; }

    static bool WriteNew(int Fd)
    {
        FileIo::WriteAllOrRaise(Fd, "new", 3);
        return true;
    }
};

TEST_P(SaveRoadTest, AFailedOrDeclinedSaveLeavesTheOutputAsItWasAndNothingElse)
{
    const std::string out = Path("out.bin");
    WriteFile(out, "old");
    EXPECT_FALSE(SaveViaDescriptor(out, [](int) { return false; }));
    EXPECT_THROW(SaveViaDescriptor(out, [](int) -> bool { throw EWriteError("full"); }), EWriteError);
    EXPECT_THROW(SaveViaDescriptor(out, WriteNew, {false, false}), EOutputExistsError);
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_THROW(SaveViaDescriptor(Path("none/x"), WriteNew), EFCreateError);
    // Only a regular file or a link is replaced.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("dir"));
    for (const char* name : {"fifo", "dir"}) {
        EXPECT_THROW(SaveViaDescriptor(Path(name), WriteNew), EFCreateError) << name;
        EXPECT_FALSE(std::filesystem::is_regular_file(Path(name))) << name;
    }
    EXPECT_EQ(EntryCount(), 3u);
}

TEST_P(SaveRoadTest, NeverReplacesUnaskedAndKeepsTheReplacedFilesMode)
{
    const std::string out = Path("out");
    WriteFile(out, "old");
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    EXPECT_TRUE(SaveViaDescriptor(out, WriteNew));
    EXPECT_EQ(ReadFile(out), "new");
    EXPECT_EQ(ModeOf(out), 0600u);
    // A file that appears while the save writes is not replaced either.
    EXPECT_THROW(SaveViaDescriptor(Path("late"), [&](int Fd) {
        WriteFile(Path("late"), "theirs");
        return WriteNew(Fd);
    }, {false, false}), EOutputExistsError);
    EXPECT_EQ(ReadFile(Path("late")), "theirs");
    EXPECT_TRUE(SaveViaDescriptor(Path("fresh"), WriteNew, {false, false}));
    EXPECT_EQ(ReadFile(Path("fresh")), "new");
    EXPECT_EQ(EntryCount(), 3u);
}

TEST_P(SaveRoadTest, ASymbolicLinkIsReplacedItselfAndItsTargetStays)
{
    WriteFile(Path("target"), "keep");
    ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
    EXPECT_TRUE(SaveViaDescriptor(Path("link"), WriteNew));
    EXPECT_EQ(ReadFile(Path("target")), "keep");
    EXPECT_EQ(ReadFile(Path("link")), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
    EXPECT_EQ(EntryCount(), 2u);
}

TEST_P(SaveRoadTest, AHeldFileTakesTheNameOnlyWhenPlaced)
{
    const std::string out = Path("out");
    WriteFile(out, "old");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    std::unique_ptr<THeldSave> held;
    EXPECT_TRUE(SaveViaDescriptor(out, WriteNew, {false, false, &held}));
    ASSERT_TRUE(held);
    EXPECT_EQ(ReadFile(out), "old");
    held.reset();
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_EQ(EntryCount(), 1u);

    EXPECT_TRUE(SaveViaDescriptor(out, WriteNew, {false, false, &held}));
    ASSERT_TRUE(held);
    held->Place();
    EXPECT_EQ(ReadFile(out), "new");
    EXPECT_EQ(ModeOf(out), 0640u);
    EXPECT_EQ(EntryCount(), 1u);
    // A new output is not held: it is saved.
    std::unique_ptr<THeldSave> none;
    EXPECT_TRUE(SaveViaDescriptor(Path("fresh"), WriteNew, {false, false, &none}));
    EXPECT_FALSE(none);
    EXPECT_EQ(ReadFile(Path("fresh")), "new");
}

TEST_P(SaveRoadTest, ASignalHandlerRemovesTheFileBeingWritten)
{
    // In a child, as a command line would: its handler removes what is being written and exits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction sa {};
        sa.sa_handler = [](int Signal) {
            RemovePendingTempFiles();
            ::_exit(128 + Signal);
        };
        ::sigaction(SIGINT, &sa, nullptr);
        SaveViaDescriptor(Path("out"), [](int Fd) {
            const std::string bytes(100000, 'x');
            FileIo::WriteAllOrRaise(Fd, bytes.data(), bytes.size());
            ::raise(SIGINT);
            return true;
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(EntryCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, SaveRoadTest, ::testing::ValuesIn(Roads), CaseName);

class DurableSaveTest : public TempDirTest {};

TEST_F(DurableSaveTest, AnUnnamedFileLeavesNothingInTheFolderWhileItIsWritten)
{
    std::vector<std::string> seen;
    EXPECT_TRUE(SaveViaDescriptor(Path("out.bin"), [&](int Fd) {
        FileIo::WriteAllOrRaise(Fd, "abc", 3);
        seen.push_back(std::to_string(EntryCount()));
        return true;
    }));
    // A kill at that moment would have left nothing: the folder was empty.
    EXPECT_EQ(seen, std::vector<std::string>{"0"});
    EXPECT_EQ(ReadFile(Path("out.bin")), "abc");
}
