// The hidden names a save's file has before it takes the output's, and the sweep that removes the
// ones a killed save left: only those, and never one whose writer lives.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/HiddenNames.h"
#include "engine/SafeSave.h"
#include "rtl/FileIo.h"
#include "ScratchFolder.h"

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
            if (const std::string f = e.path().filename().string(); f[0] == '.' && f.find(".hexquill-") != std::string::npos)
                return f;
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

TEST_F(StaleTempFileTest, AHiddenNameFitsTheFolderAndTheSweepKnowsItAtAnyLength)
{
    std::string accented;
    for (int i = 0; i < 127; ++i)
        accented += "\xC3\xA9"; // é
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"a short name", "out.bin"},
        {"the longest name a folder takes", std::string(255, 'a')},
        {"two-byte characters across the cut", "a" + accented},
    };
    for (const auto& c : cases) {
        const std::string hidden = HiddenNameFor(Path(c.file));
        ASSERT_EQ(hidden.rfind(Dir + ".", 0), 0u) << c.name << ": " << hidden;
        const std::string own = hidden.substr(Dir.size());
        EXPECT_LE(own.size(), 255u) << c.name;
        EXPECT_EQ(own.find('/'), std::string::npos) << c.name;
        // Cut on a character's boundary: what is kept of the name is a whole prefix of it.
        const std::string kept = own.substr(1, own.find(".hexquill-") - 1);
        EXPECT_EQ(c.file.rfind(kept, 0), 0u) << c.name;
        EXPECT_NE(static_cast<unsigned char>(kept.back()) & 0xC0, 0xC0u) << c.name;

        const std::string left = LeftByAKilledSave(c.file);
        ASSERT_FALSE(left.empty()) << c.name;
        EXPECT_EQ(RemoveStaleTempFiles(Dir), 1) << c.name;
        EXPECT_FALSE(Exists(Path(left))) << c.name;
        EXPECT_EQ(ReadFile(Path(c.file)), "old") << c.name;
        ::unlink(Path(c.file).c_str());
    }
}
