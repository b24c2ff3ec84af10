// The stand-in controls, the open dialog hook and the application's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QSpinBox>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "rtl/Threads.h"
#include "shell/FileIcons.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/RzControls.h"
#include "ui/StdCtrls.h"

namespace {

TEST(SpinnerTest, KeepsItsValueWithinRange)
{
    TRzSpinner s(nullptr);
    EXPECT_EQ(s.Width(), 85);
    EXPECT_EQ(s.Height(), 21);
    EXPECT_EQ(s.Min(), 0);
    EXPECT_EQ(s.Max(), 100);
    EXPECT_EQ(s.Increment(), 1);
    int changes = 0;
    auto onChange = [&](TObject*) { ++changes; };
    s.OnChange = TNotifyEvent::OfCallable(&onChange);
    const std::pair<int, int> cases[] = {{32, 32}, {-5, 0}, {101, 100}, {100, 100}, {0, 0}};
    for (auto [in, out] : cases) {
        s.SetValue(in);
        EXPECT_EQ(s.Value(), out) << in;
    }
    EXPECT_EQ(changes, 4);  // 32, 0, 100, 0
    // The user's arrows go through the same rule.
    auto* box = static_cast<QSpinBox*>(s.Widget());
    box->stepUp();
    EXPECT_EQ(s.Value(), 1);
    s.SetMax(0);
    EXPECT_EQ(s.Value(), 0);
}

TEST(ProgressBarTest, PercentFollowsThePartsWithoutOverflow)
{
    TRzProgressBar p(nullptr);
    EXPECT_EQ(p.Percent(), 0);
    p.SetTotalParts(4000000000u);
    p.SetPartsComplete(3000000000u);
    EXPECT_EQ(p.Percent(), 75);
    EXPECT_EQ(static_cast<QProgressBar*>(p.Widget())->value(), 7500);
    p.SetTotalParts(0);
    EXPECT_EQ(p.Percent(), 0);
    EXPECT_EQ(p.PartsComplete(), 3000000000u);
}

TEST(OpenDialogTest, HookReplacesTheDialogAndFilterTranslates)
{
    TOpenDialog d(nullptr);
    TOpenDialog::ExecuteHook = [](TOpenDialog& dlg) {
        dlg.SetFileName("/tmp/picked");
        return true;
    };
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName(), "/tmp/picked");
    TOpenDialog::ExecuteHook = [](TOpenDialog&) { return false; };
    d.SetFileName("");
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.FileName(), "");
    TOpenDialog::ExecuteHook = nullptr;
    EXPECT_EQ(TOpenDialog::QtFilter("Text|*.txt;*.log|All|*.*"), "Text (*.txt *.log);;All (*)");
    EXPECT_EQ(TOpenDialog::QtFilter(""), "");
}

TEST(SpeedButtonTest, DisabledButtonDoesNotClick)
{
    TForm form(nullptr);
    auto* b = new TSpeedButton(&form);
    b->SetParent(&form);
    b->SetBounds(0, 0, 90, 21);
    int clicks = 0;
    auto onClick = [&](TObject*) { ++clicks; };
    b->OnClick = TNotifyEvent::OfCallable(&onClick);
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    b->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    b->Perform(WM_LBUTTONUP, 0, MakeLParam(95, 5));
    EXPECT_EQ(clicks, 1);
    b->SetEnabled(false);
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    b->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
    EXPECT_EQ(clicks, 1);
}

TEST(ApplicationTest, CallsQueuedFromAnotherThreadRunOnTheQtLoop)
{
    Application->Initialize();
    QCoreApplication::processEvents();
    bool ran = false;
    std::thread::id where;
    std::thread worker([&] { TThread::Queue(nullptr, [&] { ran = true; where = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();  // the wake-up posted by the queuing thread
    EXPECT_TRUE(ran);
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(ScreenTest, CustomCursorsByNumber)
{
    uint8_t andMask[128], xorMask[128];
    std::memset(andMask, 0xFF, sizeof andMask);
    std::memset(xorMask, 0, sizeof xorMask);
    andMask[0] = 0x7F;  // one black pixel at the hot spot
    HCURSOR h = CreateCursor(0, 0, 32, 32, andMask, xorMask);
    ASSERT_NE(h, nullptr);
    Screen->SetCursors(-23, h);
    EXPECT_EQ(Screen->Cursors(-23), h);
    EXPECT_NE(Screen->Cursors(crArrow), nullptr);
    EXPECT_NE(Screen->Cursors(-99), nullptr);  // unknown numbers give the arrow
    Screen->SetCursors(-23, nullptr);
    EXPECT_TRUE(DestroyCursor(h));
}

}  // namespace
