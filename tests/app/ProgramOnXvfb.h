#pragma once
// The program itself on an Xvfb server of a test's own: its window found, its title read, and its
// event loop seen to answer.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <cstdlib>
#include <string>
#include <vector>

#include "XvfbDisplay.h"

namespace xvfb_test {

// The mapped top-level windows (or a window manager's frames' children) that process Pid made.
inline std::vector<xcb_window_t> WindowsOf(xcb_connection_t* c, xcb_window_t root, uint32_t Pid)
{
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return {};
    std::vector<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (p && a && xcb_get_property_value_length(p) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(p)) == Pid && a->map_state == XCB_MAP_STATE_VIEWABLE)
            found.push_back(children[i]);
        std::free(p);
        std::free(a);
    }
    std::free(tree);
    return found;
}

inline xcb_window_t WindowOf(xcb_connection_t* c, xcb_window_t root, uint32_t Pid)
{
    const std::vector<xcb_window_t> windows = WindowsOf(c, root, Pid);
    return windows.empty() ? xcb_window_t {XCB_WINDOW_NONE} : windows.front();
}

// Starts the program on Display with Args; its window once it shows, else none (the bound only
// stops a broken build).
inline xcb_window_t StartProgram(QProcess& Program, const std::string& Display, xcb_connection_t* c, xcb_window_t root,
                                 const QStringList& Args = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(Display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    Program.setProcessEnvironment(env);
    Program.start(HQ_HEXQUILL_PROGRAM, Args);
    if (!Program.waitForStarted(30000))
        return XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    QElapsedTimer wait;
    wait.start();
    while (!window && wait.elapsed() < 60000 && Program.state() == QProcess::Running) {
        QThread::msleep(20);
        window = WindowOf(c, root, static_cast<uint32_t>(Program.processId()));
    }
    return window;
}

// The window's title (_NET_WM_NAME, UTF-8).
inline std::string WindowTitle(xcb_connection_t* c, xcb_window_t Window)
{
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, Window, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 1024), nullptr);
    std::string title;
    if (p)
        title.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
    std::free(p);
    return title;
}

// Whether the program of Window answers a window manager's ping (_NET_WM_PING, sent back to the
// root window) within a minute: its event loop runs and has worked through what came before.
inline bool AnswersPing(xcb_connection_t* c, xcb_window_t root, xcb_window_t Window)
{
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY; // what the answer is sent with
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = Window;
    message.type = Atom(c, "WM_PROTOCOLS");
    message.data.data32[0] = ping;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = Window;
    xcb_send_event(c, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 60000) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c))
                return false;
            QThread::msleep(2);
            continue;
        }
        const bool answer = (e->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                            reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == ping;
        std::free(e);
        if (answer)
            return true;
    }
    return false;
}

} // namespace xvfb_test
