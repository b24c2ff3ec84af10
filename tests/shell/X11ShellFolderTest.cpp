// The drag-out on real X11 windows: an Xvfb server of the test's own, windows of file managers,
// a desktop and other programs, and the drop control's press, move and release done with XTest.

#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include "pack/ShellFolder.h"
#include "shell/X11ShellWindows.h"
#include "TempHome.h"
#include "XvfbDisplay.h"

namespace {

using namespace xvfb_test;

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
