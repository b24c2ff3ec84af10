// Controls: message dispatch through a replaceable WindowProc, the erase-then-paint order,
// alignment, mouse messages from Qt events, and files dropped as text/uri-list.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/DropFiles.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/UiQt.h"

namespace {

// Records the messages it sees, and keeps the previous window procedure to pass them on.
struct THooked : TCustomControl {
    // The current WindowProc is kept in Old before the hook replaces it; without it Hook could not
    // pass messages on to the control's own handling.
    explicit THooked(TComponent* Owner) : TCustomControl(Owner)
    {
        Old = WindowProc;
        WindowProc = TWndMethod::Of<&THooked::Hook>(this);
    }
    void Hook(TMessage& M)
    {
        Seen.push_back(M.Msg);
        // WParam carries the drop list handle; the hook reads each path and releases the list
        // itself, so it must not also pass the message on to the default handler.
        if (M.Msg == WM_DROPFILES) {
            auto drop = reinterpret_cast<HDROP>(M.WParam);
            for (uint32_t i = 0; i < DragQueryFileCount(drop); ++i)
                Dropped.push_back(DragQueryFile(drop, i));
            DragFinish(drop);
            return;  // not passed on
        }
        Old(M);
    }
    // Dispatch runs only for messages that Hook forwarded through Old, so counting here shows that
    // CM_MOUSEENTER passed through the hook first.
    void Dispatch(TMessage& M) override
    {
        if (M.Msg == CM_MOUSEENTER)
            ++Entered;
        TCustomControl::Dispatch(M);
    }
    void MouseUp(TMouseButton B, TShiftState S, int X, int Y) override
    {
        Ups.push_back({X, Y});
        TCustomControl::MouseUp(B, S, X, Y);
    }
    // Fills a 5 by 5 red square in the top-left corner and records the call, so the tests can
    // check both the painted pixels and when Paint ran.
    void Paint() override
    {
        Seen.push_back(0xFFFF);  // Paint itself
        Canvas()->Brush()->SetColor(clRed);
        Canvas()->FillRect(Rect(0, 0, 5, 5));
    }
    TWndMethod Old;
    std::vector<uint32_t> Seen;
    std::vector<std::string> Dropped;
    std::vector<TPoint> Ups;
    int Entered = 0;
};

// Masks off the alpha byte so pixels compare as plain 0xRRGGBB values.
QRgb At(const QImage& I, int X, int Y)
{
    return I.pixel(X, Y) & 0xFFFFFF;
}

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The form owns every control the tests create, so freeing it in TearDown also frees those
        // controls.
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 200, 100);
        Form->SetColor(clWhite);
    }
    void TearDown() override { TComponent::Free(Form); }
    TForm* Form;
};

TEST_F(ControlsTest, HookSeesMessagesFirstAndPassesTheRestToTheControlsOwnHandlers)
{
    auto* c = new THooked(Form);
    c->SetParent(Form);
    c->SetBounds(0, 0, 10, 10);
    // Perform sends the message through WindowProc, so it reaches Hook first and then Dispatch.
    c->Perform(CM_MOUSEENTER);
    EXPECT_EQ(c->Entered, 1);
    int clicks = 0;
    auto onClick = [&](TObject*) { ++clicks; };
    c->OnClick = TNotifyEvent::OfCallable(&onClick);
    // MakeLParam packs x = 3 and y = 4, a point inside the 10 by 10 control.
    c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(3, 4));
    c->Perform(WM_LBUTTONUP, 0, MakeLParam(3, 4));
    EXPECT_EQ(clicks, 1);
    // A release outside the client area is no click.
    c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(3, 4));
    // MouseUp still runs for the release at (-5, 40), as the two entries in Ups show, but no
    // OnClick follows.
    c->Perform(WM_LBUTTONUP, 0, MakeLParam(-5, 40));
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(c->Ups.size(), 2u);
    EXPECT_EQ(c->Ups[1], Point(-5, 40));  // negative positions survive the packing
    EXPECT_EQ(std::count(c->Seen.begin(), c->Seen.end(), CM_MOUSEENTER), 1);
    EXPECT_EQ(std::count(c->Seen.begin(), c->Seen.end(), WM_LBUTTONUP), 2);
}

TEST_F(ControlsTest, EraseInColorRunsBeforePaintUnlessOpaque)
{
    auto* c = new THooked(Form);
    c->SetParent(Form);
    c->SetBounds(10, 10, 20, 20);
    c->SetColor(clBlue);
    // Grabbing the widget renders it, and this is what sends the erase and paint messages checked
    // below.
    QImage img = c->Widget()->grab().toImage();
    std::vector<uint32_t> order;
    for (uint32_t m : c->Seen)
        if (m == WM_ERASEBKGND || m == WM_PAINT || m == 0xFFFF)
            order.push_back(m);
    // Only the erase, paint and Paint entries are kept, so other messages in between do not affect
    // the expected order.
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_ERASEBKGND, WM_PAINT, 0xFFFF}));
    EXPECT_EQ(At(img, 2, 2), 0xFF0000u);   // painted red over the erase
    // (15, 15) lies outside the 5 by 5 square painted red but inside the 20 by 20 control, so it
    // shows the blue erase.
    EXPECT_EQ(At(img, 15, 15), 0x0000FFu); // erased blue elsewhere
    c->Seen.clear();
    // With csOpaque set, the control is expected to skip the background erase on the next render.
    c->SetControlStyle(c->ControlStyle() | csOpaque);
    img = c->Widget()->grab().toImage();
    EXPECT_EQ(std::count(c->Seen.begin(), c->Seen.end(), WM_ERASEBKGND), 0);
}

struct TBanner : TCustomControl {
    using TCustomControl::TCustomControl;
    // Any top-aligned child starts 22 pixels down, below the part of the box that this override
    // reserves.
    void AdjustClientRect(TRect& R) override { R.Top = 22; }
};

TEST_F(ControlsTest, TopAlignedChildrenStackBelowTheAdjustedClientTop)
{
    auto* box = new TBanner(Form);
    box->SetParent(Form);
    box->SetBounds(0, 30, 150, 65);
    // alTop moves the box to y = 0 and stretches it to the form's width of 200, keeping its height
    // of 65.
    box->SetAlign(alTop);
    EXPECT_EQ(box->BoundsRect(), Rect(0, 0, 200, 65));  // the form's width, moved to the top
    auto* inner = new TCustomControl(Form);
    inner->SetParent(box);
    inner->SetBounds(5, 0, 10, 41);
    inner->SetAlign(alTop);
    // The inner control keeps its height of 41 and starts at the adjusted top of 22, so it ends at
    // 63; its left offset of 5 is dropped and it spans the full width.
    EXPECT_EQ(inner->BoundsRect(), Rect(0, 22, 200, 63));
    // Widening the form realigns the box to 300, which in turn realigns inner to 300.
    Form->SetClientWidth(300);
    EXPECT_EQ(inner->Width(), 300);
    // Resize messages reach the control.
    int resized = 0;
    auto onResize = [&](TObject*) { ++resized; };
    box->OnResize = TNotifyEvent::OfCallable(&onResize);
    Form->SetClientWidth(250);
    // The earlier resize to 300 happened before OnResize was assigned, so only this resize is
    // counted.
    EXPECT_EQ(resized, 1);
}

TEST_F(ControlsTest, QtMouseEventsArriveAsMessagesAndCaptureFollowsTheLeftButton)
{
    auto* c = new THooked(Form);
    c->SetParent(Form);
    c->SetBounds(0, 0, 50, 50);
    // The form must be shown and exposed before Qt delivers synthetic mouse events to the child
    // widget.
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    QTest::mousePress(c->Widget(), Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_TRUE(c->MouseCapture());
    // (70, 80) lies outside the 50 by 50 control, but the left-button capture still routes the
    // release here; releasing the button ends the capture.
    QTest::mouseRelease(c->Widget(), Qt::LeftButton, {}, QPoint(70, 80));  // outside: still ours
    EXPECT_FALSE(c->MouseCapture());
    // The right button sets no capture, so the release outside the control never arrives: Ups
    // keeps a single entry and no WM_RBUTTONUP is recorded.
    QTest::mousePress(c->Widget(), Qt::RightButton, {}, QPoint(5, 6));
    QTest::mouseRelease(c->Widget(), Qt::RightButton, {}, QPoint(70, 80));  // not captured: not ours
    ASSERT_EQ(c->Ups.size(), 1u);
    EXPECT_EQ(c->Ups[0], Point(70, 80));
    std::vector<uint32_t> mouse;
    for (uint32_t m : c->Seen)
        if (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK)
            mouse.push_back(m);
    EXPECT_EQ(mouse, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN}));
}

class DropTest : public ControlsTest {
protected:
    // Target is shown and exposed before each test, because drag events go only to a live widget.
    void SetUp() override
    {
        ControlsTest::SetUp();
        Target = new THooked(Form);
        Target->SetParent(Form);
        Target->SetBounds(0, 0, 100, 50);
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
    // Delivers a drop the way a file manager does, answering whether it was accepted.
    bool Drop(const QByteArray& UriList)
    {
        QMimeData mime;
        mime.setData("text/uri-list", UriList);
        QWidget* w = Target->Widget();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        return drop.isAccepted();
    }
    THooked* Target;
};

TEST_F(DropTest, OnlyRegisteredWindowsTakeDropsOfLocalFilesInTheOrderGiven)
{
    // The list holds two local files and one http URL; the %20 in the first name decodes to a
    // space.
    const QByteArray list = "file:///tmp/b%20c.txt\r\nhttp://example.com/x\r\nfile:///tmp/a.txt\r\n";
    // The window has not yet been registered with DragAcceptFiles, so the drag is refused at
    // enter.
    EXPECT_FALSE(Drop(list));
    DragAcceptFiles(Target->Handle(), true);
    // DragLiveLists counts drop lists not yet released; the same count afterwards shows that
    // Hook's DragFinish released the list created for this drop.
    const int before = DragLiveLists();
    EXPECT_TRUE(Drop(list));
    // The http entry is left out, and the local files keep the order of the list.
    EXPECT_EQ(Target->Dropped, (std::vector<std::string>{"/tmp/b c.txt", "/tmp/a.txt"}));
    EXPECT_EQ(DragLiveLists(), before);
    // Nothing local: no drop at all.
    Target->Dropped.clear();
    // An https URL and a file URL on another host leave nothing local, so the enter is refused.
    EXPECT_FALSE(Drop("https://example.com/a\r\nfile://otherhost/x\r\n"));
    EXPECT_TRUE(Target->Dropped.empty());
    // Re-creating the window keeps the registration.
    Target->RecreateWnd();
    EXPECT_TRUE(Drop("file:///tmp/z\r\n"));
    DragAcceptFiles(Target->Handle(), false);
    // Unregistering makes the same drop that succeeded above be refused.
    EXPECT_FALSE(Drop("file:///tmp/z\r\n"));
}

TEST_F(DropTest, AnUnhandledDropListIsFreedByTheDefaultHandler)
{
    auto* plain = new TCustomControl(Form);
    plain->SetParent(Form);
    const int before = DragLiveLists();
    // This control has no hook, so only its default WM_DROPFILES handling can release the list; an
    // unchanged count shows that it did.
    plain->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(DragCreateList({"/x"})), 0);
    EXPECT_EQ(DragLiveLists(), before);
}

TEST(DropListTest, QueriesInUtf16LikeTheShell)
{
    HDROP d = DragCreateList({"/tmp/数据.bin", "/tmp/long-name"});
    // An index of 0xFFFFFFFF asks for the number of files rather than a name.
    EXPECT_EQ(DragQueryFileW(d, 0xFFFFFFFF, nullptr, 0), 2u);
    // A null buffer returns the name's length in UTF-16 units without the terminator: 5 for
    // "/tmp/", 2 for the two characters and 4 for ".bin" make 11.
    EXPECT_EQ(DragQueryFileW(d, 0, nullptr, 0), 11u);
    char16_t buf[8];
    // An 8-unit buffer holds 7 characters and the terminator, so the 14-unit name is cut to
    // "/tmp/lo".
    EXPECT_EQ(DragQueryFileW(d, 1, buf, 8), 7u);  // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(buf), u"/tmp/lo");
    // Index 2 is past the two entries, so nothing is copied and the result is 0.
    EXPECT_EQ(DragQueryFileW(d, 2, buf, 8), 0u);
    DragFinish(d);
    DragFinish(d);  // a second release is harmless
    // After release the list reports no files.
    EXPECT_EQ(DragQueryFileW(d, 0xFFFFFFFF, nullptr, 0), 0u);
}

TEST(DropListTest, UriListParsing)
{
    struct Case {
        const char* List;
        std::vector<std::string> Paths;
    };
    // Comment lines are skipped and localhost counts as local; %2F decodes to a slash inside the
    // name; the scheme matches in any case; percent-encoded UTF-8 becomes the character. Each
    // entry with a bad escape, an encoded NUL, a remote host or another scheme is dropped alone.
    const Case cases[] = {
        {"file:///a\nfile:///b\n", {"/a", "/b"}},
        {"# comment\r\nfile://localhost/x%2Fy%25\r\n", {"/x/y%"}},
        {"FILE:///upper\n", {"/upper"}},
        {"file:///%E6%95%B0\n", {"/数"}},
        // Spaces at either end of a name are the name's own.
        {"file:///tmp/sp.bin%20\r\nfile:///tmp/%20lead\n", {"/tmp/sp.bin ", "/tmp/ lead"}},
        {"file:///bad%zz\nfile:///nul%00\nfile://host/p\nsmb://s/p\n", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalPathsFromUriList(c.List), c.Paths) << c.List;
}

TEST(AccelTest, MarkedCharacterOnly)
{
    // The character after a single & is the accelerator and matches in either case; "&&" is a
    // literal ampersand, so "A&&B" marks nothing, "A&&&B" marks B, and a trailing & marks nothing.
    EXPECT_TRUE(IsAccel('F', "&File"));
    EXPECT_TRUE(IsAccel('f', "&File"));
    EXPECT_FALSE(IsAccel('i', "&File"));
    EXPECT_FALSE(IsAccel('A', "A&&B"));
    EXPECT_TRUE(IsAccel('B', "A&&&B"));
    EXPECT_FALSE(IsAccel('X', "X&"));
}

}  // namespace
