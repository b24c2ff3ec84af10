#include "shell/X11ShellWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Longest property value read, in 32-bit units (titles and class names are far shorter).
constexpr std::uint32_t MaxPropertyLongs = 16384;

// Frees an xcb reply or error when it goes out of scope.
struct TFreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeDeleter>;

std::string Latin1ToUtf8(const char* data, std::size_t size)
{
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class TX11ShellWindows final : public TShellWindows {
public:
    TX11ShellWindows(xcb_connection_t* connection, int screen, bool ownsConnection)
        : FConnection(connection), FOwnsConnection(ownsConnection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        FResourceBase = setup->resource_id_base;
        FResourceMask = setup->resource_id_mask;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; it.rem && i < screen; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            FRoot = it.data->root;

        // One round trip for all the atoms.
        const char* names[] = {"_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NORMAL",
                               "_NET_WM_PID", "COMPOUND_TEXT"};
        xcb_atom_t* atoms[] = {&FNetWmName, &FUtf8String, &FNetWmWindowType,
                               &FTypeDesktop, &FTypeNormal, &FNetWmPid, &FCompoundText};
        const char* otherTypes[] = {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY",
                                    "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DIALOG",
                                    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                    "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"};
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const char* name : names)
            cookies.push_back(xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        for (const char* name : otherTypes)
            cookies.push_back(xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            xcb_generic_error_t* error = nullptr;
            TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], &error));
            std::free(error);
            const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
            if (i < std::size(names))
                *atoms[i] = atom;
            else if (atom != XCB_ATOM_NONE)
                FOtherTypes.push_back(atom);
        }

        char host[HOST_NAME_MAX + 1] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            FHostName = host;
    }

    ~TX11ShellWindows() override
    {
        if (FOwnsConnection)
            xcb_disconnect(FConnection);
    }

    bool GetCursorPos(TShellPoint& Pos) override
    {
        if (FRoot == XCB_WINDOW_NONE)
            return false;
        xcb_generic_error_t* error = nullptr;
        TReply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(FConnection, xcb_query_pointer(FConnection, FRoot), &error));
        std::free(error);
        // A pointer on another screen has no position on ours.
        if (!reply || !reply->same_screen)
            return false;
        Pos.X = reply->root_x;
        Pos.Y = reply->root_y;
        return true;
    }

    TShellWindowHandle WindowFromPoint(TShellPoint Pos) override
    {
        if (FRoot == XCB_WINDOW_NONE)
            return NoShellWindow;
        // Walk down from the root: at each level the topmost visible child that holds the point
        // (children come bottom to top), in that child's own coordinates.
        xcb_window_t window = FRoot;
        int x = Pos.X;
        int y = Pos.Y;
        for (int depth = 0; depth < 64; ++depth) {
            xcb_generic_error_t* error = nullptr;
            TReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), &error));
            std::free(error);
            if (!tree)
                return NoShellWindow;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());

            std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
            std::vector<xcb_get_geometry_cookie_t> geometries(count);
            for (int i = 0; i < count; ++i) {
                attributes[i] = xcb_get_window_attributes(FConnection, children[i]);
                geometries[i] = xcb_get_geometry(FConnection, children[i]);
            }
            xcb_window_t hit = XCB_WINDOW_NONE;
            int hitX = 0;
            int hitY = 0;
            // Every reply is collected, also after the hit, so none is left pending.
            for (int i = count - 1; i >= 0; --i) {
                xcb_generic_error_t* attrError = nullptr;
                xcb_generic_error_t* geomError = nullptr;
                TReply<xcb_get_window_attributes_reply_t> attr(
                    xcb_get_window_attributes_reply(FConnection, attributes[i], &attrError));
                TReply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(FConnection, geometries[i], &geomError));
                std::free(attrError);
                std::free(geomError);
                if (hit != XCB_WINDOW_NONE || !attr || !geom)
                    continue;
                if (attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                    continue;
                const int border = geom->border_width;
                const int left = geom->x;
                const int top = geom->y;
                const int outerWidth = geom->width + 2 * border;
                const int outerHeight = geom->height + 2 * border;
                if (x >= left && x < left + outerWidth && y >= top && y < top + outerHeight) {
                    hit = children[i];
                    hitX = x - left - border;
                    hitY = y - top - border;
                }
            }
            if (hit == XCB_WINDOW_NONE)
                return window == FRoot ? NoShellWindow : window;
            window = hit;
            x = hitX;
            y = hitY;
        }
        return window;
    }

    TShellWindowHandle GetParent(TShellWindowHandle Window) override
    {
        if (!Valid(Window))
            return NoShellWindow;
        xcb_generic_error_t* error = nullptr;
        TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
            FConnection, xcb_query_tree(FConnection, static_cast<xcb_window_t>(Window)), &error));
        std::free(error);
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return NoShellWindow;
        return tree->parent;
    }

    bool GetClassName(TShellWindowHandle Window, TShellWindowClass& Class) override
    {
        std::string value;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (!Valid(Window) || !ReadProperty(Window, XCB_ATOM_WM_CLASS, value, type) || type != XCB_ATOM_STRING)
            return false;
        // Two strings, each ended by a zero: the instance name, then the class name.
        const std::size_t zero = value.find('\0');
        Class.Instance = Latin1ToUtf8(value.data(), std::min(zero, value.size()));
        Class.Class.clear();
        if (zero != std::string::npos) {
            const std::string rest = value.substr(zero + 1);
            Class.Class = Latin1ToUtf8(rest.data(), std::min(rest.find('\0'), rest.size()));
        }
        return !Class.Instance.empty() || !Class.Class.empty();
    }

    TShellWindowType GetWindowType(TShellWindowHandle Window) override
    {
        std::string value;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (!Valid(Window) || FNetWmWindowType == XCB_ATOM_NONE ||
            !ReadProperty(Window, FNetWmWindowType, value, type) || type != XCB_ATOM_ATOM)
            return TShellWindowType::Unknown;
        // A list in order of preference, which may start with types of one desktop's own; the
        // first standard type decides.
        for (std::size_t at = 0; at + sizeof(xcb_atom_t) <= value.size(); at += sizeof(xcb_atom_t)) {
            xcb_atom_t atom;
            std::memcpy(&atom, value.data() + at, sizeof atom);
            if (atom == XCB_ATOM_NONE)
                continue;
            if (atom == FTypeDesktop)
                return TShellWindowType::Desktop;
            if (atom == FTypeNormal)
                return TShellWindowType::Normal;
            if (std::find(FOtherTypes.begin(), FOtherTypes.end(), atom) != FOtherTypes.end())
                return TShellWindowType::Other;
        }
        return TShellWindowType::Unknown;
    }

    bool GetWindowText(TShellWindowHandle Window, std::string& Text) override
    {
        if (!Valid(Window))
            return false;
        std::string value;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (FNetWmName != XCB_ATOM_NONE && ReadProperty(Window, FNetWmName, value, type) && type == FUtf8String) {
            Text = value;
            return true;
        }
        if (!ReadProperty(Window, XCB_ATOM_WM_NAME, value, type))
            return false;
        if (type == XCB_ATOM_STRING) {
            Text = Latin1ToUtf8(value.data(), value.size());
            return true;
        }
        if (type == FUtf8String) {
            Text = value;
            return true;
        }
        // Compound text is taken only when it is plain ASCII, which reads the same.
        if (type == FCompoundText) {
            for (char c : value)
                if (static_cast<unsigned char>(c) >= 0x80 || c == '\x1b')
                    return false;
            Text = value;
            return true;
        }
        return false;
    }

    bool IsOwnWindow(TShellWindowHandle Window) override
    {
        if (!Valid(Window))
            return false;
        const auto id = static_cast<std::uint32_t>(Window);
        if ((id & ~FResourceMask) == FResourceBase)
            return true;
        std::string value;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (FNetWmPid == XCB_ATOM_NONE || !ReadProperty(Window, FNetWmPid, value, type) ||
            type != XCB_ATOM_CARDINAL || value.size() < 4)
            return false;
        std::uint32_t pid;
        std::memcpy(&pid, value.data(), sizeof pid);
        if (pid != static_cast<std::uint32_t>(getpid()))
            return false;
        // The same process number on another host is another program.
        if (ReadProperty(Window, XCB_ATOM_WM_CLIENT_MACHINE, value, type) && !value.empty()) {
            const std::size_t zero = value.find('\0');
            return value.substr(0, zero) == FHostName;
        }
        return true;
    }

private:
    static bool Valid(TShellWindowHandle Window)
    {
        return Window != NoShellWindow && Window <= UINT32_MAX;
    }

    // The whole value of a property (up to MaxPropertyLongs); false when the window has no such
    // property or is gone.
    bool ReadProperty(TShellWindowHandle Window, xcb_atom_t property, std::string& value, xcb_atom_t& type)
    {
        xcb_generic_error_t* error = nullptr;
        TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            FConnection,
            xcb_get_property(FConnection, 0, static_cast<xcb_window_t>(Window), property,
                             XCB_GET_PROPERTY_TYPE_ANY, 0, MaxPropertyLongs),
            &error));
        std::free(error);
        if (!reply || reply->type == XCB_ATOM_NONE)
            return false;
        const int length = xcb_get_property_value_length(reply.get());
        value.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     length > 0 ? static_cast<std::size_t>(length) : 0);
        type = reply->type;
        return true;
    }

    xcb_connection_t* FConnection;
    bool FOwnsConnection;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
    std::uint32_t FResourceBase = 0;
    std::uint32_t FResourceMask = 0;
    std::string FHostName;
    xcb_atom_t FNetWmName = XCB_ATOM_NONE;
    xcb_atom_t FUtf8String = XCB_ATOM_NONE;
    xcb_atom_t FNetWmWindowType = XCB_ATOM_NONE;
    xcb_atom_t FTypeDesktop = XCB_ATOM_NONE;
    xcb_atom_t FTypeNormal = XCB_ATOM_NONE;
    xcb_atom_t FNetWmPid = XCB_ATOM_NONE;
    xcb_atom_t FCompoundText = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> FOtherTypes;
};

} // namespace

std::unique_ptr<TShellWindows> CreateX11ShellWindows(xcb_connection_t* Connection, int Screen)
{
    if (!Connection || xcb_connection_has_error(Connection))
        return nullptr;
    return std::make_unique<TX11ShellWindows>(Connection, Screen, false);
}

std::unique_ptr<TShellWindows> OpenX11ShellWindows(const char* Display)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(Display, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<TX11ShellWindows>(connection, screen, true);
}

void InstallX11ShellWindows(xcb_connection_t* Connection, int Screen)
{
    if (auto windows = CreateX11ShellWindows(Connection, Screen))
        SetShellWindows(std::move(windows));
}

bool InstallX11ShellWindowsFromDisplay(const char* Display)
{
    auto windows = OpenX11ShellWindows(Display);
    if (!windows)
        return false;
    SetShellWindows(std::move(windows));
    return true;
}
