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

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    for (const char* arg : {"--help", "--version"}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(HQ_HEXQUILL_PROGRAM, {arg});
        ASSERT_TRUE(p.waitForFinished(60000)) << arg;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << arg;
        EXPECT_EQ(p.exitCode(), 0) << arg << ": " << p.readAllStandardError().toStdString();
        const std::string out = p.readAllStandardOutput().toStdString();
        EXPECT_EQ(out.rfind(arg == std::string("--help") ? "Usage: hexquill [FILE]" : "hexquill 1.0.0.2", 0), 0u)
            << out;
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
