// The durable save: the order of the calls that make an output survive a crash, what is left in
// the folder while and after it writes, and what it never replaces.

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
#include "engine/HexCodec.h"
#include "engine/SafeSave.h"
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
        SaveSystemCalls = {RecordedFSync, RecordedLinkAt, RecordedRenameAt2, GetParam().Unnamed};
    }
    void TearDown() override
    {
        SaveSystemCalls = RealCalls;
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

// A writer by name always gets a named file: the rows of the named road, through the other entry.
class NamedSaveOrderTest : public SaveOrderTest {};

TEST_P(NamedSaveOrderTest, TheNameBasedSaveTakesTheSameSteps)
{
    const TOrderCase& c = GetParam();
    const std::string out = Path("out.bin");
    if (c.Existing)
        WriteFile(out, "old");
    EXPECT_TRUE(SaveViaTempFile(out, [](const std::string& Temp) {
        TScratchFolder::WriteFile(Temp, "new");
        return true;
    }, c.Options.Replace, c.Options.Sync));
    EXPECT_EQ(ReadFile(out), "new");
    EXPECT_EQ(FRecord.Calls, c.Calls);
    EXPECT_EQ(EntryCount(), 1u);
}

const auto CaseName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Unnamed, SaveOrderTest, ::testing::ValuesIn(UnnamedOrderCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Named, SaveOrderTest, ::testing::ValuesIn(NamedOrderCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Named, NamedSaveOrderTest, ::testing::ValuesIn(NamedOrderCases), CaseName);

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

    // Failing or declining the write leaves nothing either, and the old file as it was.
    EXPECT_FALSE(SaveViaDescriptor(Path("out.bin"), [](int) { return false; }));
    EXPECT_THROW(SaveViaDescriptor(Path("out.bin"), [](int) -> bool { throw EWriteError("full"); }), EWriteError);
    EXPECT_THROW(SaveViaDescriptor(Path("out.bin"), [](int) { return true; }, {false, false}), EOutputExistsError);
    EXPECT_EQ(ReadFile(Path("out.bin")), "abc");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(DurableSaveTest, OnlyARegularFileOrALinkIsReplaced)
{
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("dir"));
    for (const char* name : {"fifo", "dir"}) {
        EXPECT_THROW(SaveViaDescriptor(Path(name), [](int) { return true; }), EFCreateError) << name;
        EXPECT_FALSE(std::filesystem::is_regular_file(Path(name))) << name;
    }
    // A symbolic link is replaced itself; its target stays.
    WriteFile(Path("target"), "keep");
    ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
    EXPECT_TRUE(SaveViaDescriptor(Path("link"), [](int Fd) {
        FileIo::WriteAllOrRaise(Fd, "new", 3);
        return true;
    }));
    EXPECT_EQ(ReadFile(Path("target")), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
    EXPECT_EQ(EntryCount(), 4u);
}

TEST_F(DurableSaveTest, AScratchFileNeverTakesAStandardStreamAndLeavesNothing)
{
    // Started with standard input closed, the first free descriptor is 0.
    const int keep = ::dup(STDIN_FILENO);
    ASSERT_GE(keep, 0);
    ::close(STDIN_FILENO);
    std::string openPath;
    {
        TScratchFile scratch(Dir.substr(0, Dir.size() - 1), "scratch");
        ::dup2(keep, STDIN_FILENO);
        EXPECT_GT(scratch.Fd(), STDERR_FILENO);
        EXPECT_TRUE(scratch.Unnamed());
        FileIo::WriteAllOrRaise(scratch.Fd(), "abc", 3);
        // Its path reads the same bytes.
        EXPECT_EQ(ReadFile(scratch.OpenPath()), "abc");
        EXPECT_EQ(EntryCount(), 0u);
    }
    ::close(keep);

    SaveSystemCalls.UnnamedFiles = false;
    {
        TScratchFile scratch(Dir.substr(0, Dir.size() - 1), "scratch");
        SaveSystemCalls.UnnamedFiles = true;
        EXPECT_FALSE(scratch.Unnamed());
        EXPECT_EQ(EntryCount(), 1u);
        // An interrupt's handler removes it.
        RemovePendingTempFiles();
        EXPECT_EQ(EntryCount(), 0u);
    }
    SaveSystemCalls.UnnamedFiles = false;
    {
        TScratchFile scratch(Dir.substr(0, Dir.size() - 1), "scratch");
        SaveSystemCalls.UnnamedFiles = true;
        EXPECT_EQ(EntryCount(), 1u);
    }
    EXPECT_EQ(EntryCount(), 0u);
}

class SafeSaveTest : public TempDirTest {};

TEST_F(SafeSaveTest, NeverReplacesUnaskedAndKeepsTheReplacedFilesMode)
{
    const std::string out = Path("out");
    WriteFile(out, "old");
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    auto write = [](const std::string& Temp) {
        TScratchFolder::WriteFile(Temp, "new");
        return true;
    };
    EXPECT_THROW(SaveViaTempFile(out, write, false), EOutputExistsError);
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_TRUE(SaveViaTempFile(out, write, true));
    EXPECT_EQ(ReadFile(out), "new");
    EXPECT_EQ(ModeOf(out), 0600u);
    // A file that appears while the save writes is not replaced either.
    EXPECT_THROW(SaveViaTempFile(Path("late"), [&](const std::string& Temp) {
        WriteFile(Path("late"), "theirs");
        return write(Temp);
    }, false), EOutputExistsError);
    EXPECT_EQ(ReadFile(Path("late")), "theirs");
    EXPECT_TRUE(SaveViaTempFile(Path("fresh"), write, false));
    EXPECT_EQ(ReadFile(Path("fresh")), "new");
    EXPECT_EQ(EntryCount(), 3u);
}

TEST_F(SafeSaveTest, ASignalHandlerRemovesTheFileBeingWritten)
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
        SaveViaTempFile(Path("out"), [](const std::string& Temp) {
            TScratchFolder::WriteFile(Temp, std::string(100000, 'x'));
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

class SaveViaTempFileTest : public TempDirTest {};

TEST_F(SaveViaTempFileTest, ReplacesOnlyAfterASuccessfulSave)
{
    const std::string out = Path("out.bin");
    WriteFile(out, "old");
    EXPECT_THROW(SaveViaTempFile(out, [](const std::string& temp) -> bool {
        HexTextToFile(temp, "4142\r\nXY", nullptr);
        return true;
    }), EConvertError);
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_FALSE(SaveViaTempFile(out, [](const std::string&) { return false; }));
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_EQ(EntryCount(), 1u);

    // A symbolic link planted at the output name is replaced, and its target left alone.
    WriteFile(Path("target"), "keep");
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    EXPECT_TRUE(SaveViaTempFile(Path("link"), [](const std::string& temp) {
        HexTextToFile(temp, "41", nullptr);
        return true;
    }));
    EXPECT_EQ(ReadFile(Path("target")), "keep");
    EXPECT_EQ(ReadFile(Path("link")), "A");
    EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));

    EXPECT_THROW(SaveViaTempFile(Path("none/x"), [](const std::string&) { return true; }), EFCreateError);
    // A folder at the output name cannot be replaced; nothing is left behind.
    std::filesystem::create_directory(Path("dir"));
    EXPECT_THROW(SaveViaTempFile(Path("dir"), [](const std::string&) { return true; }), EFCreateError);
    EXPECT_EQ(EntryCount(), 4u);
}

namespace {

int KillAtRename(int, const char*, int, const char*, unsigned)
{
    ::raise(SIGKILL);
    return -1;
}

} // namespace

class StaleTempFileTest : public TempDirTest {
protected:
    // The hidden file a replacement of Name leaves when its process is killed just before the rename.
    std::string LeftByAKilledSave(const std::string& Name)
    {
        WriteFile(Path(Name), "old");
        const pid_t child = ::fork();
        if (child == 0) {
            SaveSystemCalls.RenameAt2 = KillAtRename;
            SaveViaDescriptor(Path(Name), [](int Fd) {
                FileIo::WriteAllOrRaise(Fd, "new", 3);
                return true;
            });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            if (e.path().filename().string().rfind("." + Name + ".", 0) == 0)
                return e.path().filename().string();
        ADD_FAILURE() << "no hidden file was left";
        return {};
    }
};

TEST_F(StaleTempFileTest, OnlyAFileOfAGoneWriterIsRemoved)
{
    const std::string left = LeftByAKilledSave("out.bin");
    ASSERT_FALSE(left.empty());
    // ".out.bin.hexquill-<tag>-<pid>-<12 hex>.tmp"
    const size_t marker = left.find(".hexquill-");
    ASSERT_NE(marker, std::string::npos) << left;
    const std::string tag = left.substr(marker + 10, 8);
    const std::string deadPid = left.substr(marker + 19, left.find('-', marker + 19) - marker - 19);
    const auto named = [&](const std::string& Tag, const std::string& Pid, const std::string& Random = "00000000abcd") {
        return ".x.bin.hexquill-" + Tag + "-" + Pid + "-" + Random + ".tmp";
    };
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const struct {
        std::string name;
        std::function<bool(const std::string& P)> make;
        bool removed;
    } cases[] = {
        {left, [](const std::string&) { return true; }, true},
        {named(tag, deadPid, "0000000000a1"), [&](const std::string& P) { WriteFile(P, "x"); return true; }, true},
        // Its writer lives: a process of that PID, or one that holds the writer's lock.
        {named(tag, std::to_string(sleeper)), [&](const std::string& P) { WriteFile(P, "x"); return true; }, false},
        {named(tag, deadPid, "0000000000a2"), [&](const std::string& P) { WriteFile(P, "x"); return true; }, false},
        // Made on another boot or in another PID namespace: its PID says nothing here.
        {named(tag == "00000000" ? "00000001" : "00000000", deadPid), [&](const std::string& P) { WriteFile(P, "x"); return true; },
         false},
        // Not a name a save makes, or not a file.
        {".x.bin." + deadPid + ".tmp", [&](const std::string& P) { WriteFile(P, "x"); return true; }, false},
        {named(tag, deadPid, "00000000abcZ"), [&](const std::string& P) { WriteFile(P, "x"); return true; }, false},
        {"x.bin.hexquill-" + tag + "-" + deadPid + "-00000000abcd.tmp", [&](const std::string& P) { WriteFile(P, "x"); return true; },
         false},
        {named(tag, deadPid, "0000000000a3"), [&](const std::string& P) { return ::symlink("out.bin", P.c_str()) == 0; }, false},
        {named(tag, deadPid, "0000000000a4"), [&](const std::string& P) { return ::mkdir(P.c_str(), 0700) == 0; }, false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(c.make(Path(c.name))) << c.name;
    // The lock a live writer holds.
    TFileDescriptor locked(::open(Path(named(tag, deadPid, "0000000000a2")).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(locked.Get(), LOCK_EX), 0);

    EXPECT_EQ(RemoveStaleTempFiles(Dir), 2);
    for (const auto& c : cases)
        EXPECT_EQ(Exists(Path(c.name)), !c.removed) << c.name;
    EXPECT_EQ(ReadFile(Path("out.bin")), "old");
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}
