// The window program's command line, and its start-up without a display.

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "MainFormFixture.h"
#include "ProgramOnXvfb.h"
#include "app/CommandLine.h"

using namespace app_test;
using namespace xvfb_test;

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

// What main does with FILE, the program itself on a display of its own: the window comes up
// showing that file, a path relative to the working folder included.
TEST(CommandLine, TheFileOfTheCommandLineIsShown)
{
    const std::string xvfb = FindInPath("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed";
    TXvfb server(xvfb);
    ASSERT_FALSE(server.Display.empty()) << "Xvfb did not start";
    xcb_connection_t* c = xcb_connect(server.Display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    WriteFile(FromQ(folder.path()) + "/sub/start.bin", "s");

    QProcess program;
    program.setWorkingDirectory(folder.path());
    const xcb_window_t window = StartProgram(program, server.Display, c, root, {"sub/start.bin"});
    ASSERT_NE(window, XCB_WINDOW_NONE) << "the window never showed";
    ASSERT_TRUE(AnswersPing(c, root, window));
    EXPECT_EQ(WindowTitle(c, window), "start.bin - Hexquill");
    // Found where it was meant: no warning of a missing file stands over the window.
    EXPECT_EQ(WindowsOf(c, root, static_cast<uint32_t>(program.processId())).size(), 1u);
    program.kill();
    program.waitForFinished(30000);
    xcb_disconnect(c);
}

} // namespace
