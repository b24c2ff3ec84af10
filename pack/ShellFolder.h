#pragma once
// The folder under the pointer at the end of a drag from the drop control: the desktop gives
// the desktop folder, a file manager's window the folder its title shows; paths are absolute
// and end with "/". Windows are inspected through ShellWindows(), so with no window system to
// inspect nothing is found.
#include <string>

#include "rtl/System.h"
#include "shell/ShellWindows.h"

using TOnDropPath = TClosure<void(const std::string& Path)>;

enum class TShellWindowKind {
    None,
    Desktop,
    FolderWindow, // a file manager's window; Window is its top-level window
};

struct TShellWindowAt {
    TShellWindowKind Kind = TShellWindowKind::None;
    TShellWindowHandle Window = NoShellWindow;
};

// The whole work of the drop control's mouse-up: when OnDropPath is assigned and the folder
// under the pointer names an existing directory, raises OnDropPath with it.
void ReportShellFolderUnderCursor(const TOnDropPath& OnDropPath);

// The folder under the pointer, or "" when there is none.
std::string GetShellFolderUnderCursor();

// What the window at Point (screen coordinates) is: a window of this program or of an unknown
// kind is None.
TShellWindowAt GetShellWindowAt(TShellPoint Point);

// The nearest file manager's main window among Window and its ancestors, or NoShellWindow.
TShellWindowHandle FindCabinetAncestor(TShellWindowHandle Window);

// The text of a file manager's window that may hold its folder path (its title).
std::string GetExplorerFolderText(TShellWindowHandle FolderWindow);

// The path cut out of a text: from the first word that starts with "/" or "~" (alone or
// followed by "/") to the end, trimmed; "" when there is none.
std::string ExtractDrivePath(const std::string& S);

// The user's folder with the given XDG name ("DESKTOP", "DOCUMENTS", ...) from
// user-dirs.dirs, created if missing; "" when it cannot be found or made.
std::string GetSpecialFolderPath(const std::string& Folder);

// The window's title, "" when it has none.
std::string GetWindowTextByMessage(TShellWindowHandle Window);

// True for the class of a known file manager's window.
bool IsFileManagerClass(const TShellWindowClass& Class);
