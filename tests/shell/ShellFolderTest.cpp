// The search for the folder under the pointer, on a fake window tree.

#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "pack/ShellFolder.h"
#include "TempHome.h"

namespace {

// One window of the fake tree. An absent Class or Title makes the matching getter report failure,
// and Own marks the window as this program's.
struct TFakeWindow {
    TShellWindowHandle Parent = NoShellWindow;
    std::optional<TShellWindowClass> Class;
    TShellWindowType Type = TShellWindowType::Unknown;
    std::optional<std::string> Title;
    bool Own = false;
};

// Windows by handle; the window "at" point (X, any Y) is the window whose handle is X.
class TFakeShellWindows : public TShellWindows {
public:
    bool GetCursorPos(TShellPoint& Pos) override
    {
        Pos = Cursor;
        return CursorReadable;
    }
    TShellWindowHandle WindowFromPoint(TShellPoint Pos) override
    {
        // Only X is used, as the handle itself; an X that names no window, such as Nothing, gives
        // NoShellWindow.
        return Windows.count(Pos.X) ? static_cast<TShellWindowHandle>(Pos.X) : NoShellWindow;
    }
    // An unknown handle gives no parent, which ends any walk up the tree.
    TShellWindowHandle GetParent(TShellWindowHandle W) override { return Find(W) ? Find(W)->Parent : NoShellWindow; }
    bool GetClassName(TShellWindowHandle W, TShellWindowClass& Class) override
    {
        if (!Find(W) || !Find(W)->Class)
            return false;
        Class = *Find(W)->Class;
        return true;
    }
    TShellWindowType GetWindowType(TShellWindowHandle W) override
    {
        return Find(W) ? Find(W)->Type : TShellWindowType::Unknown;
    }
    bool GetWindowText(TShellWindowHandle W, std::string& Text) override
    {
        if (!Find(W) || !Find(W)->Title)
            return false;
        Text = *Find(W)->Title;
        return true;
    }
    bool IsOwnWindow(TShellWindowHandle W) override { return Find(W) && Find(W)->Own; }

    std::map<TShellWindowHandle, TFakeWindow> Windows;
    TShellPoint Cursor;
    bool CursorReadable = true;

private:
    // Returns a pointer into the map, or nullptr for a handle with no entry; every getter checks
    // it before reading fields.
    const TFakeWindow* Find(TShellWindowHandle W) const
    {
        auto it = Windows.find(W);
        return it == Windows.end() ? nullptr : &it->second;
    }
};

// Handles of the fake desktop.
enum : int {
    Desktop = 10,       // desktop window, with a file manager's class as desktop windows often have
    DesktopChild = 11,
    Nautilus = 20,      // title: the Data folder's path
    NautilusChild = 21, // no class of its own
    Thunar = 30,        // title: just the folder's name
    XTerm = 40,         // an unknown program, with a path for a title
    OwnControl = 50,    // the drop control itself
    OwnChild = 51,
    OwnLookalike = 52,  // ours, though named like a file manager and titled with a path
    NemoDialog = 60,    // a file manager's dialog with a path title
    Dolphin = 70,       // title: path, then the program's name
    Nothing = 99,       // bare screen: no window there
};

class ShellFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        Data = Home.MakeDir("Data");
        // Fake keeps a plain pointer for the tests while ownership passes to SetShellWindows. That
        // call hands back the instance it replaces, and TearDown puts that one back.
        auto fake = std::make_unique<TFakeShellWindows>();
        Fake = fake.get();
        auto& w = Fake->Windows;
        // Fields in order: parent, class (instance and class names), window type, title, and
        // whether the window is this program's.
        w[Desktop] = {NoShellWindow, TShellWindowClass {"desktop_window", "Caja"}, TShellWindowType::Desktop, "Desktop"};
        w[DesktopChild] = {Desktop, std::nullopt, TShellWindowType::Unknown, std::nullopt};
        w[Nautilus] = {NoShellWindow, TShellWindowClass {"org.gnome.Nautilus", "Org.gnome.Nautilus"},
                       TShellWindowType::Normal, Data};
        w[NautilusChild] = {Nautilus, std::nullopt, TShellWindowType::Unknown, std::nullopt};
        w[Thunar] = {NoShellWindow, TShellWindowClass {"thunar", "Thunar"}, TShellWindowType::Unknown, "Data"};
        w[XTerm] = {NoShellWindow, TShellWindowClass {"xterm", "XTerm"}, TShellWindowType::Normal, Data};
        w[OwnControl] = {NoShellWindow, TShellWindowClass {"hexquill", "Hexquill"}, TShellWindowType::Normal, Data, true};
        w[OwnChild] = {OwnControl, std::nullopt, TShellWindowType::Unknown, std::nullopt};
        w[OwnLookalike] = {NoShellWindow, TShellWindowClass {"nemo", "Nemo"}, TShellWindowType::Normal, Data, true};
        w[NemoDialog] = {NoShellWindow, TShellWindowClass {"nemo", "Nemo"}, TShellWindowType::Other, Data};
        w[Dolphin] = {NoShellWindow, TShellWindowClass {"dolphin", "dolphin"}, TShellWindowType::Normal,
                      Data + " \xE2\x80\x94 Dolphin"};
        Previous = SetShellWindows(std::move(fake));
    }

    void TearDown() override { SetShellWindows(std::move(Previous)); }

    // Releases over the window with handle At and returns the paths reported.
    std::vector<std::string> ReleaseOver(int At)
    {
        // Y is an arbitrary 7, since the fake finds windows by X alone.
        Fake->Cursor = {At, 7};
        std::vector<std::string> reported;
        auto handler = [&reported](const std::string& Path) { reported.push_back(Path); };
        // The handler is passed by address and must outlive the call; it collects every path
        // reported.
        ReportShellFolderUnderCursor(TOnDropPath::OfCallable(&handler));
        return reported;
    }

    // operator[] makes an entry when the handle has none.
    void SetTitle(int Window, const std::string& Title) { Fake->Windows[Window].Title = Title; }

    TTempHome Home;
    std::string Data;
    TFakeShellWindows* Fake = nullptr;
    std::unique_ptr<TShellWindows> Previous;
};

TEST_F(ShellFolderTest, ClassifiesTheWindowUnderThePoint)
{
    // Children are judged by their top window. Windows of this program, a dialog-type window and
    // an unknown program are None, even with a path for a title. The desktop gives no window
    // handle.
    const struct {
        int At;
        TShellWindowKind Kind;
        TShellWindowHandle Window;
    } cases[] = {
        {Desktop, TShellWindowKind::Desktop, NoShellWindow},
        {DesktopChild, TShellWindowKind::Desktop, NoShellWindow},
        {Nautilus, TShellWindowKind::FolderWindow, Nautilus},
        {NautilusChild, TShellWindowKind::FolderWindow, Nautilus},
        {Thunar, TShellWindowKind::FolderWindow, Thunar},
        {Dolphin, TShellWindowKind::FolderWindow, Dolphin},
        {XTerm, TShellWindowKind::None, NoShellWindow},
        {OwnControl, TShellWindowKind::None, NoShellWindow},
        {OwnChild, TShellWindowKind::None, NoShellWindow},
        {OwnLookalike, TShellWindowKind::None, NoShellWindow},
        {NemoDialog, TShellWindowKind::None, NoShellWindow},
        {Nothing, TShellWindowKind::None, NoShellWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.At);
        const TShellWindowAt at = GetShellWindowAt({c.At, 0});
        EXPECT_EQ(at.Kind, c.Kind);
        EXPECT_EQ(at.Window, c.Window);
    }
}

TEST_F(ShellFolderTest, ReleaseReportsOnlyTheDesktopAndFileManagerFolders)
{
    const std::string desktop = Home.Root + "/Desktop/";
    // Thunar is a folder window but reports nothing, since its title is a bare name and not a
    // path. The desktop reports the home Desktop folder, and each path carries a trailing slash.
    const struct {
        int At;
        std::vector<std::string> Reported;
    } cases[] = {
        {Desktop, {desktop}},       {DesktopChild, {desktop}}, {Nautilus, {Data + "/"}},
        {NautilusChild, {Data + "/"}}, {Dolphin, {Data + "/"}}, {Thunar, {}},
        {XTerm, {}},                {OwnControl, {}},          {OwnChild, {}},
        {OwnLookalike, {}},         {NemoDialog, {}},          {Nothing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.At);
        EXPECT_EQ(ReleaseOver(c.At), c.Reported);
    }
    // The desktop folder is made when it was missing.
    EXPECT_TRUE(TTempHome::IsDirectory(desktop));
}

TEST_F(ShellFolderTest, FolderIsCutFromTheFileManagersTitle)
{
    Home.MakeDir("Mix - Tape");
    const std::string home = Home.Root;
    // A trailing slash is added, "~" stands for the home folder, and blanks around the title go.
    // Words after the path are cut so that what remains is an existing folder: " - Tape" stays
    // because "Mix - Tape" exists. Bare names, missing folders (also reached through ".."), a
    // slash inside a word and "~someone" give no event.
    const struct {
        std::string Title;
        std::string Reported; // "" for no event
    } cases[] = {
        {Data, Data + "/"},
        {Data + "/", Data + "/"},
        {"/", "/"},
        {"~/Data", Data + "/"},
        {"~", home + "/"},
        {"  " + Data + "\t", Data + "/"},
        {Data + " - Thunar", Data + "/"},
        {"Data \xE2\x80\x94 " + Data + " \xE2\x80\x93 File Manager", Data + "/"},
        {home + "/Mix - Tape - Thunar", home + "/Mix - Tape/"},
        {"Data", ""},
        {"", ""},
        {home + "/Missing", ""},
        {home + "/Data/../Missing - Thunar", ""},
        {"AC/DC", ""},
        {"~someone/Data", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        SetTitle(Nautilus, c.Title);
        const std::vector<std::string> expected =
            c.Reported.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.Reported};
        EXPECT_EQ(ReleaseOver(Nautilus), expected);
    }
}

TEST_F(ShellFolderTest, ExtractDrivePathCutsFromTheFirstPathWord)
{
    // The result runs from the first word that begins with "/", "~/" or is "~" alone to the end of
    // the trimmed text, later words included. "1/2" starts no path because its slash is inside the
    // word.
    const struct {
        std::string Text, Path;
    } cases[] = {
        {"", ""},
        {"Documents", ""},
        {"/home/u/Data", "/home/u/Data"},
        {" Data - /home/u/Data - Thunar ", "/home/u/Data - Thunar"},
        {"1/2 done /tmp", "/tmp"},
        {"~/Music", "~/Music"},
        {"~ - Thunar", "~ - Thunar"},
        {"~user/x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractDrivePath(c.Text), c.Path) << c.Text;
}

TEST_F(ShellFolderTest, NothingIsReportedWithoutAPointerOrAWindowSystem)
{
    // With the pointer position unreadable, nothing is reported.
    Fake->CursorReadable = false;
    EXPECT_TRUE(ReleaseOver(Nautilus).empty());

    // The built-in instance (Wayland, no X11) finds nothing.
    auto fake = SetShellWindows(nullptr);
    // SetShellWindows(nullptr) puts in the built-in instance and returns the fake, which is put
    // back afterwards.
    EXPECT_EQ(fake.get(), Fake);
    EXPECT_EQ(GetShellFolderUnderCursor(), "");
    std::vector<std::string> reported;
    auto handler = [&reported](const std::string& Path) { reported.push_back(Path); };
    ReportShellFolderUnderCursor(TOnDropPath::OfCallable(&handler));
    EXPECT_TRUE(reported.empty());
    SetShellWindows(std::move(fake));

    // No handler: nothing to call, nothing happens.
    Fake->CursorReadable = true;
    Fake->Cursor = {Nautilus, 0};
    // An empty handler is simply not called.
    ReportShellFolderUnderCursor(TOnDropPath());
}

TEST_F(ShellFolderTest, DesktopFolderFollowsUserDirs)
{
    const std::string home = Home.Root;
    const std::string elsewhere = home + "/elsewhere/desk";
    // Each case rewrites the user-dirs file. "$HOME" is expanded, backslashes escape quotes, and
    // comments and other keys are ignored. A relative path falls back to the home Desktop folder,
    // the last line for the key wins, and the folder found is made if it is missing.
    const struct {
        const char* Name;
        std::string UserDirs; // contents of user-dirs.dirs; "-" for no file
        std::string Path;
    } cases[] = {
        {"no file", "-", home + "/Desktop"},
        {"under home", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
        {"absolute", "XDG_DESKTOP_DIR=\"" + elsewhere + "\"\n", elsewhere},
        {"escaped", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", home + "/My \"Desk\""},
        {"comment and other keys", "# XDG_DESKTOP_DIR=\"$HOME/No\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", home + "/Desktop"},
        {"relative is refused", "XDG_DESKTOP_DIR=\"Desk\"\n", home + "/Desktop"},
        {"last one wins", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", home + "/B"},
    };
    const std::string file = home + "/.config/user-dirs.dirs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(file);
        if (c.UserDirs != "-")
            std::ofstream(file) << c.UserDirs;
        EXPECT_EQ(GetSpecialFolderPath("DESKTOP"), c.Path);
        EXPECT_TRUE(TTempHome::IsDirectory(c.Path));
    }
}

TEST(ShellFolderClassTest, KnownFileManagersMatchWithoutCase)
{
    // Either the instance or the class name may match, in any letter case. A name that only begins
    // like a known one does not match, and neither do two empty names.
    const struct {
        TShellWindowClass Class;
        bool FileManager;
    } cases[] = {
        {{"org.gnome.Nautilus", "Org.gnome.Nautilus"}, true},
        {{"nemo", "Nemo"}, true},
        {{"caja", "Caja"}, true},
        {{"Thunar", "Thunar"}, true},
        {{"pcmanfm", "Pcmanfm"}, true},
        {{"dolphin", "dolphin"}, true},
        {{"", "org.kde.dolphin"}, true},
        {{"konqueror", ""}, true},
        {{"xterm", "XTerm"}, false},
        {{"nautilus-extra", "Files"}, false},
        {{"", ""}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFileManagerClass(c.Class), c.FileManager) << c.Class.Instance << "/" << c.Class.Class;
}

} // namespace
