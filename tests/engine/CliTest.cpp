// hexquill-cli as a user runs it: outputs, messages and exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "engine/HeaderText.h"
#include "engine/OutputNaming.h"
#include "ScratchFolder.h"

namespace {

// Result of one run: the exit status, or -1 when the program did not exit normally (for example,
// killed by a signal), plus everything it wrote to standard output and standard error.
struct CliRun {
    int status;
    std::string out, err;
};

// Wraps s in single quotes for the shell. Each single quote inside becomes '\'' (close the quotes,
// an escaped quote, reopen them), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

// Runs the built program inside the scratch folder Dir, so relative paths in the arguments and the
// paths the program prints are relative to it.
class CliTest : public TempDirTest {
protected:
    // Runs args through the shell in Dir with both streams sent to files, then reads the files
    // back. args is not quoted, so tests can pass shell words such as 'my file' as one argument.
    CliRun Cli(const std::string& args)
    {
        const std::string cmd = "cd " + Quote(Dir) + " && " + HQ_CLI_PATH + " " + args + " >out.log 2>err.log";
        const int raw = std::system(cmd.c_str());
        // The status comes from std::system's raw wait status. It is -1 unless the program exited,
        // so a crash never passes as an exit code.
        CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(Path("out.log")), ReadFile(Path("err.log"))};
        // The two log files are removed before returning, so they never count as outputs or in
        // EntryCount. For example, the count of 3 further down sees no out.log or err.log.
        std::remove(Path("out.log").c_str());
        std::remove(Path("err.log").c_str());
        return r;
    }
};

// The text is written beside the source as a.txt and its path is printed. The size of 94 bytes
// pins the whole layout for a 3-byte source at line length 2.
TEST_F(CliTest, ConvertsAndRestoresAFile)
{
    WriteFile(Path("a.bin"), "ABC");
    CliRun r = Cli("to-text --line-length 2 a.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.txt\n");
    EXPECT_EQ(ReadFile(Path("a.txt")).size(), 94u);

    // Moving the text into r/ shows that restore writes beside the text, not in the current
    // folder. The output path is printed even with --quiet.
    std::filesystem::create_directory(Path("r"));
    std::filesystem::rename(Path("a.txt"), Path("r/a.txt"));
    r = Cli("restore --quiet r/a.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "r/a.bin\n");
    EXPECT_EQ(ReadFile(Path("r/a.bin")), "ABC");
}

// --line-length=0 takes its value after '='. With no header, the three bytes come out as one line
// of pairs, then a blank line.
TEST_F(CliTest, OptionsShapeTheText)
{
    WriteFile(Path("b.data.bin"), "ABC");
    CliRun r = Cli("to-text --line-length=0 --no-header --output o.txt b.data.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("o.txt")), "414243\r\n\r\n");
    // The output is named from the source's part before its first dot (b.data.bin gives b.txt).
    // The header still records the full name, the description and the size.
    r = Cli("to-text --description 'my file' --quiet b.data.bin");
    EXPECT_EQ(r.out, "b.txt\n");
    EXPECT_EQ(ReadFile(Path("b.txt")), TextToBinDigits("<b.data.bin|my file|3>") + "\r\n414243\r\n\r\n");
    // A source named x.txt is never replaced by its own text form.
    WriteFile(Path("x.txt"), "hello");
    // A source whose own text name would be x.txt gets .txt appended instead, so the source is
    // left as it was.
    r = Cli("to-text x.txt");
    EXPECT_EQ(r.out, "x.txt.txt\n");
    EXPECT_EQ(ReadFile(Path("x.txt")), "hello");
}

// Each argument list is a usage error: no command, an unknown command, no file, a length out of
// range or not a number, an unknown option, a to-text option given to restore, and --output with
// two sources. Each must exit with 2 and print the usage.
TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    WriteFile(Path("a.bin"), "A");
    for (const char* args : {"", "convert a.bin", "to-text", "to-text --line-length 101 a.bin",
                             "to-text --line-length x a.bin", "to-text --bogus a.bin", "restore --no-header a.bin",
                             "to-text --output o.txt a.bin a.bin"}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args;
    }
}

// A missing file, a folder and an empty file each fail with their own message. The good file is
// still converted, the run exits with 1, and the empty source leaves no text.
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

// Each text is refused with exit status 1 and a message naming the text file. The text itself
// stays byte for byte as written.
TEST_F(CliTest, RestoreRefusesTextsItCannotNameOrRead)
{
    const std::string data = "\r\n4142\r\n";
    const struct {
        std::string file, text, message;
    } cases[] = {
        {"nohead.txt", "4142\r\n43\r\n", "has no header"},
        {"dots.txt", TextToBinDigits("<..||2>") + data, "not a usable file name"},
        {"self.txt", TextToBinDigits("<self.txt||2>") + data, "would replace the text file"},
        {"one.txt", TextToBinDigits("<a.bin>") + data, "Range check error"},
        {"neg.txt", TextToBinDigits("<a.bin||-1>") + data, "Range check error"},
        {"nan.txt", TextToBinDigits("<a.bin||x>") + data, "'x' is not a valid integer value"},
        {"empty.txt", "", "empty"},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.file), c.text);
        const CliRun r = Cli("restore " + c.file);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find(c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(Path(c.file)), c.text);
    }
    // None of the headers that name a.bin produced it.
    EXPECT_FALSE(Exists(Path("a.bin")));
}

// The header's ../../ is not followed: only the name's last part is used, beside the text, so
// in/up.txt restores to in/up.bin.
TEST_F(CliTest, RestoreWritesOnlyBesideTheTextAndNeverLeavesADamagedFile)
{
    std::filesystem::create_directory(Path("in"));
    WriteFile(Path("in/up.txt"), TextToBinDigits("<../../up.bin||2>") + "\r\n4142\r\n");
    CliRun r = Cli("restore in/up.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("in/up.bin")), "AB");

    // An existing file of the header's name is kept without --overwrite, and the run exits with 1.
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
    EXPECT_EQ(EntryCount(), 3u); // in, c.bin, bad.txt: no d.bin, no temporary file left behind
}

// Treating a regular file as a folder gives the system's own message, and the file named plain
// keeps its content.
TEST_F(CliTest, UnwritableOutputIsReportedAndChangesNothing)
{
    WriteFile(Path("a.bin"), "A");
    WriteFile(Path("plain"), "x");
    const CliRun r = Cli("to-text --output plain/a.txt a.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("plain")), "x");
}
