// The file drop control: drops, the Filename setter and its painting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrl>

#include "ControlsTestUtil.h"
#include "pack/FileDragDrop.h"
#include "shell/DropFiles.h"
#include "ui/UiQt.h"

using namespace controls_test;

namespace {

class TDropProbe : public TtsFileDragDrop {
public:
    using TtsFileDragDrop::TtsFileDragDrop;
    using TtsFileDragDrop::Icon;
    using TtsFileDragDrop::OLDWndProc;
};

class DropControl : public testing::Test {
protected:
    void SetUp() override
    {
        Ctl = new TDropProbe(nullptr);
        Ctl->SetBounds(0, 0, 403, 41);
        Ctl->SetShowFileIcon(true);
        Ctl->OnReceiveFile = TOnReceiveFile::OfCallable(&Record);
    }
    void TearDown() override
    {
        TComponent::Free(Ctl);
        EXPECT_EQ(DragLiveLists(), 0) << "a drop list was not released";
    }
    void Drop(std::vector<std::string> Paths) { Ctl->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(DragCreateList(std::move(Paths)))); }

    TScratchDir Dir;
    std::vector<std::string> Received;
    std::function<void(const std::string&)> Record = [this](const std::string& Name) { Received.push_back(Name); };
    TDropProbe* Ctl = nullptr;
};

TEST_F(DropControl, DropsAreTakenOnlyOnceLoaded)
{
    const std::string a = Dir.File("a.bin");
    Drop({a});
    EXPECT_TRUE(Received.empty());
    EXPECT_EQ(Ctl->Filename(), "");
    EXPECT_FALSE(Ctl->AcceptsFiles());

    Ctl->Loaded();
    EXPECT_TRUE(Ctl->AcceptsFiles());
    EXPECT_TRUE(static_cast<bool>(Ctl->OLDWndProc));
    Drop({a});
    EXPECT_EQ(Received, std::vector<std::string>{a});
    // Messages other than drops still reach the control's own handling.
    int enters = 0;
    auto onEnter = [&](TObject*) { ++enters; };
    Ctl->OnMouseEnter = TNotifyEvent::OfCallable(&onEnter);
    Ctl->Perform(CM_MOUSEENTER);
    EXPECT_EQ(enters, 1);
}

TEST_F(DropControl, NamesAreHandledInOrderUntilTheFirstThatIsNoFile)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Dropped;
        bool AutoDisplay;
        std::vector<int> Received;  // indexes into Dropped
        int Shown;                  // index of the name left in Filename, -1: the one before
    };
    const std::vector<TCase> cases{
        {"three files", {"A", "B", "C"}, true, {0, 1, 2}, 2},
        {"a file then a folder", {"A", "dir/", "B"}, true, {0}, 0},
        {"only folders", {"dir/", "dir2/"}, true, {}, -1},
        {"a vanished file first", {"gone", "A"}, true, {}, -1},
        {"without AutoDisplay", {"A", "B"}, false, {0, 1}, -1},
        {"a path past 254 characters", {"long", "A"}, true, {0, 1}, 1},
    };
    Ctl->Loaded();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string before = Dir.File("before");
        Ctl->SetAutoDisplay(true);
        Ctl->SetFilename(before);
        Ctl->SetAutoDisplay(c.AutoDisplay);
        Received.clear();
        std::vector<std::string> paths;
        for (const std::string& n : c.Dropped)
            paths.push_back(n == "gone"   ? Dir.Path() + "/gone"
                            : n == "long" ? Dir.File(Dir.Folder(std::string(150, 'd')).substr(Dir.Path().size() + 1) +
                                                     "/" + std::string(150, 'f'))
                            : n.back() == '/' ? Dir.Folder(n.substr(0, n.size() - 1))
                                              : Dir.File(n));
        Drop(paths);
        std::vector<std::string> want;
        for (int i : c.Received)
            want.push_back(paths[static_cast<size_t>(i)]);
        EXPECT_EQ(Received, want);
        EXPECT_EQ(Ctl->Filename(), c.Shown < 0 ? before : paths[static_cast<size_t>(c.Shown)]);
    }
}

TEST_F(DropControl, AFileDroppedFromTheDesktopArrivesAsADrop)
{
    Ctl->Loaded();
    const std::string a = Dir.File("from file manager.txt");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Ctl->Widget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Ctl->Widget(), &drop);
    EXPECT_EQ(Received, std::vector<std::string>{a});
    EXPECT_EQ(Ctl->Filename(), a);
}

// What a drop would ignore is refused at the cursor: no "copy" cursor for it.
TEST_F(DropControl, DragsAreAcceptedOnlyForWhatADropTakes)
{
    Ctl->Loaded();
    QWidget area;
    Ctl->TakeDropsFor(&area);
    const std::string file = Dir.File("f.bin"), folder = Dir.Folder("dir");
    struct TCase {
        const char* Name;
        QList<QUrl> Urls;
        bool Taken;
    };
    const std::vector<TCase> cases{
        {"a file", {QUrl::fromLocalFile(ToQ(file))}, true},
        {"a folder", {QUrl::fromLocalFile(ToQ(folder))}, false},
        {"a folder, then a file", {QUrl::fromLocalFile(ToQ(folder)), QUrl::fromLocalFile(ToQ(file))}, false},
        {"a file, then a folder", {QUrl::fromLocalFile(ToQ(file)), QUrl::fromLocalFile(ToQ(folder))}, true},
        {"a web address", {QUrl("https://example.org/f.bin")}, false},
        {"a vanished file", {QUrl::fromLocalFile(ToQ(Dir.Path() + "/gone"))}, false},
    };
    for (QWidget* target : {Ctl->Widget(), &area})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (target == &area ? " on another area" : " on the control"));
            Ctl->SetFilename("");
            Received.clear();
            QMimeData mime;
            mime.setUrls(c.Urls);
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            EXPECT_EQ(enter.isAccepted(), c.Taken);
            QDragMoveEvent move(QPoint(21, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            EXPECT_EQ(move.isAccepted(), c.Taken);
            QDropEvent drop(QPointF(21, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            EXPECT_EQ(Received, c.Taken ? std::vector<std::string>{file} : std::vector<std::string>{});
            EXPECT_EQ(Ctl->Filename(), c.Taken ? file : "");
        }
}

TEST_F(DropControl, ALongPathKeepsTheFileNameVisibleAndIsWholeInTheTooltip)
{
    const QFontMetrics fm(Ctl->Font()->ToQFont());
    const std::string name = "quarterly report (final).pdf";
    const std::string deep = Dir.Folder("projects/2026/customers/northwind traders/archive/scans/originals");
    const std::string file = Dir.File(deep.substr(Dir.Path().size() + 1) + "/" + name);
    Ctl->SetFilename(file);
    struct TCase {
        const char* Name;
        int Width;
    };
    for (const TCase& c : {TCase{"wide enough", 4000}, TCase{"the window's strip", Ctl->TextWidth()}, TCase{"narrow", 260}}) {
        SCOPED_TRACE(c.Name);
        const std::string shown = Ctl->ElidedFilename(c.Width);
        EXPECT_LE(fm.horizontalAdvance(ToQ(shown)), c.Width) << shown;
        EXPECT_EQ(shown.size() >= name.size() ? shown.substr(shown.size() - name.size()) : shown, name) << shown;
        if (c.Width == 4000)
            EXPECT_EQ(shown, file);
        else
            EXPECT_EQ(shown.rfind(Dir.Path().substr(0, 4), 0), 0u) << "the folder's start stays: " << shown;
    }
    // A name wider than the room keeps its start and its extension.
    const std::string shown = Ctl->ElidedFilename(fm.horizontalAdvance(ToQ(name)) / 2);
    EXPECT_EQ(shown.substr(shown.size() - 4), ".pdf") << shown;

    Ctl->Loaded();
    Ctl->Widget()->show();
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), Ctl->Widget()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Ctl->Widget(), &tip);
    EXPECT_EQ(QToolTip::text(), ToQ(file));
    QToolTip::hideText();
}

TEST_F(DropControl, ADroppedNameIsUsedExactlyBesideItsNamesakes)
{
    Ctl->Loaded();
    Dir.File("sp.bin");
    for (const char* name : {"sp.bin ", " sp.bin", "  sp.bin  "}) {
        SCOPED_TRACE(std::string("'") + name + "'");
        const std::string padded = Dir.File(name);
        Received.clear();
        Drop({padded});
        EXPECT_EQ(Received, std::vector<std::string>{padded});
        EXPECT_EQ(Ctl->Filename(), padded);
    }
}

TEST(ShownPathTest, WhatCannotBeSeenIsEscapedAndTheRestKept)
{
    struct TCase {
        std::string Path;
        std::string Shown;
    };
    const TCase cases[] = {
        {"/tmp/a b.bin", "/tmp/a b.bin"},
        {"/tmp/sp.bin ", "/tmp/sp.bin\\x20"},
        {"/tmp/  lead", "/tmp/\\x20\\x20lead"},
        {"/tmp/ folder /x", "/tmp/\\x20folder\\x20/x"},
        {"/tmp/ ", "/tmp/\\x20"},
        {"/tmp/tab\tand\x1B", "/tmp/tab\\x09and\\x1B"},
        {"/tmp/\xFFlatin1\xE9.bin", "/tmp/\\xFFlatin1\\xE9.bin"},
        {"/数据/报告.pdf", "/数据/报告.pdf"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ShownPath(c.Path), c.Shown) << c.Path;
}

TEST_F(DropControl, TheStripAndItsTooltipShowANameEndingInASpaceEscaped)
{
    const std::string padded = Dir.File("sp.bin ");
    Ctl->SetFilename(padded);
    EXPECT_EQ(Ctl->ElidedFilename(10000), Dir.Path() + "/sp.bin\\x20");
    Ctl->Loaded();
    Ctl->Widget()->show();
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), Ctl->Widget()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Ctl->Widget(), &tip);
    EXPECT_EQ(QToolTip::text(), ToQ(Dir.Path() + "/sp.bin\\x20"));
    QToolTip::hideText();
}

TEST_F(DropControl, FilenameSetterFetchesOrClearsTheIcon)
{
    const std::string file = Dir.File("data.txt");
    const bool shellHasIcons = static_cast<bool>(GetFileIconHandle(file, LargeIcon));

    for (TtsFileIconStyle style : {LargeIcon, SmallIcon}) {
        SCOPED_TRACE(style == LargeIcon ? "large" : "small");
        Ctl->SetIconStyle(style);
        Ctl->SetFilename(file);
        EXPECT_EQ(Ctl->Filename(), file);
        EXPECT_EQ(!Ctl->Icon->Empty(), shellHasIcons);
        if (shellHasIcons) {
            EXPECT_EQ(Ctl->Icon->Height(), style == LargeIcon ? 32 : 16);
        }
    }

    // No such file, a folder, nothing: the icon goes, the name is kept for display.
    for (const std::string& name : {Dir.Path() + "/missing", Dir.Folder("sub"), std::string()}) {
        Ctl->SetFilename(file);
        Ctl->SetFilename(name);
        EXPECT_EQ(Ctl->Filename(), name);
        EXPECT_TRUE(Ctl->Icon->Empty()) << name;
    }

    // Without ShowFileIcon the icon is left as it was.
    Ctl->SetFilename(file);
    const HICON before = Ctl->Icon->Handle();
    Ctl->SetShowFileIcon(false);
    Ctl->SetFilename(Dir.File("other.txt"));
    EXPECT_EQ(Ctl->Icon->Handle(), before);
}

TEST_F(DropControl, BackgroundIsTheGradientOrColourInsideTheFrame)
{
    Ctl->SetColor(clWhite);
    Ctl->SetBorderColor(clRed);
    Ctl->SetGradientColorStrat(clBlack);
    Ctl->SetGradientColorStop(clWhite);

    struct TCase {
        TtsGradientColorStyle Style;
        TBorderStyle Border;
        TColor Corner, Row1, Row39;  // at x 200
    };
    const std::vector<TCase> cases{
        {gcsDefault, bsSingle, clRed, clWhite, clWhite},
        {gcsDefault, bsNone, clWhite, clWhite, clWhite},
        // 41 rows: row 1 is band 9, row 39 band 246.
        {gcsVertical, bsSingle, clRed, Grey(9), Grey(246)},
        {gcsVertical, bsNone, Grey(3), Grey(9), Grey(246)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Style) + "/" + std::to_string(c.Border));
        Ctl->SetGradientColorStyle(c.Style);
        Ctl->SetBorderStyle(c.Border);
        const QImage img = Render(Ctl);
        EXPECT_EQ(Hex(PixelOf(img, 0, 0)), Hex(c.Corner));
        EXPECT_EQ(Hex(PixelOf(img, 200, 1)), Hex(c.Row1));
        EXPECT_EQ(Hex(PixelOf(img, 200, 39)), Hex(c.Row39));
    }
}

TEST_F(DropControl, SettersCompareAndStore)
{
    EXPECT_EQ(Ctl->GradientColorStrat(), 16772829);
    EXPECT_EQ(Ctl->GradientColorStop(), 16382457);
    EXPECT_EQ(Ctl->BorderColor(), 14145495);
    EXPECT_EQ(Ctl->GradientColorStyle(), gcsDefault);
    EXPECT_EQ(Ctl->BorderStyle(), bsSingle);
    EXPECT_TRUE(Ctl->AutoDisplay());
    EXPECT_EQ(Ctl->About(), "关于.");
    EXPECT_EQ(Ctl->ControlStyle() & csOpaque, 0u);
    EXPECT_NE(Ctl->ControlStyle() & csReplicatable, 0u);
    EXPECT_NE(Ctl->ControlStyle() & csCaptureMouse, 0u);

    // Switching the icon on or changing its size fetches nothing until the next name.
    Ctl->SetShowFileIcon(false);
    Ctl->SetFilename(Dir.File("f.txt"));
    Ctl->SetShowFileIcon(true);
    Ctl->SetIconStyle(SmallIcon);
    EXPECT_TRUE(Ctl->Icon->Empty());
}

}  // namespace
