#include "pack/ShellFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "rtl/SysUtils.h"

namespace {
namespace shell_folder {

// Nobody nests windows this deep; the bound only guards against a broken window tree.
constexpr int MaxWindowDepth = 64;

// Window classes (WM_CLASS instance or class name, compared without case) of the file managers
// whose main window may carry its folder path in the title.
const char* const FileManagerClasses[] = {
    "nautilus", "org.gnome.nautilus", "nemo", "caja", "thunar", "pcmanfm", "pcmanfm-qt",
    "dolphin", "org.kde.dolphin", "konqueror", "org.kde.konqueror", "krusader",
    "org.kde.krusader", "doublecmd", "spacefm", "xfe", "rox-filer", "io.elementary.files",
    "dde-file-manager", "peony", "qtfm",
};

// What separates a title's path from the program name after it (" - Thunar", " — Dolphin").
const char* const TitleSeparators[] = {" - ", " \xE2\x80\x93 ", " \xE2\x80\x94 "};

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string WithTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string HomeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// "~" and "~/..." made absolute; any other text that is not absolute gives "".
std::string ExpandHome(const std::string& path)
{
    if (path == "~" || path.starts_with("~/")) {
        const std::string home = HomeDirectory();
        return home.empty() ? std::string() : home + path.substr(1);
    }
    return path.starts_with('/') ? path : std::string();
}

// The directory a title's path names: the whole path when it exists, else the longest part in
// front of a separator that does (so " - Thunar" falls away, while a folder that itself is
// named "a - b" stays whole). "" when none exists.
std::string ExistingFolderOfTitlePath(const std::string& path)
{
    std::vector<std::size_t> cuts {path.size()};
    for (const char* separator : TitleSeparators)
        for (std::size_t at = path.find(separator); at != std::string::npos; at = path.find(separator, at + 1))
            cuts.push_back(at);
    std::sort(cuts.rbegin(), cuts.rend());
    for (std::size_t cut : cuts) {
        const std::string candidate = ExpandHome(Trim(path.substr(0, cut)));
        if (DirectoryExists(candidate))
            return WithTrailingSlash(candidate);
    }
    return {};
}

// The value of one user-dirs.dirs assignment made absolute, or "" when it is neither
// "$HOME/..." nor an absolute path.
std::string UserDirValue(const std::string& raw, const std::string& home)
{
    std::string value;
    if (raw.starts_with('"')) {
        for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
    } else {
        value = Trim(raw);
    }
    for (const char* homeVar : {"$HOME", "${HOME}"}) {
        const std::string var = homeVar;
        if (value.starts_with(var) && (value.size() == var.size() || value[var.size()] == '/'))
            return home.empty() ? std::string() : home + value.substr(var.size());
    }
    return value.starts_with('/') ? value : std::string();
}

} // namespace shell_folder
} // namespace

bool IsFileManagerClass(const TShellWindowClass& Class)
{
    const std::string instance = LowerCase(Class.Instance);
    const std::string className = LowerCase(Class.Class);
    for (const char* known : shell_folder::FileManagerClasses)
        if (instance == known || className == known)
            return true;
    return false;
}

void ReportShellFolderUnderCursor(const TOnDropPath& OnDropPath)
{
    // Without a handler the search would have no effect (bar creating a missing desktop folder).
    if (!OnDropPath)
        return;
    const std::string path = GetShellFolderUnderCursor();
    if (DirectoryExists(path))
        OnDropPath(path);
}

std::string GetShellFolderUnderCursor()
{
    TShellPoint point;
    if (!ShellWindows().GetCursorPos(point))
        return {};
    const TShellWindowAt at = GetShellWindowAt(point);
    switch (at.Kind) {
    case TShellWindowKind::Desktop:
        return shell_folder::WithTrailingSlash(GetSpecialFolderPath("DESKTOP"));
    case TShellWindowKind::FolderWindow:
        return shell_folder::ExistingFolderOfTitlePath(ExtractDrivePath(GetExplorerFolderText(at.Window)));
    case TShellWindowKind::None:
        break;
    }
    return {};
}

TShellWindowAt GetShellWindowAt(TShellPoint Point)
{
    TShellWindows& windows = ShellWindows();
    const TShellWindowHandle window = windows.WindowFromPoint(Point);
    if (window == NoShellWindow)
        return {};
    // Ours before anything else: a release over the drop control itself does nothing. The
    // desktop next, since desktop windows often carry their file manager's class.
    TShellWindowHandle h = window;
    for (int depth = 0; h != NoShellWindow && depth < shell_folder::MaxWindowDepth; ++depth) {
        if (windows.IsOwnWindow(h))
            return {};
        if (windows.GetWindowType(h) == TShellWindowType::Desktop)
            return {TShellWindowKind::Desktop, NoShellWindow};
        h = windows.GetParent(h);
    }
    const TShellWindowHandle folderWindow = FindCabinetAncestor(window);
    if (folderWindow == NoShellWindow)
        return {};
    return {TShellWindowKind::FolderWindow, folderWindow};
}

TShellWindowHandle FindCabinetAncestor(TShellWindowHandle Window)
{
    TShellWindows& windows = ShellWindows();
    TShellWindowHandle h = Window;
    for (int depth = 0; h != NoShellWindow && depth < shell_folder::MaxWindowDepth; ++depth) {
        // A file manager's dialogs (properties, progress) share its class but show no folder.
        TShellWindowClass windowClass;
        if (windows.GetClassName(h, windowClass) && IsFileManagerClass(windowClass)) {
            const TShellWindowType type = windows.GetWindowType(h);
            if (type == TShellWindowType::Normal || type == TShellWindowType::Unknown)
                return h;
        }
        h = windows.GetParent(h);
    }
    return NoShellWindow;
}

std::string GetExplorerFolderText(TShellWindowHandle FolderWindow)
{
    if (FolderWindow == NoShellWindow)
        return {};
    return GetWindowTextByMessage(FolderWindow);
}

std::string ExtractDrivePath(const std::string& S)
{
    for (std::size_t i = 0; i < S.size(); ++i) {
        if (i > 0 && !shell_folder::IsBlank(S[i - 1]))
            continue;
        const bool root = S[i] == '/';
        const bool home = S[i] == '~' && (i + 1 == S.size() || S[i + 1] == '/' || shell_folder::IsBlank(S[i + 1]));
        if (root || home)
            return Trim(S.substr(i));
    }
    return {};
}

std::string GetSpecialFolderPath(const std::string& Folder)
{
    const std::string home = shell_folder::HomeDirectory();
    const std::string key = "XDG_" + Folder + "_DIR";
    std::string path;

    std::string config;
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && configHome[0] == '/')
        config = configHome;
    else if (!home.empty())
        config = home + "/.config";
    if (!config.empty()) {
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        // Later assignments win, as when the file is sourced by a shell.
        while (std::getline(dirs, line)) {
            line = Trim(line);
            if (line.starts_with(key + "="))
                if (std::string value = shell_folder::UserDirValue(line.substr(key.size() + 1), home); !value.empty())
                    path = value;
        }
    }
    if (path.empty())
        if (const char* value = std::getenv(key.c_str()); value && value[0] == '/')
            path = value;
    if (path.empty() && !home.empty())
        path = Folder == "DESKTOP" ? home + "/Desktop" : home;
    if (path.empty())
        return {};

    std::error_code error;
    std::filesystem::create_directories(path, error);
    return path;
}

std::string GetWindowTextByMessage(TShellWindowHandle Window)
{
    std::string text;
    if (Window == NoShellWindow || !ShellWindows().GetWindowText(Window, text))
        return {};
    return text;
}
