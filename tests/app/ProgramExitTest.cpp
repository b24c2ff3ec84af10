// The program on a real X server (an Xvfb of the test's own): closing its window ends the process
// promptly. How long it takes is recorded, not judged: the bound only catches a hang.

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "ProgramOnXvfb.h"

using namespace xvfb_test;

namespace {

TEST(ProgramExit, ClosingTheWindowEndsTheProcess)
{
    const std::string xvfb = FindInPath("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed";
    TXvfb server(xvfb);
    ASSERT_FALSE(server.Display.empty()) << "Xvfb did not start";
    xcb_connection_t* c = xcb_connect(server.Display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    QProcess program;
    const xcb_window_t window = StartProgram(program, server.Display, c, root);
    ASSERT_NE(window, XCB_WINDOW_NONE) << "the window never showed";
    // Once the start has settled (the event loop answers), ask the window to close as a window
    // manager's close button does.
    ASSERT_TRUE(AnswersPing(c, root, window));
    xcb_client_message_event_t close = {};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = Atom(c, "WM_PROTOCOLS");
    close.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    QElapsedTimer closing;
    closing.start();
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    xcb_flush(c);
    const bool ended = program.waitForFinished(30000);
    const qint64 ms = closing.elapsed();
    if (!ended)
        program.kill(), program.waitForFinished(30000);
    xcb_disconnect(c);
    ASSERT_TRUE(ended) << "still running 30 s after its window was closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    ::testing::Test::RecordProperty("exit_ms", static_cast<int>(ms));
    std::printf("the process ended %lld ms after its window was closed\n", static_cast<long long>(ms));
}

} // namespace
