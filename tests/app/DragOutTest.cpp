// The drag-out from the file strip onto a folder, with the folder search on real X11 windows of an
// Xvfb server of the test's own (the window itself stays on the offscreen platform): the shown
// file's text form, or the file a text form restores, lands in the folder under the pointer.

#include <QTest>

#include "CheckedHeader.h"
#include "MainFormFixture.h"
#include "app/CommandNotice.h"
#include "XvfbDisplay.h"
#include "shell/X11ShellWindows.h"

using namespace app_test;
using namespace xvfb_test;

namespace {

class DragOutTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        const std::string xvfb = FindInPath("Xvfb");
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        FServer = std::make_unique<TXvfb>(xvfb);
        ASSERT_FALSE(FServer->Display.empty()) << "Xvfb did not start";
        FApp = xcb_connect(FServer->Display.c_str(), nullptr);
        FOthers = xcb_connect(FServer->Display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(FApp));
        ASSERT_FALSE(xcb_connection_has_error(FOthers));
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FApp)).data->root;

        Target = Folder + "target/";
        ASSERT_TRUE(QDir().mkpath(ToQ(Target)));
        // A file manager that shows its folder in its title, and a program that is none.
        CreateWindow(FOthers, FRoot, {0, 0, 200, 200, Cls("thunar", "Thunar"), Target.substr(0, Target.size() - 1), ""});
        CreateWindow(FOthers, FRoot, {300, 0, 200, 200, Cls("xterm", "XTerm"), Target, ""});
        Sync(FOthers);
        InstallX11ShellWindows(FApp);
    }

    void TearDown() override
    {
        SetShellWindows(nullptr);
        for (xcb_connection_t* c : {FApp, FOthers})
            if (c)
                xcb_disconnect(c);
        MainFormTest::TearDown();
    }

    // Press on the strip, the pointer to (X, Y) of the X screen, release: then the loop until the
    // command it started (if any) is done.
    void DragOutTo(int X, int Y)
    {
        QWidget* strip = Form->tsFileDragDrop->Widget();
        const QPoint at(strip->width() / 2, strip->height() / 2);
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at);
        xcb_warp_pointer(FApp, XCB_WINDOW_NONE, FRoot, 0, 0, 0, 0, static_cast<int16_t>(X), static_cast<int16_t>(Y));
        Sync(FApp);
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        QCoreApplication::processEvents();
    }

    std::string Target;

private:
    std::unique_ptr<TXvfb> FServer;
    xcb_connection_t* FApp = nullptr;
    xcb_connection_t* FOthers = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
};

constexpr int OverFileManager[] = {100, 100};
constexpr int OverTerminal[] = {400, 100};

TEST_F(DragOutTest, ConvertsOrRestoresIntoTheFolderUnderThePointer)
{
    const std::string bin = Folder + "a.bin";
    WriteFile(bin, "ABC");
    Form->Sp_LineLength->SetValue(2);
    Form->ShowFile(bin);
    DragOutTo(OverFileManager[0], OverFileManager[1]);
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().Text;
    EXPECT_EQ(ReadFile(Target + "a.txt"), CheckedHeader("a.bin||3", "ABC") + "\r\n4142\r\n43\r\n\r\n");
    EXPECT_FALSE(Exists(Folder + "a.txt")) << "written beside the file as well";
    EXPECT_NE(Form->Notice()->Text().find("a.txt"), std::string::npos) << Form->Notice()->Text();

    // A text form gives back its file; the one beside it is not touched.
    const std::string text = Folder + "form.txt";
    WriteFile(text, TextForm("<b.bin||3>", {"414243"}));
    WriteFile(Folder + "b.bin", "old");
    Form->ShowFile(text);
    DragOutTo(OverFileManager[0], OverFileManager[1]);
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().Text;
    EXPECT_EQ(ReadFile(Target + "b.bin"), "ABC");
    EXPECT_EQ(ReadFile(Folder + "b.bin"), "old");
}

TEST_F(DragOutTest, AnExistingOutputIsReplacedOnlyWhenTheUserSaysSo)
{
    const std::string bin = Folder + "a.bin";
    WriteFile(bin, "ABC");
    WriteFile(Target + "a.txt", "kept");
    Form->ShowFile(bin);
    Answers = {QMessageBox::No};
    DragOutTo(OverFileManager[0], OverFileManager[1]);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find(Target + "a.txt"), std::string::npos) << Boxes[0].Text;
    EXPECT_EQ(ReadFile(Target + "a.txt"), "kept");

    Answers = {QMessageBox::Yes};
    DragOutTo(OverFileManager[0], OverFileManager[1]);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(ReadFile(Target + "a.txt"), CheckedHeader("a.bin||3", "ABC") + "\r\n414243\r\n\r\n");
}

TEST_F(DragOutTest, ARestoreItsChecksRefuseWritesNothing)
{
    // The header records four bytes, the text gives three.
    const std::string text = Folder + "cut.txt";
    WriteFile(text, TextForm("<c.bin||4>", {"414243"}));
    Form->ShowFile(text);
    DragOutTo(OverFileManager[0], OverFileManager[1]);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find("cut.txt"), std::string::npos) << Boxes[0].Text;
    EXPECT_TRUE(Listing(Target).empty());
}

TEST_F(DragOutTest, AReleaseAnywhereElseDoesNothing)
{
    const std::string bin = Folder + "a.bin";
    WriteFile(bin, "ABC");
    Form->ShowFile(bin);
    const std::vector<std::string> before = Listing(Folder);
    DragOutTo(OverTerminal[0], OverTerminal[1]);
    // No file shown: over the file manager too.
    Form->ShowFile("");
    DragOutTo(OverFileManager[0], OverFileManager[1]);
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().Text;
    EXPECT_TRUE(Listing(Target).empty());
    EXPECT_EQ(Listing(Folder), before);
}

} // namespace
