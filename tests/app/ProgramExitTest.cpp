// The program on a real X server (an Xvfb of the test's own): closing its window ends the process
// promptly. How long it takes is recorded, not judged: the bound only catches a hang.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include "XvfbDisplay.h"

using namespace xvfb_test;

namespace {

// The mapped top-level window (or a window manager's frame's child) that process Pid made.
xcb_window_t WindowOf(xcb_connection_t* c, xcb_window_t root, uint32_t Pid)
{
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (p && a && xcb_get_property_value_length(p) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(p)) == Pid && a->map_state == XCB_MAP_STATE_VIEWABLE)
            found = children[i];
        std::free(p);
        std::free(a);
    }
    std::free(tree);
    return found;
}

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

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.Display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(HQ_HEXQUILL_PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForStarted(30000));

    xcb_window_t window = XCB_WINDOW_NONE;
    QElapsedTimer wait;
    wait.start();
    while (!window && wait.elapsed() < 60000 && program.state() == QProcess::Running) {
        QThread::msleep(20);
        window = WindowOf(c, root, static_cast<uint32_t>(program.processId()));
    }
    ASSERT_NE(window, XCB_WINDOW_NONE) << "the window never showed";
    // Let the start settle (the event loop idle), then ask the window to close as a window
    // manager's close button does.
    QThread::msleep(500);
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
