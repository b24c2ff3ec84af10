// The window's restore and hexquill-cli restore --sync make the same calls on the text and the
// output, seen from outside by strace: one open of the text, an unnamed file linked into place,
// the syncs.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "MainFormFixture.h"
#include "ScratchFolder.h"
#include "XvfbDisplay.h"
#include "engine/Commands.h"

using namespace app_test;
using namespace xvfb_test;

namespace {

// The calls that touch files by name or make them durable.
constexpr const char* TracedCalls = "trace=open,openat,openat2,linkat,rename,renameat,renameat2,fsync,fdatasync,syncfs,unlink,unlinkat";
// Opened by the window just before it restores: its calls are read from there on.
constexpr const char* StartMark = "restore-starts-here";

int RunTo(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {})
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (const std::string& e : Env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The traced calls on Folder's files, from the start mark on when there is one: with the folder,
// the descriptors' numbers, the unnamed file's inode and the pid taken out.
std::vector<std::string> CallsIn(const std::string& Log, const std::string& Folder)
{
    std::ifstream in(Log);
    std::vector<std::string> calls;
    std::string line;
    const std::regex pid(R"(^\d+\s+)"), fd(R"(\b\d+<)"), inode(R"(#\d+)"), self(R"(/proc/self/fd/\d+)");
    while (std::getline(in, line)) {
        if (line.find(StartMark) != std::string::npos) {
            calls.clear();
            continue;
        }
        if (line.find(Folder) == std::string::npos || line.find("resumed>") != std::string::npos)
            continue;
        for (size_t at; (at = line.find(Folder)) != std::string::npos;)
            line.replace(at, Folder.size(), "<folder>");
        line = std::regex_replace(line, pid, "");
        line = std::regex_replace(line, fd, "<");
        line = std::regex_replace(line, inode, "#");
        line = std::regex_replace(line, self, "/proc/self/fd/N");
        calls.push_back(line);
    }
    return calls;
}

std::string Joined(const std::vector<std::string>& Calls)
{
    std::string s;
    for (const std::string& c : Calls)
        s += "  " + c + "\n";
    return s;
}

} // namespace

// Run alone by the test below, under strace: the window restores the text it is given.
TEST_F(MainFormTest, DISABLED_RestoresTheGivenText)
{
    const char* text = std::getenv("HQ_PROBE_TEXT");
    ASSERT_NE(text, nullptr);
    Drop(text);
    // The mark: an open that fails, seen in the trace.
    ASSERT_EQ(::access((ExtractFilePath(text) + StartMark).c_str(), F_OK), -1);
    std::ifstream(ExtractFilePath(text) + StartMark);
    Press(Form->Btn_ToFile);
    EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0].Text);
}

TEST(RestoreCallsTest, TheWindowsRestoreMakesTheCallsOfTheCommandLine)
{
    const std::string strace = FindInPath("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed (scripts/deps installs it)";
    if (RunTo({strace, "-o", "/dev/null", "/bin/true"}) != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
    TScratchFolder scratch;
    ASSERT_TRUE(scratch.Made());
    std::mt19937 random(20261213);
    // A text within one of the reader's buffers, and one of several (a megabyte): the calls that
    // touch files do not grow with the text, so a text across a few buffers shows them all.
    for (const uint64_t textSize : {uint64_t{100'000}, uint64_t{1'000'000}}) {
        SCOPED_TRACE(textSize);
        // A file whose text is about textSize bytes (32 bytes a line: 66 characters).
        std::string bytes(textSize / 66 * 32, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string windowDir = scratch.Path("window"), cliDir = scratch.Path("cli");
        std::vector<std::string> calls[2];
        for (const std::string& dir : {windowDir, cliDir}) {
            std::filesystem::create_directory(dir);
            WriteFile(dir + "/f.bin", bytes);
            TConvertRequest convert;
            convert.Source = dir + "/f.bin";
            ConvertToText(convert);
            std::filesystem::remove(dir + "/f.bin");
        }
        const std::string log = scratch.Path("calls.log");
        ASSERT_EQ(RunTo({strace, "-f", "-y", "-qq", "-e", TracedCalls, "-o", log, std::filesystem::read_symlink("/proc/self/exe").string(),
                       "--gtest_filter=MainFormTest.DISABLED_RestoresTheGivenText", "--gtest_also_run_disabled_tests"},
                      {"HQ_PROBE_TEXT=" + windowDir + "/f.txt", "QT_QPA_PLATFORM=offscreen"}),
                  0);
        calls[0] = CallsIn(log, windowDir);
        ASSERT_EQ(RunTo({strace, "-f", "-y", "-qq", "-e", TracedCalls, "-o", log, HQ_CLI_PATH, "restore", "--sync", "-q",
                       cliDir + "/f.txt"}),
                  0);
        calls[1] = CallsIn(log, cliDir);
        EXPECT_TRUE(ReadFile(windowDir + "/f.bin") == bytes);
        EXPECT_TRUE(ReadFile(cliDir + "/f.bin") == bytes);
        EXPECT_EQ(calls[0], calls[1]) << "the window:\n" << Joined(calls[0]) << "the command line:\n" << Joined(calls[1]);
        // What the calls are: the text opened once, an unnamed file, linked into place, synced.
        const std::string all = Joined(calls[1]);
        size_t opens = 0;
        for (size_t at = 0; (at = all.find("<folder>/f.txt\", O_RDONLY", at)) != std::string::npos; ++at)
            ++opens;
        EXPECT_EQ(opens, 1u) << all;
        EXPECT_NE(all.find("O_TMPFILE"), std::string::npos) << all;
        EXPECT_NE(all.find("linkat("), std::string::npos) << all;
        EXPECT_NE(all.find("fsync(<<folder>/#>(deleted))"), std::string::npos) << all;
        EXPECT_NE(all.find("fsync(<<folder>>)"), std::string::npos) << all;
        std::filesystem::remove_all(windowDir);
        std::filesystem::remove_all(cliDir);
    }
}
