#include "shell/ShellWindows.h"

namespace {

// Stands in where no window system can be inspected: the pointer cannot be read, so every
// search ends at once with nothing found.
class TNullShellWindows final : public TShellWindows {
public:
    bool GetCursorPos(TShellPoint&) override { return false; }
    TShellWindowHandle WindowFromPoint(TShellPoint) override { return NoShellWindow; }
    TShellWindowHandle GetParent(TShellWindowHandle) override { return NoShellWindow; }
    bool GetClassName(TShellWindowHandle, TShellWindowClass&) override { return false; }
    TShellWindowType GetWindowType(TShellWindowHandle) override { return TShellWindowType::Unknown; }
    bool GetWindowText(TShellWindowHandle, std::string&) override { return false; }
    bool IsOwnWindow(TShellWindowHandle) override { return false; }
};

TNullShellWindows NullShellWindows;
std::unique_ptr<TShellWindows> CurrentShellWindows;

} // namespace

TShellWindows& ShellWindows()
{
    if (CurrentShellWindows)
        return *CurrentShellWindows;
    return NullShellWindows;
}

std::unique_ptr<TShellWindows> SetShellWindows(std::unique_ptr<TShellWindows> Windows)
{
    std::unique_ptr<TShellWindows> previous = std::move(CurrentShellWindows);
    CurrentShellWindows = std::move(Windows);
    return previous;
}
