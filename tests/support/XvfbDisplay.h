/*
 * Starts a private Xvfb server and builds X11 windows that carry the properties other programs
 * set, so the tests of dragging out to a folder have targets to find. TXvfb spawns the server with
 * -displayfd and reads the display number the server writes on a pipe. It kills and reaps the
 * server on destruction, and tests connect to Display with xcb. CreateWindow takes a TWindowSpec
 * and sets WM_CLASS, the titles, the window types and _NET_WM_PID from it. Atom interns the
 * property names, and Sync waits until the server has handled every request sent so far.
 */
#pragma once
// An Xvfb server of a test's own and X11 windows made to look like other programs' (file
// managers, a desktop, terminals), for the tests of the drag-out to a folder.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>

// Declared so that posix_spawn can hand this process's own environment to Xvfb.
extern char** environ;

namespace xvfb_test {

// Returns the first PATH entry in which program exists and is executable, or an empty string. An
// unset PATH falls back to /usr/bin:/bin. The loop runs while start <= size, so a trailing colon
// adds one empty directory: for "a:" it tries "a/program" and then "/program".
inline std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// An Xvfb server on a free display; it reports the display number once it accepts clients.
class TXvfb {
public:
    explicit TXvfb(const std::string& program)
    {
        // The child keeps the write end and writes the display number and a newline to it once it
        // accepts clients. The read end is closed in the child, so the parent sees end of file if
        // the server exits.
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // The server's standard output and error go to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The child inherits fds[1] under the same number, which is passed as the -displayfd
        // argument.
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                              "-nolisten", "tcp", nullptr};
        const int spawned = ::posix_spawn(&FPid, program.c_str(), &actions, nullptr,
                                          const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            // A failed spawn leaves FPid at -1, so the destructor signals nothing, and Display
            // stays empty.
            FPid = -1;
            ::close(fds[0]);
            return;
        }
        // Reads one byte at a time up to a newline, retrying reads that a signal interrupts. The
        // parent has closed its own write end, so a server that dies before reporting gives end of
        // file and leaves number empty.
        std::string number;
        char c;
        ssize_t got;
        while ((got = ::read(fds[0], &c, 1)) == 1 || (got < 0 && errno == EINTR))
            if (got == 1) {
                if (c == '\n')
                    break;
                number += c;
            }
        ::close(fds[0]);
        // For example, a server that wrote "5\n" gives Display ":5".
        if (!number.empty())
            Display = ":" + number;
    }

    ~TXvfb()
    {
        // Only a spawned server is signalled, and waitpid is retried on EINTR so the child is
        // reaped before the object is gone.
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    std::string Display; // empty when the server did not come up

private:
    pid_t FPid = -1;
};

inline xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // Passing 0 for only_if_exists creates the atom when the server lacks it, and a missing reply
    // gives XCB_ATOM_NONE. xcb allocates the reply with malloc, so it is freed here.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Waits until the server has handled everything sent on c.
inline void Sync(xcb_connection_t* c)
{
    // GetInputFocus needs a round trip, and its reply comes only after every earlier request has
    // been handled. The reply itself is discarded.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

struct TWindowSpec {
    int X, Y, W, H;
    std::string WmClass;                // "instance\0Class\0"; empty for none
    std::string NetWmName;              // UTF-8 title; empty for none
    std::string WmName;                 // Latin-1 title; empty for none
    std::vector<const char*> Types = {}; // _NET_WM_WINDOW_TYPE, in order of preference
    bool OurPid = false;                // _NET_WM_PID of this process
    // XCB_WINDOW_NONE makes the window a child of the root passed to CreateWindow.
    xcb_window_t Parent = XCB_WINDOW_NONE;
    bool InputOnly = false;
    bool Mapped = true;
};

inline xcb_window_t CreateWindow(xcb_connection_t* c, xcb_window_t root, const TWindowSpec& s)
{
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint16_t windowClass = s.InputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT;
    // Border width 0, depth and visual copied from the parent, and no attribute values.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s.Parent ? s.Parent : root, static_cast<std::int16_t>(s.X),
                      static_cast<std::int16_t>(s.Y), static_cast<std::uint16_t>(s.W),
                      static_cast<std::uint16_t>(s.H), 0, windowClass, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto set = [&](xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
    };
    // Each property is set only when its field is non-empty, so a spec can model a program that
    // sets none of them.
    if (!s.WmClass.empty())
        set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(s.WmClass.size()), s.WmClass.data());
    if (!s.NetWmName.empty())
        set(Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(s.NetWmName.size()),
            s.NetWmName.data());
    if (!s.WmName.empty())
        set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(s.WmName.size()), s.WmName.data());
    // The type names become atoms in the spec's order and are stored as a list of 32-bit ATOM
    // values.
    if (!s.Types.empty()) {
        std::vector<xcb_atom_t> types;
        for (const char* name : s.Types)
            types.push_back(Atom(c, name));
        set(Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(types.size()), types.data());
    }
    // Marks the window with this test process's pid.
    if (s.OurPid) {
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        set(Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    // An unmapped window exists but is not shown.
    if (s.Mapped)
        xcb_map_window(c, w);
    return w;
}

// Builds a WM_CLASS value in which instance and class each end in a NUL: Cls("a", "B") is the four
// bytes "a\0B\0".
inline std::string Cls(const char* instance, const char* windowClass)
{
    return std::string(instance) + '\0' + windowClass + '\0';
}

} // namespace xvfb_test
