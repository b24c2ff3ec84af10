// The drag-out on real X11 windows: an Xvfb server of the test's own, windows of file managers,
// a desktop and other programs, and the drop control's press, move and release done with XTest.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include "pack/ShellFolder.h"
#include "shell/X11ShellWindows.h"
#include "TempHome.h"

extern char** environ;

namespace {

std::string FindInPath(const std::string& program)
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
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                              "-nolisten", "tcp", nullptr};
        const int spawned = ::posix_spawn(&FPid, program.c_str(), &actions, nullptr,
                                          const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            FPid = -1;
            ::close(fds[0]);
            return;
        }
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
        if (!number.empty())
            Display = ":" + number;
    }

    ~TXvfb()
    {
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

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Waits until the server has handled everything sent on c.
void Sync(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

struct TWindowSpec {
    int X, Y, W, H;
    std::string WmClass;                // "instance\0Class\0"; empty for none
    std::string NetWmName;              // UTF-8 title; empty for none
    std::string WmName;                 // Latin-1 title; empty for none
    std::vector<const char*> Types = {}; // _NET_WM_WINDOW_TYPE, in order of preference
    bool OurPid = false;                // _NET_WM_PID of this process
    xcb_window_t Parent = XCB_WINDOW_NONE;
    bool InputOnly = false;
    bool Mapped = true;
};

xcb_window_t CreateWindow(xcb_connection_t* c, xcb_window_t root, const TWindowSpec& s)
{
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint16_t windowClass = s.InputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s.Parent ? s.Parent : root, static_cast<std::int16_t>(s.X),
                      static_cast<std::int16_t>(s.Y), static_cast<std::uint16_t>(s.W),
                      static_cast<std::uint16_t>(s.H), 0, windowClass, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto set = [&](xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
    };
    if (!s.WmClass.empty())
        set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(s.WmClass.size()), s.WmClass.data());
    if (!s.NetWmName.empty())
        set(Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(s.NetWmName.size()),
            s.NetWmName.data());
    if (!s.WmName.empty())
        set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(s.WmName.size()), s.WmName.data());
    if (!s.Types.empty()) {
        std::vector<xcb_atom_t> types;
        for (const char* name : s.Types)
            types.push_back(Atom(c, name));
        set(Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(types.size()), types.data());
    }
    if (s.OurPid) {
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        set(Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (s.Mapped)
        xcb_map_window(c, w);
    return w;
}

std::string Cls(const char* instance, const char* windowClass)
{
    return std::string(instance) + '\0' + windowClass + '\0';
}

class X11ShellFolderTest : public testing::Test {
protected:
    void TearDown() override
    {
        SetShellWindows(nullptr);
        for (xcb_connection_t* c : {App, Others})
            if (c)
                xcb_disconnect(c);
    }

    xcb_connection_t* App = nullptr;    // the program's own connection, as the toolkit's
    xcb_connection_t* Others = nullptr; // the other programs' windows
};

TEST_F(X11ShellFolderTest, ReleaseOverEachWindowReportsItsFolder)
{
    const std::string xvfb = FindInPath("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed";
    TXvfb server(xvfb);
    ASSERT_FALSE(server.Display.empty()) << "Xvfb did not start";

    TTempHome home;
    const std::string data = home.MakeDir("Data");

    int screen = 0;
    App = xcb_connect(server.Display.c_str(), &screen);
    Others = xcb_connect(server.Display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(App));
    ASSERT_FALSE(xcb_connection_has_error(Others));
    const xcb_extension_t* const xtest = &xcb_test_id;
    ASSERT_TRUE(xcb_get_extension_data(App, const_cast<xcb_extension_t*>(xtest))->present) << "no XTest";
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(App));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    // Bottom to top: the desktop (with a file manager's class, as desktop windows often have),
    // then the windows above it.
    CreateWindow(Others, root, {0, 0, 640, 480, Cls("desktop_window", "Caja"), "", "Desktop", {"_NET_WM_WINDOW_TYPE_DESKTOP"}});
    const xcb_window_t nautilus = CreateWindow(Others, root,
        {20, 20, 100, 100, Cls("org.gnome.Nautilus", "Org.gnome.Nautilus"), data, "", {"_NET_WM_WINDOW_TYPE_NORMAL"}});
    CreateWindow(Others, root, {10, 10, 50, 50, "", "", "", {}, false, nautilus});
    CreateWindow(Others, root, {20, 20, 100, 100, "", "", "", {}, false, XCB_WINDOW_NONE, true});
    CreateWindow(Others, root, {140, 20, 100, 100, Cls("thunar", "Thunar"), "", "Data"});
    CreateWindow(Others, root, {260, 20, 100, 100, Cls("dolphin", "dolphin"), "Data \xE2\x80\x94 " + data + " \xE2\x80\x94 Dolphin", "",
                                {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}});
    CreateWindow(Others, root, {380, 20, 100, 100, Cls("nemo", "Nemo"), "", "~/Data"});
    CreateWindow(Others, root, {20, 140, 100, 100, Cls("xterm", "XTerm"), data, ""});
    CreateWindow(Others, root, {20, 260, 100, 100, Cls("nemo", "Nemo"), data, "", {"_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL"}});
    CreateWindow(Others, root, {260, 140, 100, 100, Cls("nautilus", "Nautilus"), data, "", {}, true});
    CreateWindow(Others, root, {500, 300, 100, 100, Cls("nautilus", "Nautilus"), data, "", {}, false, XCB_WINDOW_NONE, false, false});
    const xcb_window_t control = CreateWindow(App, root, {140, 140, 100, 100, Cls("hexquill", "Hexquill"), data, ""});
    // Ours by the connection it was made on, though it looks like a file manager's.
    CreateWindow(App, root, {380, 140, 100, 100, Cls("nautilus", "Nautilus"), data, ""});
    // The control takes the pointer on a press, so the release comes back to it from anywhere.
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_change_window_attributes(App, control, XCB_CW_EVENT_MASK, &mask);
    Sync(Others);
    Sync(App);

    InstallX11ShellWindows(App, screen);

    const std::string desktop = home.Root + "/Desktop/";
    const struct {
        const char* Over;
        int X, Y;
        std::string Reported; // "" for no event
    } cases[] = {
        {"desktop", 600, 450, desktop},
        {"file manager", 100, 100, data + "/"},
        {"file manager's child window", 40, 40, data + "/"},
        {"file manager with a name title", 190, 70, ""},
        {"file manager with the path inside its title", 310, 70, data + "/"},
        {"file manager with a ~ path in WM_NAME", 430, 70, data + "/"},
        {"another program", 70, 190, ""},
        {"a file manager's dialog", 70, 310, ""},
        {"the control itself", 190, 190, ""},
        {"another window of this process", 310, 190, ""},
        {"another window on the program's connection", 430, 190, ""},
        {"an unmapped file manager over the desktop", 550, 350, desktop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Over);
        auto fake = [&](std::uint8_t type, std::uint8_t detail, int x, int y) {
            xcb_test_fake_input(App, type, detail, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y), 0);
        };
        fake(XCB_MOTION_NOTIFY, 0, 190, 190);
        fake(XCB_BUTTON_PRESS, 1, 0, 0);
        fake(XCB_MOTION_NOTIFY, 0, c.X, c.Y);
        fake(XCB_BUTTON_RELEASE, 1, 0, 0);
        // Events raised before the reply to a later request have arrived ahead of it.
        Sync(App);
        bool released = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(App)) {
            if ((event->response_type & 0x7F) == XCB_BUTTON_RELEASE)
                released = reinterpret_cast<xcb_button_release_event_t*>(event)->event == control;
            std::free(event);
        }
        ASSERT_TRUE(released) << "the release did not come back to the control";

        std::vector<std::string> reported;
        auto handler = [&reported](const std::string& Path) { reported.push_back(Path); };
        ReportShellFolderUnderCursor(TOnDropPath::OfCallable(&handler));
        const std::vector<std::string> expected =
            c.Reported.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.Reported};
        EXPECT_EQ(reported, expected);
    }
}

} // namespace
