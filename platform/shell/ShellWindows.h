#pragma once
// Window-system inspection behind the search for the shell folder under the pointer.
// The search asks only what it needs through TShellWindows; the current instance is
// replaceable: a null instance that finds nothing (Wayland, or no X11 connection) until the
// program installs the X11 one at start-up, and fakes in tests.

#include <cstdint>
#include <memory>
#include <string>

// A window of the window system; 0 is no window.
using TShellWindowHandle = std::uint64_t;
constexpr TShellWindowHandle NoShellWindow = 0;

// A point in screen (root window) coordinates.
struct TShellPoint {
    int X = 0;
    int Y = 0;
};

// The two parts of a window's class (X11 WM_CLASS: instance name, class name).
struct TShellWindowClass {
    std::string Instance;
    std::string Class;
};

// What a window declares itself to be (X11 _NET_WM_WINDOW_TYPE).
enum class TShellWindowType {
    Unknown, // no type declared, or the window is gone
    Desktop, // the desktop, drawn below every other window
    Normal,
    Other,
};

class TShellWindows {
public:
    virtual ~TShellWindows() = default;

    // Pointer position in screen coordinates; false when it cannot be read.
    virtual bool GetCursorPos(TShellPoint& Pos) = 0;
    // The deepest visible window at a screen point, or NoShellWindow over the bare screen.
    virtual TShellWindowHandle WindowFromPoint(TShellPoint Pos) = 0;
    // The window's parent; NoShellWindow for a top-level window (or on failure).
    virtual TShellWindowHandle GetParent(TShellWindowHandle Window) = 0;
    // The window's class; false when it has none or cannot be read.
    virtual bool GetClassName(TShellWindowHandle Window, TShellWindowClass& Class) = 0;
    virtual TShellWindowType GetWindowType(TShellWindowHandle Window) = 0;
    // The window's title, UTF-8; false when it has none or cannot be read.
    virtual bool GetWindowText(TShellWindowHandle Window, std::string& Text) = 0;
    // True for a window that belongs to this program.
    virtual bool IsOwnWindow(TShellWindowHandle Window) = 0;
};

// The current instance; never null. Used on the user-interface thread only.
TShellWindows& ShellWindows();

// Makes Windows the current instance and returns the previous one (null when the previous one
// was the built-in null instance). Passing null puts the null instance back.
std::unique_ptr<TShellWindows> SetShellWindows(std::unique_ptr<TShellWindows> Windows);
