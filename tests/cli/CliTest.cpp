// hexquill-cli as a user runs it: outputs, messages and exit status.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/HeaderText.h"
#include "engine/OutputNaming.h"
#include "CheckedHeader.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Whether process Pid holds a file of its own open in Folder: an unnamed one (its link reads
// "Folder/#12345 (deleted)"), a save's hidden temporary file or a named spool. A sanitizer's
// run-time keeps files of its own in $TMPDIR from the start, which say nothing of the work.
bool HoldsFileIn(pid_t Pid, const std::string& Folder)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(e.path(), linkError).string();
        if (linkError || target.rfind(Folder + "/", 0) != 0)
            continue;
        const std::string name = target.substr(Folder.size() + 1);
        if (name.rfind('#', 0) == 0 || name.rfind('.', 0) == 0 || name.rfind("hexquill", 0) == 0)
            return true;
    }
    return false;
}

// Whether Stream holds Part; an empty Part means that the stream must be empty.
testing::AssertionResult Holds(const std::string& Stream, const std::string& Part)
{
    if (Part.empty() ? Stream.empty() : Stream.find(Part) != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << (Part.empty() ? "not empty: " : "no '" + Part + "' in: ") << Stream;
}

} // namespace

class CliTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Standard input is spooled here: the tests see that nothing is left in it.
        Spool = Path("spool");
        std::filesystem::create_directory(Spool);
    }

    // Runs the program in the scratch folder; Shell is put before it (a pipe into it, say).
    CliRun Cli(const std::string& args, const std::string& shell = "")
    {
        const std::string cmd = "cd " + Quote(Dir) + " && export TMPDIR=" + Quote(Spool) + " && " + shell +
                                HQ_CLI_PATH + " " + args + " >out.log 2>err.log";
        const int raw = std::system(cmd.c_str());
        CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(Path("out.log")), ReadFile(Path("err.log"))};
        std::remove(Path("out.log").c_str());
        std::remove(Path("err.log").c_str());
        return r;
    }

    // Runs the program with its standard streams as Redirections say (shell syntax, in place of
    // the usual ones).
    CliRun CliRedirected(const std::string& args, const std::string& Redirections)
    {
        const std::string cmd = "cd " + Quote(Dir) + " && export TMPDIR=" + Quote(Spool) + " && " + HQ_CLI_PATH + " " +
                                args + " " + Redirections;
        const int raw = std::system(cmd.c_str());
        CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(Path("out.log")), ReadFile(Path("err.log"))};
        std::remove(Path("out.log").c_str());
        std::remove(Path("err.log").c_str());
        return r;
    }

    // Waits until Child holds a file open in Folder: its work has begun. False when it ended first
    // (Status then holds its status) or never began; the bound only stops a broken build.
    static bool WaitUntilHolding(pid_t Child, const std::string& Folder, int& Status)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (HoldsFileIn(Child, Folder))
                return true;
            if (::waitpid(Child, &Status, WNOHANG) == Child)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    // Whether strace can trace the program here (a container may forbid ptrace).
    static bool StraceTraces() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

    // What goes before the program to run it under strace: the calls in Trace written to Log, and
    // Inject (the value of strace's -e inject=) done to it. A sanitizer's leak check cannot run
    // under a tracer: it is not what is looked at here.
    static std::string UnderStrace(const std::string& Trace, const std::string& Log = "/dev/null", const std::string& Inject = "")
    {
        return "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o " + Log + " -e trace=" + Trace +
               (Inject.empty() ? "" : " -e inject=" + Inject) + " ";
    }

    // How many times the program's first thread makes each of Calls (comma-separated) in a whole
    // run of Args, as strace's injection counts them; the run must succeed.
    std::map<std::string, uint64_t> CallCounts(const std::string& Args, const std::string& Calls)
    {
        const CliRun r = Cli(Args, UnderStrace(Calls, "calls.log"));
        EXPECT_EQ(r.status, 0) << Args << ": " << r.err;
        std::map<std::string, uint64_t> counts;
        std::istringstream trace(ReadFile(Path("calls.log")));
        std::string first;
        for (std::string line; std::getline(trace, line);) {
            // "TID name(...", or "TID <... name resumed>", "TID +++ exited ..."; a short TID is
            // padded with spaces.
            const size_t space = line.find(' '), name = line.find_first_not_of(' ', space), paren = line.find('(');
            if (name == std::string::npos || paren == std::string::npos || paren < name || line[name] == '<')
                continue;
            const std::string tid = line.substr(0, space);
            if (first.empty())
                first = tid;
            if (tid == first)
                ++counts[line.substr(name, paren - name)];
        }
        std::remove(Path("calls.log").c_str());
        return counts;
    }

    size_t SpoolEntries() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Spool), {}));
    }

    std::string Spool;
};

TEST_F(CliTest, ConvertsAndRestoresAFile)
{
    WriteFile(Path("a.bin"), "ABC");
    CliRun r = Cli("to-text --line-length 2 a.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.txt\n");
    EXPECT_EQ(ReadFile(Path("a.txt")), CheckedHeader("a.bin||3", "ABC") + "\r\n4142\r\n43\r\n\r\n");

    std::filesystem::create_directory(Path("r"));
    std::filesystem::rename(Path("a.txt"), Path("r/a.txt"));
    r = Cli("restore --quiet r/a.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "r/a.bin\n");
    EXPECT_EQ(ReadFile(Path("r/a.bin")), "ABC");
}

TEST_F(CliTest, OptionsShapeTheText)
{
    WriteFile(Path("b.data.bin"), "ABC");
    CliRun r = Cli("to-text --line-length=0 --no-header --output o.txt b.data.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("o.txt")), "414243\r\n\r\n");
    r = Cli("to-text --description 'my file' --quiet b.data.bin");
    EXPECT_EQ(r.out, "b.txt\n");
    EXPECT_EQ(ReadFile(Path("b.txt")), CheckedHeader("b.data.bin|my file|3", "ABC") + "\r\n414243\r\n\r\n");
    // A source named x.txt is never replaced by its own text form.
    WriteFile(Path("x.txt"), "hello");
    r = Cli("to-text x.txt");
    EXPECT_EQ(r.out, "x.txt.txt\n");
    EXPECT_EQ(ReadFile(Path("x.txt")), "hello");
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    WriteFile(Path("a.bin"), "A");
    for (const char* args : {"", "convert a.bin", "to-text", "to-text --line-length 101 a.bin",
                             "to-text --line-length x a.bin", "to-text --bogus a.bin", "restore --no-header a.bin",
                             "to-text --output o.txt a.bin a.bin", "to-text --recovery 0 a.bin",
                             "to-text --recovery 101 a.bin", "to-text --recovery x a.bin",
                             "to-text --recovery 10 --no-checksum a.bin", "to-text --recovery 10 --no-header a.bin",
                             "to-text --recovery 10 --part-size 2k a.bin", "restore --recovery 10 a.bin"}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args;
    }
}

TEST_F(CliTest, EachFailureIsReportedAndTheOtherFilesGoOn)
{
    WriteFile(Path("good.bin"), "A");
    WriteFile(Path("empty.bin"), "");
    std::filesystem::create_directory(Path("folder"));
    const CliRun r = Cli("to-text missing.bin folder empty.bin good.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "good.txt\n");
    EXPECT_NE(r.err.find("missing.bin: no such file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("folder: is a folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("empty.bin: Stream read error"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path("empty.txt")));
}

TEST_F(CliTest, RestoreRefusesTextsItCannotNameOrRead)
{
    const std::string data = "\r\n4142\r\n";
    const struct {
        std::string file, text, message;
    } cases[] = {
        {"nohead.txt", "4142\r\n43\r\n", "has no header"},
        {"dots.txt", TextToBinDigits("<..||2>") + data, "not a usable file name"},
        {"self.txt", TextToBinDigits("<self.txt||2>") + data, "would replace the text file"},
        {"one.txt", TextToBinDigits("<a.bin>") + data, "the header line is damaged"},
        {"neg.txt", TextToBinDigits("<a.bin||-1>") + data, "'-1' is not a valid integer value"},
        {"nan.txt", TextToBinDigits("<a.bin||x>") + data, "'x' is not a valid integer value"},
        {"empty.txt", "", "empty"},
        {"mail.eml", ReadFile(HQ_SOURCE_DIR "/tests/engine/mail/base64-body.eml"),
         "is a mail message whose text is base64-encoded: save the message's text (or its attachment) from the mail "
         "program and restore that\n"},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.file), c.text);
        const CliRun r = Cli("restore " + c.file);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find(c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(Path(c.file)), c.text);
    }
    EXPECT_FALSE(Exists(Path("a.bin")));
    EXPECT_FALSE(Exists(Path("hello.bin"))); // the mail's file
}

TEST_F(CliTest, RestoreWritesOnlyBesideTheTextAndNeverLeavesADamagedFile)
{
    std::filesystem::create_directory(Path("in"));
    WriteFile(Path("in/up.txt"), TextToBinDigits("<../../up.bin||2>") + "\r\n4142\r\n");
    CliRun r = Cli("restore in/up.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("in/up.bin")), "AB");

    WriteFile(Path("c.bin"), "precious");
    WriteFile(Path("bad.txt"), TextToBinDigits("<c.bin||3>") + "\r\n4142\r\n4G\r\n");
    r = Cli("restore bad.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("c.bin: already exists"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("c.bin")), "precious");
    WriteFile(Path("bad.txt"), TextToBinDigits("<d.bin||3>") + "\r\n4142\r\n4G\r\n");
    r = Cli("restore bad.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt: line 3: '$4G' is not a valid integer value"), std::string::npos) << r.err;
    EXPECT_EQ(EntryCount(), 4u); // spool, in, c.bin, bad.txt: no d.bin, no temporary file left behind
}

TEST_F(CliTest, UnwritableOutputIsReportedAndChangesNothing)
{
    WriteFile(Path("a.bin"), "A");
    WriteFile(Path("plain"), "x");
    const CliRun r = Cli("to-text --output plain/a.txt a.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("plain")), "x");
}

TEST_F(CliTest, PipesCarryTheTextAndTheBytesBothWays)
{
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i * 7 + i / 251);
    WriteFile(Path("a.bin"), bytes);
    const std::string cli = std::string(HQ_CLI_PATH) + " ";
    CliRun r = Cli("restore -o - -", "cat a.bin | " + cli + "to-text --name a.bin -l 0 - | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == bytes);

    // --name is what the header records; the text goes to standard output, no path is printed.
    r = Cli("to-text --name 'n.bin' -", "printf AB | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CheckedHeader("n.bin||2", "AB") + "\r\n4142\r\n\r\n");
    WriteFile(Path("n.txt"), r.out);
    // Restoring from standard input writes into the current folder under the header's name.
    r = Cli("restore -", "cat n.txt | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("n.bin")), "AB");
    // A file's text to standard output, and its bytes from a text file to standard output.
    r = Cli("restore -q --output=- -", cli + "to-text -o - a.bin | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == bytes);
    EXPECT_EQ(SpoolEntries(), 0u);
}

TEST_F(CliTest, StandardInputWithoutANameNeedsAnOutputToRestore)
{
    CliRun r = Cli("to-text - -o anon.txt", "printf AB | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("anon.txt")), CheckedHeader("||2", "AB") + "\r\n4142\r\n\r\n");
    r = Cli("restore anon.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("anon.txt: "), std::string::npos) << r.err;
    r = Cli("restore -o anon.bin anon.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("anon.bin")), "AB");
}

TEST_F(CliTest, SpooledInputIsRemovedAfterSuccessAndFailure)
{
    const struct {
        const char* name;
        std::string shell, args;
        int status;
        const char* message;
    } cases[] = {
        {"to-text", "printf ABC | ", "to-text --name x.bin - -o x.txt", 0, ""},
        {"restore", "cat x.txt | ", "restore -o y.bin -", 0, ""},
        {"empty input", "printf '' | ", "to-text - -o e.txt", 1, "standard input: Stream read error"},
        {"bad pair", "printf '41\\r\\nZZ\\r\\n' | ", "restore -o z.bin -", 1, "standard input: line 2: '$ZZ'"},
    };
    for (const auto& c : cases) {
        const CliRun r = Cli(c.args, c.shell);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(Holds(r.err, c.message)) << c.name;
        EXPECT_EQ(r.err.find(Spool), std::string::npos) << c.name << ": the message names the spool file";
        EXPECT_EQ(SpoolEntries(), 0u) << c.name;
    }
    EXPECT_EQ(ReadFile(Path("y.bin")), "ABC");
    EXPECT_FALSE(Exists(Path("e.txt")));
    EXPECT_FALSE(Exists(Path("z.bin")));
}

TEST_F(CliTest, HelpVersionAndShortOptions)
{
    WriteFile(Path("a.bin"), "ABC");
    const struct {
        std::string args;
        int status;
        const char* out; // a part of standard output ("": none at all)
        const char* err; // a part of standard error ("": none at all)
    } cases[] = {
        {"-h", 0, "to-text [OPTION]", ""},
        {"--help", 0, "restore [OPTION]", ""},
        {"to-text --help", 0, "--line-length N", ""},
        {"to-text a.bin --bogus -h", 0, "--checksum", ""},
        {"restore -h", 0, "Usage: hexquill-cli restore", ""},
        {"restore x.txt --help", 0, "--force", ""},
        {"-V", 0, "hexquill-cli ", ""},
        {"--version", 0, "hexquill-cli ", ""},
        {"to-text -V", 0, "hexquill-cli ", ""},
        {"to-text -l 2 -d note -o s.txt -q a.bin", 0, "s.txt", ""},
        {"to-text -l2 -qf -os.txt a.bin", 0, "s.txt", ""},
        {"to-text -l", 2, "", "-l needs a value"},
        {"to-text --output", 2, "", "--output needs a value"},
        {"to-text -x a.bin", 2, "", "unknown option '-x' for to-text"},
        {"restore -l 2 a.txt", 2, "", "unknown option '-l' for restore"},
        {"to-text --name n a.bin", 2, "", "--name names standard input"},
        {"to-text - -", 2, "", "read only once"},
        {"to-text -o - a.bin a.bin", 2, "", "must name an existing folder"},
    };
    for (const auto& c : cases) {
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_TRUE(Holds(r.out, c.out)) << c.args;
        EXPECT_TRUE(Holds(r.err, c.err)) << c.args;
        if (c.status == 2) {
            EXPECT_EQ(r.err.rfind("hexquill-cli: ", 0), 0u) << c.args;
        }
    }
    EXPECT_EQ(ReadFile(Path("s.txt")), CheckedHeader("a.bin||3", "ABC") + "\r\n4142\r\n43\r\n\r\n");
    // -- ends the options: a file may begin with a dash.
    WriteFile(Path("-q.bin"), "A");
    const CliRun r = Cli("to-text -- -q.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-q.txt\n");
}

TEST_F(CliTest, PageWritesACopyOfThePageAndReplacesOnlyWithForce)
{
    // The build's page lies beside the program's folder (build/bin, build/web).
    const std::filesystem::path built = std::filesystem::path(HQ_CLI_PATH).parent_path().parent_path() / "web" / "hexquill.html";
    if (!std::filesystem::exists(built)) {
        // A build without it (no emscripten): the command says so and writes nothing.
        const CliRun r = Cli("page -o copy.html");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the page is not installed"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("copy.html")));
        return;
    }
    const std::string page = ReadFile(built.string());
    CliRun r = Cli("page");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hexquill.html\n");
    EXPECT_EQ(ReadFile(Path("hexquill.html")), page);
    std::filesystem::create_directory(Path("send"));
    r = Cli("page -o send");
    EXPECT_EQ(r.out, "send/hexquill.html\n");
    EXPECT_EQ(ReadFile(Path("send/hexquill.html")), page);

    WriteFile(Path("mine.html"), "mine");
    r = Cli("page -o mine.html");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mine.html"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("mine.html")), "mine");
    r = Cli("page -f -o mine.html");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("mine.html")), page);

    r = Cli("page a.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("page takes no file"), std::string::npos) << r.err;
}

TEST_F(CliTest, AnExistingOutputIsReplacedOnlyWithForceAndNeverTwiceInARun)
{
    WriteFile(Path("a.bin"), "A");
    WriteFile(Path("a.txt"), "mine");
    CliRun r = Cli("to-text a.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("a.txt")), "mine");
    r = Cli("to-text -f a.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(Path("a.txt")), "mine");

    // Two sources with the same text name: the second never replaces the first's text.
    WriteFile(Path("report.final.pdf"), "final");
    WriteFile(Path("report.draft.pdf"), "draft");
    r = Cli("to-text --force report.final.pdf report.draft.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "report.txt\n");
    EXPECT_NE(r.err.find("report.txt: was written earlier by this same command"), std::string::npos) << r.err;
    r = Cli("restore -o back.pdf report.txt");
    EXPECT_EQ(ReadFile(Path("back.pdf")), "final");
}

TEST_F(CliTest, MessagesShowControlCharactersEscaped)
{
    WriteFile(Path("esc.txt"), "41\x1B" "2\r\n");
    CliRun r = Cli("restore -o e.bin esc.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'$\\x1B2'"), std::string::npos) << r.err;
    r = Cli("restore 'no\tsuch'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no\\x09such"), std::string::npos) << r.err;
}

TEST_F(CliTest, AnInterruptLeavesNothingAndExitsWithTheSignal)
{
    // The program reads standard input from a pipe that this test holds open: it is surely still
    // at work when the signal comes, once it holds its spool file open.
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(feed[0], STDIN_FILENO);
        ::close(feed[0]);
        ::close(feed[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::setenv("TMPDIR", Spool.c_str(), 1);
        const std::string out = Path("out.txt");
        ::execl(HQ_CLI_PATH, HQ_CLI_PATH, "to-text", "--name", "big.bin", "-o", out.c_str(), "-", nullptr);
        ::_exit(127);
    }
    ::close(feed[0]);
    const std::string block(64 * 1024, 'x');
    ASSERT_EQ(::write(feed[1], block.data(), block.size()), static_cast<ssize_t>(block.size()));
    int status = 0;
    ASSERT_TRUE(WaitUntilHolding(child, Spool, status));
    ASSERT_EQ(::kill(child, SIGINT), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(feed[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(SpoolEntries(), 0u);
    EXPECT_FALSE(Exists(Path("out.txt")));
}

TEST_F(CliTest, ChecksumAndHeaderlessRulesHoldOnEveryRoad)
{
    WriteFile(Path("a.bin"), "ABC");
    CliRun r = Cli("to-text --checksum -l 2 -o - a.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CheckedHeader("a.bin||3", "ABC") + "\r\n4142\r\n43\r\n\r\n");
    WriteFile(Path("c.txt"), r.out);
    r = Cli("restore -o c.bin c.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("c.bin")), "ABC");
    // One digit changed: the bytes no longer match what the header records.
    std::string flipped = ReadFile(Path("c.txt"));
    flipped[flipped.find("4142")] = '5';
    WriteFile(Path("f.txt"), flipped);
    r = Cli("restore -o f.bin f.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("f.txt: its bytes do not match the checksum"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path("f.bin")));

    // Bytes whose one line of pairs reads as a header ("<x>" in 0/1 digits) are refused without one.
    std::string lookalike;
    for (char c : TextToBinDigits("<x|y|1>"))
        lookalike += c;
    std::string bytes;
    for (size_t i = 0; i + 1 < lookalike.size(); i += 2)
        bytes += static_cast<char>((lookalike[i] - '0') * 16 + (lookalike[i + 1] - '0'));
    WriteFile(Path("l.bin"), bytes);
    r = Cli("to-text --no-header -l 0 l.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would be read back as a header line"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path("l.txt")));
    r = Cli("to-text --no-header --checksum a.bin");
    EXPECT_EQ(r.status, 2);
    r = Cli("to-text -d 'v1 -> v2' a.bin");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the description"), std::string::npos) << r.err;
}

// The parts of a split take their names as one step: an interrupt at any moment leaves all of them
// or none, and no file half-made. The interrupt comes at chosen calls (strace's injection, the
// same moments every run): while the parts are written, and at the first, a middle and the last
// of their names.
TEST_F(CliTest, AnInterruptDuringASplitLeavesEveryPartOrNone)
{
    if (!StraceTraces())
        GTEST_SKIP() << "strace cannot trace here: the interrupt is sent at chosen calls under it";
    // Some dozens of parts: naming them is a step of its own with a middle.
    WriteFile(Path("big.bin"), RandomBytes(48 * 1024, 29));
    const std::string out = Path("parts");
    std::filesystem::create_directory(out);
    const std::string args = "to-text -q --part-size 2k -o parts big.bin";
    const auto count = [&] { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(out), {})); };
    const auto calls = CallCounts(args, "write,linkat");
    const size_t all = count();
    ASSERT_GT(all, 20u);
    ASSERT_EQ(calls.count("linkat") ? calls.at("linkat") : 0, all) << "one link a part";
    const uint64_t writes = calls.count("write") ? calls.at("write") : 0;
    ASSERT_GT(writes, all);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);

    const struct {
        const char* call;
        uint64_t when;
        bool naming; // the parts are being named: they all get their names
    } moments[] = {
        {"write", 1, false}, {"write", writes / 2, false}, {"write", writes, false},
        {"linkat", 1, true}, {"linkat", all / 2, true},    {"linkat", all, true},
    };
    for (const auto& m : moments) {
        const std::string at = std::string(m.call) + " " + std::to_string(m.when);
        const std::string inject = std::string(m.call) + ":signal=INT:when=" + std::to_string(m.when);
        const CliRun r = Cli(args, UnderStrace(m.call, "/dev/null", inject));
        const size_t left = count();
        if (r.status == 0)
            EXPECT_EQ(left, all) << at;
        else
            EXPECT_EQ(r.status, 128 + SIGINT) << at << ": " << r.err;
        if (m.naming)
            EXPECT_EQ(left, all) << at;
        else
            EXPECT_TRUE(left == 0 || left == all) << left << " of " << all << " parts left at " << at;
        EXPECT_EQ(SpoolEntries(), 0u) << at;
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
    }
}

// A kill leaves nothing, or (killed after it was put in place) the whole output. The kill comes at
// chosen calls (strace's injection, the same moments every run): the first, a middle and the last
// read and write, the link that names the output, and the exit.
TEST_F(CliTest, AKillAtAnyMomentLeavesNothingBehind)
{
    if (!StraceTraces())
        GTEST_SKIP() << "strace cannot trace here: the kill is sent at chosen calls under it";
    // A few of the reader's and the writer's blocks (256 KiB), so that a middle call falls
    // between two of them.
    WriteFile(Path("big.bin"), RandomBytes(1024 * 1024 + 3, 20261213));
    ASSERT_EQ(Cli("to-text -q -l 0 big.bin").status, 0);
    const std::string out = Path("out");
    std::filesystem::create_directory(out);
    const struct {
        const char* name;
        std::string args;
        const char* output; // the output's name, and the file beside it that it must equal
        const char* write;  // how it writes: a restore puts each block in its place
    } cases[] = {
        {"restore", "restore -q -o out big.txt", "big.bin", "pwrite64"},
        {"spooled standard input", "to-text -q --name big.bin -l 0 -o out - <big.bin", "big.txt", "write"},
    };
    for (const auto& c : cases) {
        const auto calls = CallCounts(c.args, std::string("read,") + c.write + ",linkat,exit_group");
        EXPECT_TRUE(ReadFile(out + "/" + c.output) == ReadFile(Path(c.output))) << c.name;
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::vector<std::pair<std::string, uint64_t>> moments{{"linkat", 1}, {"exit_group", 1}};
        for (const char* call : {"read", c.write}) {
            const uint64_t n = calls.count(call) ? calls.at(call) : 0;
            ASSERT_GT(n, 2u) << c.name << ": " << call;
            for (uint64_t when : {uint64_t{1}, n / 2, n})
                moments.emplace_back(call, when);
        }
        for (const auto& [call, when] : moments) {
            const std::string at = std::string(c.name) + ", " + call + " " + std::to_string(when);
            const CliRun r = Cli(c.args, UnderStrace(call, "/dev/null", call + ":signal=KILL:when=" + std::to_string(when)));
            EXPECT_NE(r.status, 0) << at << ": the kill came after the end";
            for (const auto& e : std::filesystem::directory_iterator(out)) {
                EXPECT_EQ(e.path().filename(), c.output) << at;
                EXPECT_TRUE(ReadFile(e.path()) == ReadFile(Path(c.output))) << at;
            }
            EXPECT_EQ(SpoolEntries(), 0u) << at;
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
        }
    }
}

TEST_F(CliTest, ClosedStandardStreamsAreNeverTakenForFiles)
{
    WriteFile(Path("a.bin"), "ABC");
    const std::string text = CheckedHeader("a.bin||3", "ABC") + "\r\n414243\r\n\r\n";
    WriteFile(Path("t.txt"), text);
    const struct {
        const char* name;
        std::string args, redirections;
        int status;
        const char* message;
        const char* output; // the file the run writes, if any
        std::string bytes;
    } cases[] = {
        {"to-text, input closed", "to-text a.bin", "<&- >out.log 2>err.log", 0, "", "a.txt", text},
        // The output is written; its path cannot be printed, and the status says so.
        {"to-text, output closed", "to-text a.bin", ">&- 2>err.log", 1,
         "standard output: write error: the stream is closed (a.txt is written; its path is not printed)", "a.txt", text},
        {"to-text, all closed", "to-text a.bin", "<&- >&- 2>&-", 1, "", "a.txt", text},
        {"to-text reading input", "to-text -o x.txt -", "<&- >out.log 2>err.log", 1, "standard input is closed", nullptr, ""},
        {"to-text writing output", "to-text -o - a.bin", ">&- 2>err.log", 1, "standard output is closed", nullptr, ""},
        {"restore, input closed", "restore -o b.bin t.txt", "<&- >out.log 2>err.log", 0, "", "b.bin", "ABC"},
        {"restore, output closed", "restore -o b.bin t.txt", ">&- 2>err.log", 1,
         "standard output: write error: the stream is closed (b.bin is written", "b.bin", "ABC"},
        {"restore, all closed", "restore -o b.bin t.txt", "<&- >&- 2>&-", 1, "", "b.bin", "ABC"},
        {"restore reading input", "restore -o b.bin -", "<&- >out.log 2>err.log", 1, "standard input is closed", nullptr, ""},
        {"restore writing output", "restore -o - t.txt", ">&- 2>err.log", 1, "standard output is closed", nullptr, ""},
    };
    for (const auto& c : cases) {
        const CliRun r = CliRedirected(c.args, c.redirections);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(Holds(r.err, c.message)) << c.name;
        if (c.output) {
            EXPECT_EQ(ReadFile(Path(c.output)), c.bytes) << c.name;
            std::remove(Path(c.output).c_str());
        }
        EXPECT_EQ(EntryCount(), 3u) << c.name; // spool, a.bin, t.txt
        EXPECT_EQ(SpoolEntries(), 0u) << c.name;
    }
}

TEST_F(CliTest, ForceReplacesOnlyRegularFilesAndLinksThemselves)
{
    WriteFile(Path("a.bin"), "A");
    const std::string text = CheckedHeader("a.bin||1", "A") + "\r\n41\r\n\r\n";
    const std::string out = Path("a.txt");
    enum TKind { Regular, Link, Folder, Fifo, Socket, Device };
    auto kindOf = [](const std::string& P) {
        struct stat st {};
        ::lstat(P.c_str(), &st);
        return S_ISREG(st.st_mode)   ? Regular
               : S_ISLNK(st.st_mode) ? Link
               : S_ISDIR(st.st_mode) ? Folder
               : S_ISFIFO(st.st_mode) ? Fifo
               : S_ISSOCK(st.st_mode) ? Socket
                                      : Device;
    };
    const struct {
        const char* name;
        std::function<bool()> make; // false: cannot be made here
        bool force;
        int status;
        const char* message;
        TKind after;
    } cases[] = {
        {"regular", [&] { WriteFile(out, "mine"); return true; }, false, 1, "already exists; it is not replaced (--force", Regular},
        {"regular, forced", [&] { WriteFile(out, "mine"); return true; }, true, 0, "", Regular},
        {"link to a file", [&] { WriteFile(Path("target"), "mine"); return ::symlink("target", out.c_str()) == 0; }, false, 1,
         "a.txt: already exists as a symbolic link to \"target\"; it is not replaced (--force replaces the link itself, "
         "never the file it leads to)",
         Link},
        {"link to a file, forced", [&] { WriteFile(Path("target"), "mine"); return ::symlink("target", out.c_str()) == 0; }, true,
         0, "", Regular},
        {"dangling link", [&] { return ::symlink("nowhere", out.c_str()) == 0; }, false, 1,
         "already exists as a symbolic link to \"nowhere\"", Link},
        {"dangling link, forced", [&] { return ::symlink("nowhere", out.c_str()) == 0; }, true, 0, "", Regular},
        {"folder", [&] { return ::mkdir(out.c_str(), 0700) == 0; }, false, 1, "a.txt: is a folder", Folder},
        {"folder, forced", [&] { return ::mkdir(out.c_str(), 0700) == 0; }, true, 1, "a.txt: is a folder", Folder},
        {"FIFO", [&] { return ::mkfifo(out.c_str(), 0600) == 0; }, false, 1, "a.txt: is a FIFO", Fifo},
        {"FIFO, forced", [&] { return ::mkfifo(out.c_str(), 0600) == 0; }, true, 1, "a.txt: is a FIFO", Fifo},
        {"link to a FIFO, forced", [&] { return ::mkfifo(Path("target").c_str(), 0600) == 0 && ::symlink("target", out.c_str()) == 0; },
         true, 1, "a.txt: is a symbolic link to a FIFO", Link},
        {"socket, forced",
         [&] {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             if (out.size() >= sizeof addr.sun_path)
                 return false;
             std::strcpy(addr.sun_path, out.c_str());
             const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(s);
             return bound;
         },
         true, 1, "a.txt: is a socket", Socket},
        {"device, forced", [&] { return RunningAsRoot() && ::mknod(out.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; }, true,
         1, "a.txt: is a device", Device},
        {"device", [&] { return RunningAsRoot() && ::mknod(out.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; }, false, 1,
         "a.txt: is a device", Device},
    };
    std::string notMade;
    for (const auto& c : cases) {
        std::filesystem::remove_all(out);
        std::filesystem::remove(Path("target"));
        if (!c.make()) {
            notMade += std::string(notMade.empty() ? "" : ", ") + "'" + c.name + "'";
            continue;
        }
        const CliRun r = Cli(std::string("to-text ") + (c.force ? "-f " : "") + "a.bin");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(Holds(r.err, c.message)) << c.name;
        EXPECT_EQ(kindOf(out), c.after) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(ReadFile(out), text) << c.name;
        }
        // Only a regular file's refusal points to --force.
        if (c.after != Regular && c.after != Link) {
            EXPECT_EQ(r.err.find("--force"), std::string::npos) << c.name << ": " << r.err;
        }
        // A link's target is never written.
        if (Exists(Path("target")) && kindOf(Path("target")) == Regular) {
            EXPECT_EQ(ReadFile(Path("target")), "mine") << c.name;
        }
    }
    std::filesystem::remove_all(out);

    // A link to the source itself: --force replaces the link, so the text never replaces its source.
    WriteFile(Path("s.bin"), "A");
    ASSERT_EQ(::symlink("s.bin", Path("slink.txt").c_str()), 0);
    CliRun r = Cli("to-text -o slink.txt s.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("slink.txt: already exists as a symbolic link to \"s.bin\""), std::string::npos) << r.err;
    r = Cli("to-text -f -o slink.txt s.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kindOf(Path("slink.txt")), Regular);
    EXPECT_EQ(ReadFile(Path("s.bin")), "A");
    // And a restore's output that links to its own text.
    ASSERT_EQ(::symlink("slink.txt", Path("tlink.bin").c_str()), 0);
    r = Cli("restore -f -o tlink.bin slink.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("tlink.bin")), "A");
    EXPECT_EQ(kindOf(Path("slink.txt")), Regular);

    // Standard output through a link is a stream, not a file to replace: -o - writes it.
    ASSERT_EQ(::symlink("/proc/self/fd/1", Path("so").c_str()), 0);
    for (const char* force : {"", "-f "}) {
        const CliRun r = Cli(std::string("to-text ") + force + "-o so a.bin");
        EXPECT_EQ(r.status, 1) << force;
        EXPECT_NE(r.err.find("so: is standard output; -o - writes to it"), std::string::npos) << r.err;
        EXPECT_EQ(kindOf(Path("so")), Link);
    }
    if (!notMade.empty())
        GTEST_SKIP() << "the other rows ran; these cannot be made here (a device needs root): " << notMade;
}

TEST_F(CliTest, EverySaveIsSyncedInOrderWhereItMustBe)
{
    if (!StraceTraces())
        GTEST_SKIP() << "strace cannot trace here";
    WriteFile(Path("a.bin"), "ABC");
    const struct {
        const char* name;
        std::string args;
        std::vector<std::string> calls;
    } cases[] = {
        {"new output", "to-text a.bin", {"linkat"}},
        {"new output, --sync", "to-text --sync -o s.txt a.bin", {"fsync", "linkat", "fsync"}},
        {"replaced output", "to-text -f a.bin", {"fsync", "linkat", "renameat", "fsync"}},
        {"restored, --sync", "restore --sync -o b.bin a.txt", {"fsync", "linkat", "fsync"}},
        {"restored over a file", "restore -f -o b.bin a.txt", {"fsync", "linkat", "renameat", "fsync"}},
    };
    for (const auto& c : cases) {
        const CliRun r = Cli(c.args, UnderStrace("fsync,fdatasync,linkat,renameat2,renameat,rename", "trace.log"));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The calls that succeeded, in order ("PID name(...) = 0").
        std::vector<std::string> calls;
        std::istringstream trace(ReadFile(Path("trace.log")));
        for (std::string line; std::getline(trace, line);) {
            const size_t paren = line.find('('), name = line.rfind(' ', paren) + 1;
            if (paren != std::string::npos && line.size() > 4 && line.compare(line.size() - 4, 4, " = 0") == 0)
                calls.push_back(line.substr(name, paren - name));
        }
        EXPECT_EQ(calls, c.calls) << c.name << "\n" << ReadFile(Path("trace.log"));
    }
    std::remove(Path("trace.log").c_str());
}

TEST_F(CliTest, StandardInputIsNamedAsStandardInputAndByName)
{
    std::filesystem::create_directory(Path("d"));
    const struct {
        const char* name;
        std::string shell, args;
        int status;
        const char* message;
        const char* notInMessage;
    } cases[] = {
        {"named after --name", "printf AB | ", "to-text --name x.tar -o d -", 0, "", "x"},
        {"again, the same name", "printf AB | ", "to-text --name x.tar -o d -", 1, "d/x.txt: already exists", "incomplete"},
        {"no name for the folder", "printf AB | ", "to-text -o d -", 1, "standard input: has no name to name the text in d",
         "incomplete"},
        {"no room for the spool", "printf AB | TMPDIR=nowhere ", "to-text -", 1,
         "standard input: cannot be kept in a temporary file in nowhere: No such file or directory", "incomplete"},
        {"nothing written yet", "printf '' | ", "restore -o - -", 1, "standard input: the text file is empty", "incomplete"},
        {"cut off while written", "printf '4142\\r\\nZZ\\r\\n' | ", "restore -o - -", 1,
         "line 2: '$ZZ' is not a valid integer value (what was written to standard output is incomplete)", "hexquill-cli-stdin"},
    };
    for (const auto& c : cases) {
        const CliRun r = Cli(c.args, c.shell);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(Holds(r.err, c.message)) << c.name;
        EXPECT_EQ(r.err.find(c.notInMessage), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(SpoolEntries(), 0u) << c.name;
    }
    EXPECT_EQ(ReadFile(Path("d/x.txt")), CheckedHeader("x.tar||2", "AB") + "\r\n4142\r\n\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("d")), {}), 1);
}

namespace {

// Runs a shell line and gives its standard output; Status gets its exit status.
std::string Shell(const std::string& Line, int* Status = nullptr)
{
    std::string out;
    FILE* p = ::popen(Line.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int raw = ::pclose(p);
    if (Status)
        *Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Who runs the program in the tests below: root, or an ordinary user (nobody through setpriv when
// the tests run as root, else the user they run as).
enum class TRunner { Root, Ordinary };

const char* NameOf(TRunner R)
{
    return R == TRunner::Root ? "root" : "an ordinary user";
}

} // namespace

class CliAsUserTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // An ordinary user must reach the scratch folder's own folders.
        ::chmod(Dir.c_str(), 0711);
    }

    // Empty when Runner can run the program here, else why not.
    std::string CannotRun(TRunner Runner)
    {
        if (Runner == TRunner::Root)
            return RunningAsRoot() ? "" : "the tests do not run as root";
        if (!RunningAsRoot())
            return "";
        int status = -1;
        Shell(Prefix(Runner) + HQ_CLI_PATH + " --version >/dev/null 2>&1", &status);
        return status == 0 ? "" : "nobody cannot run " + std::string(HQ_CLI_PATH) + " through setpriv here";
    }

    // What goes before the program to run it as Runner.
    static std::string Prefix(TRunner Runner)
    {
        return Runner == TRunner::Ordinary && RunningAsRoot() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    }

    // A new folder of the scratch folder that Runner owns.
    std::string FolderFor(TRunner Runner, const std::string& Name)
    {
        const std::string folder = Path(Name);
        std::filesystem::create_directory(folder);
        if (Runner == TRunner::Ordinary && RunningAsRoot())
            Shell("chown nobody:nogroup " + Quote(folder));
        return folder;
    }

    // Gives Runner the file (it made it, as far as anyone can tell).
    static void GiveTo(TRunner Runner, const std::string& File)
    {
        if (Runner == TRunner::Ordinary && RunningAsRoot())
            Shell("chown nobody:nogroup " + Quote(File));
    }
};

TEST_F(CliTest, APathThatCannotBePrintedFailsAndTheOutputStays)
{
    WriteFile(Path("t.txt"), TextToBinDigits("<a.bin||3>") + "\r\n414243\r\n\r\n");
    const struct {
        const char* name;
        std::string redirections; // empty: standard output is a pipe that no one reads
        const char* reason;
    } cases[] = {
        {"full", ">/dev/full 2>err.log", "No space left on device"},
        {"closed", ">&- 2>err.log", "the stream is closed"},
        {"broken pipe", "", "Broken pipe"},
    };
    for (const auto& c : cases) {
        std::remove(Path("b.bin").c_str());
        CliRun r;
        if (!c.redirections.empty()) {
            r = CliRedirected("restore -o b.bin t.txt", c.redirections);
        } else {
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            ::close(pipeFds[0]);
            const std::string cmd = "cd " + Quote(Dir) + " && exec " + HQ_CLI_PATH + " restore -o b.bin t.txt 2>err.log";
            const pid_t child = ::fork();
            if (child == 0) {
                ::dup2(pipeFds[1], STDOUT_FILENO);
                ::execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
                ::_exit(127);
            }
            ::close(pipeFds[1]);
            int raw = 0;
            ASSERT_EQ(::waitpid(child, &raw, 0), child);
            r = {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ReadFile(Path("err.log"))};
            std::remove(Path("err.log").c_str());
        }
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, std::string("hexquill-cli: standard output: write error: ") + c.reason +
                             " (b.bin is written; its path is not printed)\n")
            << c.name;
        EXPECT_EQ(ReadFile(Path("b.bin")), "ABC") << c.name;
    }
    // Each output of a run is still written, and each unprinted path named.
    WriteFile(Path("t2.txt"), TextToBinDigits("<c.bin||2>") + "\r\n4142\r\n\r\n");
    const CliRun r = CliRedirected("restore t.txt t2.txt", ">/dev/full 2>err.log");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(a.bin is written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(c.bin is written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("a.bin")), "ABC");
    EXPECT_EQ(ReadFile(Path("c.bin")), "AB");
    // The help, too.
    const CliRun help = CliRedirected("--help", ">/dev/full 2>err.log");
    EXPECT_EQ(help.status, 1);
    EXPECT_NE(help.err.find("standard output: write error: No space left on device"), std::string::npos) << help.err;
}

TEST_F(CliAsUserTest, PermissionMessagesNameWhatRefused)
{
    const struct {
        const char* name;
        TRunner runner;
        bool needsRoot; // to make another user's file or to mark a file immutable
        std::function<bool(const std::string& Folder)> make; // false: cannot be made here
        std::string args;
        const char* message;
    } cases[] = {
        {"read-only folder, replacing a writable file", TRunner::Ordinary, false,
         [&](const std::string& F) {
             WriteFile(F + "/mine.bin", "old");
             GiveTo(TRunner::Ordinary, F + "/mine.bin");
             return ::chmod(F.c_str(), 0555) == 0;
         },
         "restore -f -o ro/mine.bin t.txt", "ro/mine.bin: cannot be written: its folder \"ro/\" is not writable (Permission denied)"},
        {"read-only folder, a new file", TRunner::Ordinary, false, [&](const std::string& F) { return ::chmod(F.c_str(), 0555) == 0; },
         "restore -o ro/new.bin t.txt", "ro/new.bin: cannot be written: its folder \"ro/\" is not writable (Permission denied)"},
        {"another user's file in a sticky folder", TRunner::Ordinary, true,
         [&](const std::string& F) {
             WriteFile(F + "/theirs.bin", "old");
             ::chmod((F + "/theirs.bin").c_str(), 0666);
             return ::chown(F.c_str(), 0, 0) == 0 && ::chmod(F.c_str(), 01777) == 0;
         },
         "restore -f -o ro/theirs.bin t.txt",
         "ro/theirs.bin: cannot be replaced: it is another user's, in a folder where only a file's owner may replace it "
         "(Operation not permitted)"},
        {"an immutable file", TRunner::Root, true,
         [&](const std::string& F) {
             WriteFile(F + "/fixed.bin", "old");
             int status = -1;
             Shell("chattr +i " + Quote(F + "/fixed.bin") + " 2>/dev/null", &status);
             return status == 0;
         },
         "restore -f -o ro/fixed.bin t.txt",
         "ro/fixed.bin: cannot be replaced: the file itself refuses it, as an immutable or append-only file does "
         "(Operation not permitted)"},
    };
    WriteFile(Path("t.txt"), TextToBinDigits("<a.bin||3>") + "\r\n414243\r\n\r\n");
    std::string skipped;
    for (const auto& c : cases) {
        std::string why = CannotRun(c.runner);
        if (why.empty() && c.needsRoot && !RunningAsRoot())
            why = "only root can make the file";
        const std::string folder = FolderFor(c.runner, "ro");
        if (why.empty() && !c.make(folder))
            why = "cannot be made here";
        if (!why.empty()) {
            skipped += std::string(skipped.empty() ? "" : "; ") + "'" + c.name + "': " + why;
        } else {
            const CliRun r = Cli(c.args, Prefix(c.runner));
            EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
            // Nothing changed, and nothing was left behind.
            for (const auto& e : std::filesystem::directory_iterator(folder)) {
                EXPECT_NE(e.path().filename().string()[0], '.') << c.name << ": " << e.path();
                EXPECT_EQ(ReadFile(e.path()), "old") << c.name;
            }
        }
        Shell("chattr -i " + Quote(folder) + "/* 2>/dev/null");
        ::chmod(folder.c_str(), 0700);
        std::filesystem::remove_all(folder);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "the other rows ran; not these: " << skipped;
}

TEST_F(CliAsUserTest, ForceKeepsTheAccessListAndTheAttributesAndNeverWidens)
{
    int status = -1;
    Shell("command -v setfacl && command -v getfacl && command -v setfattr && command -v getfattr", &status);
    if (status != 0)
        GTEST_SKIP() << "setfacl, getfacl, setfattr or getfattr missing (scripts/deps installs acl and attr)";
    WriteFile(Path("probe"), "x");
    Shell("setfacl -m u:daemon:r " + Quote(Path("probe")) + " 2>/dev/null && setfattr -n user.probe -v 1 " +
              Quote(Path("probe")) + " 2>/dev/null",
          &status);
    if (status != 0)
        GTEST_SKIP() << "the scratch folder's file system keeps no access lists or user attributes";

    // F: the file replaced; D: its folder. Each row's file belongs to the one who runs the program.
    const struct {
        const char* name;
        std::string folderSetup, fileSetup;
    } cases[] = {
        {"0640 and a named entry", "", "chmod 0640 F && setfacl -m u:daemon:rw F"},
        {"a named group wider than the owning group", "", "chmod 0600 F && setfacl -m g:daemon:rwx,g::r F"},
        {"the folder's default list, the file without a list", "setfacl -d -m u:daemon:rwx,g::rwx D", "chmod 0640 F"},
        {"the folder's default list, the file with its own", "setfacl -d -m u:daemon:rwx D", "chmod 0640 F && setfacl -m u:daemon:r F"},
        {"a user attribute", "", "chmod 0644 F && setfattr -n user.k -v kept F"},
        {"all of them and the set-group bit", "setfacl -d -m g:daemon:rx D",
         "chmod 2660 F && setfacl -m u:daemon:rw,g::r F && setfattr -n user.k -v kept F && setfattr -n user.e F"},
    };
    const auto sub = [](std::string S, const std::string& Folder, const std::string& File) {
        for (size_t at; (at = S.find(" D")) != std::string::npos;)
            S.replace(at, 2, " " + Quote(Folder));
        for (size_t at; (at = S.find(" F")) != std::string::npos;)
            S.replace(at, 2, " " + Quote(File));
        return S;
    };
    const auto shown = [](const std::string& File) {
        return Shell("getfacl -p " + Quote(File) + " 2>&1; getfattr -d " + Quote(File) + " 2>&1; stat -c %A " + Quote(File));
    };
    const std::string text = TextToBinDigits("<a.bin||3>") + "\r\n414243\r\n\r\n";
    int row = 0;
    std::string skipped;
    for (TRunner runner : {TRunner::Root, TRunner::Ordinary}) {
        if (const std::string why = CannotRun(runner); !why.empty()) {
            skipped += std::string(skipped.empty() ? "" : "; ") + "the rows run by " + NameOf(runner) + ": " + why;
            continue;
        }
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + ", run by " + NameOf(runner);
            const std::string folder = FolderFor(runner, "acl" + std::to_string(++row));
            const std::string file = folder + "/out.bin";
            WriteFile(folder + "/t.txt", text);
            WriteFile(file, "old");
            GiveTo(runner, file);
            const std::string setup = sub(" " + (c.folderSetup.empty() ? "true" : c.folderSetup) + " && " + c.fileSetup, folder, file);
            ASSERT_EQ(std::system(setup.c_str()), 0) << name << ": " << setup;
            const std::string before = shown(file);
            const CliRun r = Cli("restore -f -o " + Quote(file) + " " + Quote(folder + "/t.txt"), Prefix(runner));
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_EQ(ReadFile(file), "ABC") << name;
            EXPECT_EQ(shown(file), before) << name;

            // A new file beside it gets the folder's default list, as any new file does.
            const CliRun n = Cli("restore -o " + Quote(folder + "/new.bin") + " " + Quote(folder + "/t.txt"), Prefix(runner));
            EXPECT_EQ(n.status, 0) << name << ": " << n.err;
            WriteFile(folder + "/plain", "");
            GiveTo(runner, folder + "/plain");
            const std::string expected = Shell("getfacl -pc " + Quote(folder + "/plain") + " | grep -v '^user::'");
            ::unlink((folder + "/plain").c_str());
            EXPECT_EQ(Shell("getfacl -pc " + Quote(folder + "/new.bin") + " | grep -v '^user::'"), expected) << name;
        }
    }

    // Another user's file, replaced by an ordinary user in a folder of theirs: the owner and the group
    // cannot be kept; the group the new file has gets no more than others had on the old one.
    if (const std::string why = RunningAsRoot() ? CannotRun(TRunner::Ordinary) : "only root can make another user's file";
        !why.empty()) {
        skipped += std::string(skipped.empty() ? "" : "; ") + "another user's file: " + why;
        GTEST_SKIP() << "the other rows ran; not these: " << skipped;
    }
    const std::string folder = FolderFor(TRunner::Ordinary, "theirs");
    const std::string file = folder + "/out.bin";
    WriteFile(folder + "/t.txt", text);
    WriteFile(file, "old");
    ASSERT_EQ(std::system(("chmod 0640 " + Quote(file) + " && setfacl -m u:daemon:rw " + Quote(file) +
                           " && setfattr -n user.k -v v " + Quote(file)).c_str()),
              0);
    const CliRun r = Cli("restore -f -o " + Quote(file) + " " + Quote(folder + "/t.txt"), Prefix(TRunner::Ordinary));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = Shell("getfacl -pc " + Quote(file));
    EXPECT_NE(after.find("user:daemon:rw-"), std::string::npos) << after;
    EXPECT_NE(after.find("group::---"), std::string::npos) << after;
    EXPECT_NE(after.find("other::---"), std::string::npos) << after;
    if (!skipped.empty())
        GTEST_SKIP() << "the other rows ran; not these: " << skipped;
}

TEST_F(CliTest, AKillBeforeAReplacementsRenameLeavesAFileTheNextCommandRemoves)
{
    if (!StraceTraces())
        GTEST_SKIP() << "strace cannot trace here";
    WriteFile(Path("a.bin"), "ABC");
    WriteFile(Path("a.txt"), "old");
    // Killed at the rename that would put the replacement in place: its hidden name is left.
    const CliRun killed = Cli("to-text -f a.bin", UnderStrace("renameat,renameat2", "/dev/null", "renameat,renameat2:signal=KILL"));
    EXPECT_NE(killed.status, 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), "old");
    std::vector<std::string> hidden;
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        if (e.path().filename().string().rfind(".a.txt.hexquill-", 0) == 0)
            hidden.push_back(e.path().filename().string());
    ASSERT_EQ(hidden.size(), 1u) << "a kill at that moment leaves the whole new file under a hidden name";
    // The next command that writes in the folder removes it: its process is gone.
    const CliRun next = Cli("to-text -o b.txt a.bin");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(Exists(Path(hidden[0])));
    EXPECT_EQ(ReadFile(Path("a.txt")), "old");
}

// A restore decodes standard input as it comes: nothing of it goes to $TMPDIR, and memory stays a
// few megabytes for a text of any length (66 MB here: held whole, it would be twice the bound).
TEST_F(CliTest, RestoreDecodesAPipeAsItComes)
{
    const std::string line(64, 'A');
    // Run from a process of its own, whose children's peak is this restore's alone.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t measuring = ::fork();
    if (measuring == 0) {
        const CliRun r = Cli("restore -q -o out.bin -", "yes " + line + " | head -n 1000000 | ");
        struct rusage usage {};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        const long report[2] = {r.status, usage.ru_maxrss};
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long report[2] = {-1, 0};
    ASSERT_EQ(::read(pipe[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
    ::close(pipe[0]);
    ::waitpid(measuring, nullptr, 0);
    ASSERT_EQ(report[0], 0);
    EXPECT_EQ(std::filesystem::file_size(Path("out.bin")), 1000000u * 32);
    EXPECT_EQ(SpoolEntries(), 0u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // their shadow memory counts too
    EXPECT_LT(report[1], 32 * 1024) << "kilobytes at the peak";
#endif
    // A header read from the pipe names the output, written in the current folder.
    const CliRun named = Cli("restore -q -", "printf '" + TextToBinDigits("<p.bin||2>") + "\\r\\n4142\\r\\n' | ");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadFile(Path("p.bin")), "AB");
}

// check reads a text as restore does and writes nothing: one line for each whole text, the
// refusal for any other, and a status that says whether every one would restore.
// A header one digit off its check is mended and read under its own name, said on standard
// error; two digits off, or a header wrapped and missing a line, is damaged and nothing is written.
TEST_F(CliTest, AHeaderIsMendedByItsCheckAndNeverRenamed)
{
    WriteFile(Path("budget_2024_quarterly_report_final.xlsx"), "sheet");
    ASSERT_EQ(Cli("to-text -q -o made.txt budget_2024_quarterly_report_final.xlsx").status, 0);
    const std::string made = ReadFile(Path("made.txt"));
    const size_t end = made.find("\r\n");
    const std::string header = made.substr(0, end), rest = made.substr(end);
    std::string flipped = header, twice = header;
    flipped[100] ^= 1;
    twice[100] ^= 1;
    twice[200] ^= 1;
    // Wrapped at 72 as mail does, a line of it lost.
    std::string wrapped;
    for (size_t i = 0; i < header.size(); i += 72)
        if (i != 144)
            wrapped += header.substr(i, 72) + "\r\n";
    const struct {
        const char* name;
        std::string text;
        int status;
        const char* err;
    } rows[] = {
        {"a digit changed", flipped + rest, 0, "failed its check; one digit was wrong"},
        {"a digit lost", header.substr(0, 50) + header.substr(51) + rest, 0, "failed its check; one digit was wrong"},
        {"a digit added", header.substr(0, 50) + "1" + header.substr(50) + rest, 0, "failed its check; one digit was wrong"},
        {"two digits changed", twice + rest, 1, "the header line is damaged"},
        {"a wrapped line lost", wrapped + rest.substr(2), 1, "the header line is damaged"},
    };
    std::filesystem::create_directory(Path("out"));
    for (const auto& row : rows) {
        WriteFile(Path("t.txt"), row.text);
        const CliRun r = Cli("restore -q -o out t.txt");
        EXPECT_EQ(r.status, row.status) << row.name << ": " << r.err;
        EXPECT_TRUE(Holds(r.err, row.err)) << row.name << ": " << r.err;
        if (row.status == 0) {
            EXPECT_EQ(ReadFile(Path("out/budget_2024_quarterly_report_final.xlsx")), "sheet") << row.name;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("out")), {}), row.status == 0 ? 1 : 0) << row.name;
        std::filesystem::remove_all(Path("out"));
        std::filesystem::create_directory(Path("out"));
    }
}

TEST_F(CliTest, CheckReadsWithEveryCheckAndWritesNothing)
{
    const std::string body = "\r\n616263\r\n\r\n";
    const struct {
        const char* file;
        std::string text;
        int status;
        std::string out, err;
    } cases[] = {
        {"whole.txt", TextToBinDigits("<a.bin||3|CRC32:352441C2>") + body, 0,
         "whole.txt: a.bin, 3 bytes, checksum matched\n", ""},
        {"plain.txt", TextToBinDigits("<a.bin||3>") + body, 0, "plain.txt: a.bin, 3 bytes, checksum none recorded\n", ""},
        {"quoted.txt", "> " + TextToBinDigits("<a.bin||3>") + "\r\n> 61 62 63\r\n", 0,
         "quoted.txt: a.bin, 3 bytes, checksum none recorded\n", ""},
        {"headerless.txt", "616263\r\n", 0, "headerless.txt: no header, 3 bytes, checksum none recorded\n", ""},
        {"changed.txt", TextToBinDigits("<a.bin||3|CRC32:352441C2>") + "\r\n616264\r\n", 1, "",
         "changed.txt: its bytes do not match the checksum"},
        {"cut.txt", TextToBinDigits("<a.bin||4>") + body, 1, "", "cut.txt: holds 3 of the 4 bytes"},
        {"damaged.txt", "0" + TextToBinDigits("<a.bin||3>") + body, 1, "", "damaged.txt: the header line is damaged"},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.file), c.text);
        const CliRun r = Cli(std::string("check ") + c.file);
        EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_TRUE(Holds(r.err, c.err)) << c.file;
        EXPECT_FALSE(Exists(Path("a.bin"))) << c.file;
    }
    // Several at once, one of them from standard input: 1 when any would not restore.
    const CliRun all = Cli("check whole.txt cut.txt - <headerless.txt");
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, "whole.txt: a.bin, 3 bytes, checksum matched\nstandard input: no header, 3 bytes, checksum none recorded\n");
    EXPECT_EQ(SpoolEntries(), 0u);
    EXPECT_EQ(EntryCount(), 1u + std::size(cases)); // the spool folder and the texts: nothing written
}

// Parts: written no larger than asked, joined from any order or from standard input, checked; a
// set with parts missing names them once and writes nothing.
TEST_F(CliTest, PartsAreWrittenJoinedAndChecked)
{
    const std::string bytes = RandomBytes(10'000, 28);
    std::mt19937 random(28);
    WriteFile(Path("data.bin"), bytes);
    for (const char* bad : {"--part-size 100", "--part-size 2x", "--part-size 0", "--part-size 2k --no-header",
                            "--part-size 2k -o -"}) {
        const CliRun r = Cli(std::string("to-text ") + bad + " data.bin");
        EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
        EXPECT_TRUE(Holds(r.out, "")) << bad;
    }
    EXPECT_TRUE(Holds(Cli("to-text --part-size 100 data.bin").err, "the smallest part size for this file is"));
    EXPECT_EQ(EntryCount(), 2u); // the spool folder and the file

    // More parts than the process may hold files open: the message gives the part size that makes
    // few enough, and that size works where one byte less does not.
    const std::string fewFiles = "ulimit -n 80 && "; // 64 are kept spare: 16 parts
    const CliRun tooMany = Cli("to-text --part-size 1k data.bin", fewFiles);
    EXPECT_EQ(tooMany.status, 2) << tooMany.err;
    const std::string advice = "a part size of ";
    const size_t at = tooMany.err.find(advice);
    ASSERT_NE(at, std::string::npos) << tooMany.err;
    EXPECT_TRUE(Holds(tooMany.err, "data.bin: would be written in ")) << tooMany.err;
    EXPECT_TRUE(Holds(tooMany.err, "more files than the 16 the system lets a process hold open")) << tooMany.err;
    EXPECT_TRUE(Holds(tooMany.err, " bytes or more makes at most 16 parts\n")) << tooMany.err;
    std::string advised;
    for (size_t i = at + advice.size(); i < tooMany.err.size() && tooMany.err[i] != ' '; ++i)
        if (tooMany.err[i] != ',')
            advised += tooMany.err[i];
    EXPECT_EQ(EntryCount(), 2u);
    const CliRun oneLess = Cli("to-text --part-size " + std::to_string(std::stoull(advised) - 1) + " data.bin", fewFiles);
    EXPECT_EQ(oneLess.status, 2) << oneLess.err;
    EXPECT_TRUE(Holds(oneLess.err, "at most 16 parts")) << oneLess.err;
    const CliRun advisedRun = Cli("to-text -q --part-size " + advised + " data.bin", fewFiles);
    ASSERT_EQ(advisedRun.status, 0) << advisedRun.err;
    const auto written = std::count(advisedRun.out.begin(), advisedRun.out.end(), '\n');
    EXPECT_GT(written, 8) << advisedRun.out;
    EXPECT_LE(written, 16) << advisedRun.out;
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        if (e.path().filename().string().rfind("data.part", 0) == 0)
            std::filesystem::remove(e.path());
    EXPECT_EQ(EntryCount(), 2u);

    const CliRun split = Cli("to-text -q --part-size 2k data.bin");
    ASSERT_EQ(split.status, 0) << split.err;
    std::vector<std::string> parts;
    std::istringstream names(split.out);
    for (std::string name; std::getline(names, name);)
        parts.push_back(name);
    ASSERT_GT(parts.size(), 5u);
    const std::string n = std::to_string(parts.size());
    EXPECT_EQ(parts.front(), "data.part01-of-" + n + ".txt");
    for (const std::string& p : parts)
        EXPECT_LE(ReadFile(Path(p)).size(), 2048u) << p;
    std::filesystem::remove(Path("data.bin"));

    std::vector<std::string> shuffled = parts;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::string all, allButTwo;
    for (const std::string& p : shuffled)
        all += " " + p;
    for (size_t i = 0; i < parts.size(); ++i)
        if (i != 1 && i != 4)
            allButTwo += " " + parts[i];
    const struct {
        const char* what;
        std::string args;
        int status;
        std::string out, err;
    } checks[] = {
        {"a complete set", "check" + all, 0,
         shuffled.front() + ": data.bin, 10,000 bytes, checksum matched, parts 1-" + n + " of " + n + "\n", ""},
        {"an incomplete set", "check" + allButTwo, 1, "", "parts 2 and 5 of " + n + " are missing"},
        {"an incomplete set from standard input", "check - <" + parts[0], 1, "", "parts 2-" + n + " of " + n + " are missing"},
        {"one part beside the others of an incomplete set", "check " + parts[0], 1, "", "parts 2 and 5 of " + n + " are missing"},
    };
    for (const auto& c : checks) {
        // Parts 2 and 5 away once the whole set is checked: a part given alone is joined with
        // those lying beside it.
        if (c.status == 1 && !Exists(Path("away"))) {
            std::filesystem::create_directory(Path("away"));
            for (size_t i : {1, 4})
                std::filesystem::rename(Path(parts[i]), Path("away/" + parts[i]));
        }
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_TRUE(Holds(r.err, c.err)) << c.what;
    }

    // Missing parts are said once, not again for each part given.
    const CliRun incomplete = Cli("restore" + allButTwo);
    EXPECT_EQ(incomplete.status, 1);
    EXPECT_EQ(std::count(incomplete.err.begin(), incomplete.err.end(), '\n'), 1) << incomplete.err;
    EXPECT_FALSE(Exists(Path("data.bin")));
    for (size_t i : {1, 4})
        std::filesystem::rename(Path("away/" + parts[i]), Path(parts[i]));
    const CliRun beside = Cli("check " + parts[2]);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(Holds(beside.out, parts[2] + ": data.bin, 10,000 bytes, checksum matched, parts 1-" + n));

    const CliRun joined = Cli("restore" + all);
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, "data.bin\n");
    EXPECT_EQ(ReadFile(Path("data.bin")), bytes);

    std::filesystem::create_directory(Path("piped"));
    const CliRun piped = Cli("restore -o piped -", "cat" + all + " |");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ReadFile(Path("piped/data.bin")), bytes);
    const CliRun toStdout = Cli("restore -q -o - " + parts.back() + all);
    EXPECT_EQ(Cli("restore -o copy.bin" + all).status, 0);
    EXPECT_EQ(ReadFile(Path("copy.bin")), bytes);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == bytes) << toStdout.out.size() << " bytes written";
    EXPECT_EQ(SpoolEntries(), 0u);
}

// A part given alone is joined with its set beside it, found by what the texts hold: the copies a
// browser renamed on download, not an older set of the same file under the plain names.
TEST_F(CliTest, APartGivenAloneFindsItsRenamedSetBesideAnOlderOne)
{
    const std::string older = RandomBytes(10'000, 31), newer = RandomBytes(10'000, 32);
    WriteFile(Path("data.bin"), older);
    ASSERT_EQ(Cli("to-text -q --checksum --part-size 2k data.bin").status, 0);
    WriteFile(Path("data.bin"), newer);
    std::filesystem::create_directory(Path("new"));
    const CliRun split = Cli("to-text -q --checksum --part-size 2k -o new data.bin");
    ASSERT_EQ(split.status, 0) << split.err;
    std::filesystem::remove(Path("data.bin"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("new")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 3u);
    // As browsers name a download whose name is taken.
    const char* const suffixes[] = {" (1)", "-1", "(2)"};
    std::vector<std::string> renamed = names;
    for (size_t i = 0; i < names.size(); ++i) {
        renamed[i].insert(renamed[i].size() - 4, suffixes[i % 3]);
        ASSERT_TRUE(Exists(Path(names[i]))) << "the older set's " << names[i];
        std::filesystem::rename(Path("new/" + names[i]), Path(renamed[i]));
    }
    std::filesystem::create_directory(Path("out"));
    const CliRun joined = Cli("restore -q -o out '" + renamed[1] + "'");
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_TRUE(ReadFile(Path("out/data.bin")) == newer) << "the newer version";
    std::filesystem::remove(Path("out/data.bin"));
    const CliRun plain = Cli("restore -q -o out " + names[2]);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(ReadFile(Path("out/data.bin")) == older) << "the older version";
}
