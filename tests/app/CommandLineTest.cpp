// The window program's command line, and its start-up without a display.

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "MainFormFixture.h"
#include "app/CommandLine.h"

using namespace app_test;

namespace {

TEST(CommandLine, ParsesAFileHelpAndVersion)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        bool Help, Version;
        std::string File;
        bool Error;
    };
    const TCase cases[] = {
        {"nothing", {}, false, false, "", false},
        {"a file", {"a.bin"}, false, false, "a.bin", false},
        {"help", {"--help"}, true, false, "", false},
        {"short help", {"-h"}, true, false, "", false},
        {"version", {"--version"}, false, true, "", false},
        {"help wins over an error", {"--bogus", "--help"}, true, false, "", true},
        {"unknown option", {"--bogus"}, false, false, "", true},
        {"two files", {"a", "b"}, false, false, "a", true},
        {"a file named like an option", {"--", "-x"}, false, false, "-x", false},
        {"a lone dash is a name", {"-"}, false, false, "-", false},
        {"the toolkit's option and its value", {"-platform", "offscreen", "a.bin"}, false, false, "a.bin", false},
        {"the toolkit's option with two dashes", {"--style", "fusion", "a.bin"}, false, false, "a.bin", false},
        {"the toolkit's option with =", {"-style=fusion", "a.bin"}, false, false, "a.bin", false},
        {"the toolkit's flag", {"-reverse", "a.bin"}, false, false, "a.bin", false},
        {"the toolkit's option without its value", {"a.bin", "-platform"}, false, false, "a.bin", true},
        {"an unknown option with =", {"-bogus=1"}, false, false, "", true},
        {"a file named like the toolkit's option", {"--", "-platform"}, false, false, "-platform", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TStartOptions o = ParseCommandLine(c.Args);
        EXPECT_EQ(o.Help, c.Help);
        EXPECT_EQ(o.Version, c.Version);
        EXPECT_EQ(o.File, c.File);
        EXPECT_EQ(!o.Error.empty(), c.Error);
    }
}

// Run with no display at all: what the command line asks is answered before one is needed.
TEST(CommandLine, AnswersWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    const struct {
        QStringList Args;
        int Exit;
        const char* Out;  // how standard output begins
        const char* Err;  // how standard error begins
    } cases[] = {
        {{"--help"}, 0, "Usage: hexquill [FILE]", ""},
        {{"--version"}, 0, "hexquill 1.0.0.2", ""},
        {{"--bogus"}, 2, "", "hexquill: unknown option '--bogus'\nUsage: hexquill [FILE]"},
        {{"a", "b"}, 2, "", "hexquill: one file at a time\nUsage: hexquill [FILE]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(HQ_HEXQUILL_PROGRAM, c.Args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        const std::string out = p.readAllStandardOutput().toStdString();
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), c.Exit) << err;
        EXPECT_EQ(out.rfind(c.Out, 0), 0u) << out;
        EXPECT_EQ(err.rfind(c.Err, 0), 0u) << err;
        if (!*c.Out) {
            EXPECT_EQ(out, "");
        }
    }
}

// What main does with FILE: the window shows it as the Open button would.
TEST_F(MainFormTest, TheFileOfTheCommandLineIsShown)
{
    const std::string file = Folder + "start.bin";
    WriteFile(file, "s");
    Form->ProgressBar->SetPartsComplete(2);
    const TStartOptions o = ParseCommandLine({file});
    Form->ShowFile(o.File);
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), file);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
}

} // namespace
