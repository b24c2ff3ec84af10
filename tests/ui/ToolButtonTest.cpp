// The flat tool button: its state machine under the mouse, hot tracking and its picture.
#include <gtest/gtest.h>

#include <QImage>

#include <sstream>
#include <string>
#include <vector>

#include "ControlsTestUtil.h"
#include "pack/ToolButton.h"
#include "ui/Forms.h"

using namespace controls_test;

namespace {

// A white parent with one banner-sized button (18 x 20) at (10, 10).
class ToolButton : public testing::Test {
protected:
    void SetUp() override
    {
        Parent = new TCustomControl(nullptr);
        Parent->SetBounds(0, 0, 60, 40);
        Parent->SetColor(clWhite);
        Btn = new TtsToolButton(Parent);
        Btn->SetParent(Parent);
        Btn->SetBounds(10, 10, 18, 20);
        Btn->SetFlat(true);
        Btn->OnClick = TNotifyEvent::OfCallable(&CountClick);
    }
    void TearDown() override
    {
        TComponent::Free(Parent);
        delete Images;
    }
    // Steps like "down 5 5", "move 6 6", "up 5 5", "rdown 5 5", "rup 5 5".
    void Run(const std::string& Steps)
    {
        std::istringstream in(Steps);
        std::string what;
        int x, y;
        while (in >> what >> x >> y) {
            const LPARAM at = MakeLParam(x, y);
            if (what == "down")
                Btn->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
            else if (what == "move")
                Btn->Perform(WM_MOUSEMOVE, MK_LBUTTON, at);
            else if (what == "up")
                Btn->Perform(WM_LBUTTONUP, 0, at);
            else if (what == "rdown")
                Btn->Perform(WM_RBUTTONDOWN, MK_RBUTTON, at);
            else if (what == "rup")
                Btn->Perform(WM_RBUTTONUP, 0, at);
            else
                FAIL() << "unknown step " << what;
        }
    }
    void GiveRedImage()
    {
        Images = new TImageList(nullptr);
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        Images->Add(red);
        Btn->SetImages(Images);
    }

    TCustomControl* Parent = nullptr;
    TtsToolButton* Btn = nullptr;
    TImageList* Images = nullptr;
    int Clicks = 0;
    std::function<void(TObject*)> CountClick = [this](TObject* Sender) {
        EXPECT_EQ(Sender, Btn);
        ++Clicks;
    };
};

TEST_F(ToolButton, PressAndReleaseFollowTheStateTable)
{
    struct TCase {
        const char* Name;
        bool AllowAllUp;
        bool Enabled;
        const char* Steps;
        TButtonState State;
        bool Down;
        int Clicks;
        bool Held = false;  // the left button is still down at the end
    };
    const std::vector<TCase> cases{
        {"click inside", true, true, "down 5 5 up 5 5", bsUp, false, 1},
        {"pressed look while held", true, true, "down 5 5", bsDown, true, 0, true},
        {"moving while held latches the look", true, true, "down 5 5 move 6 6", bsExclusive, true, 0, true},
        {"drag inside and release", true, true, "down 5 5 move 6 6 up 6 6", bsUp, false, 1},
        {"release outside latches", true, true, "down 5 5 move 30 5 up 30 5", bsExclusive, true, 0},
        {"next click raises a latched button", true, true, "down 5 5 move 30 5 up 30 5 down 5 5 up 5 5", bsUp, false, 1},
        {"bottom edge is inside", true, true, "down 5 5 up 5 20", bsUp, false, 1},
        {"right edge is outside", true, true, "down 5 5 up 18 5", bsExclusive, true, 0},
        {"above is outside", true, true, "down 5 5 up 5 -1", bsExclusive, true, 0},
        {"no AllowAllUp: stays down", false, true, "down 5 5 up 5 5", bsDown, true, 1},
        {"no AllowAllUp: latched for good", false, true, "down 5 5 up 5 5 down 5 5 move 5 6 up 5 6", bsExclusive, true, 2},
        {"right button does nothing", true, true, "rdown 5 5 rup 5 5", bsUp, false, 0},
        {"disabled does nothing", true, false, "down 5 5 up 5 5", bsUp, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        Clicks = 0;
        SetUp();
        Btn->SetAllowAllUp(c.AllowAllUp);
        Btn->SetEnabled(c.Enabled);
        Run(c.Steps);
        EXPECT_EQ(Btn->State(), c.State);
        EXPECT_EQ(Btn->IsDown(), c.Down);
        EXPECT_EQ(Clicks, c.Clicks);
        EXPECT_EQ(Btn->Dragging(), c.Held);
    }
}

TEST_F(ToolButton, HotTrackingFollowsEnterAndLeave)
{
    Btn->Perform(CM_MOUSEENTER);
    EXPECT_TRUE(Btn->MouseInControl());
    Btn->Perform(CM_MOUSELEAVE);
    EXPECT_FALSE(Btn->MouseInControl());
}

TEST_F(ToolButton, PaintingADisabledButtonShowsTheDisabledState)
{
    Btn->SetEnabled(false);
    Render(Parent);
    EXPECT_EQ(Btn->State(), bsDisabled);
    Btn->SetEnabled(true);
    Render(Parent);
    EXPECT_EQ(Btn->State(), bsUp);
}

TEST_F(ToolButton, PictureIsCentredWithoutCaptionAndAtTwoWithOne)
{
    GiveRedImage();
    struct TCase {
        const char* Name;
        std::string Caption;
        int ImageIndex;
        bool Enabled;
        int Left;  // of the picture inside the button; -1: none
    };
    const std::vector<TCase> cases{
        {"no caption: 9 - 8", "", 0, true, 1},
        {"with a caption", "Go", 0, true, 2},
        {"disabled keeps the normal picture", "", 0, false, 1},
        {"index -1", "", -1, true, -1},
        {"index past the list", "", 3, true, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Btn->SetCaption(c.Caption);
        Btn->SetImageIndex(c.ImageIndex);
        Btn->SetEnabled(c.Enabled);
        const QImage img = Render(Parent);
        // The picture stands at y = (20 - 16) div 2 = 2 inside the button.
        const int x0 = 10 + std::max(c.Left, 0), y0 = 10 + 2;
        const bool drawn = c.Left >= 0;
        EXPECT_EQ(PixelOf(img, x0, y0) == clRed, drawn);
        EXPECT_EQ(PixelOf(img, x0 + 15, y0 + 15) == clRed, drawn);
        EXPECT_NE(PixelOf(img, x0 - 1, y0 + 8), clRed);
        EXPECT_NE(PixelOf(img, x0 + 16, y0 + 8), clRed);
        EXPECT_NE(PixelOf(img, x0 + 8, y0 - 1), clRed);
        EXPECT_NE(PixelOf(img, x0 + 8, y0 + 16), clRed);
    }
}

TEST_F(ToolButton, FreeingTheImageListClearsIt)
{
    GiveRedImage();
    delete Images;
    Images = nullptr;
    EXPECT_EQ(Btn->Images(), nullptr);
    Render(Parent);  // paints without the list
}

TEST_F(ToolButton, PropertiesAndTheirDefaults)
{
    auto* fresh = new TtsToolButton(nullptr);
    EXPECT_EQ(fresh->Width(), 23);
    EXPECT_EQ(fresh->Height(), 22);
    EXPECT_EQ(fresh->ControlStyle(), csCaptureMouse | csDoubleClicks);
    EXPECT_TRUE(fresh->Transparent());
    EXPECT_TRUE(fresh->AllowAllUp());
    EXPECT_FALSE(fresh->Flat());
    EXPECT_EQ(fresh->Spacing(), 4);
    EXPECT_EQ(fresh->Margin(), -1);
    EXPECT_EQ(fresh->ImageIndex(), 0);
    EXPECT_EQ(fresh->Color(), clBtnFace);
    EXPECT_EQ(fresh->About(), "关于.");

    fresh->SetMargin(-2);
    EXPECT_EQ(fresh->Margin(), -1);
    fresh->SetMargin(5);
    EXPECT_EQ(fresh->Margin(), 5);
    fresh->SetTransparent(false);
    EXPECT_NE(fresh->ControlStyle() & csOpaque, 0u);
    fresh->SetTransparent(true);
    EXPECT_EQ(fresh->ControlStyle() & csOpaque, 0u);
    TComponent::Free(fresh);
}

TEST_F(ToolButton, AcceleratorClicksOnlyAShownEnabledButton)
{
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 100, 60);
    Btn->SetParent(form);
    Btn->SetCaption("&Go");
    struct TCase {
        const char* Name;
        bool Shown, Enabled, Visible;
        uint32_t Key;
        int Clicks;
    };
    const std::vector<TCase> cases{
        {"hidden form", false, true, true, 'G', 0},
        {"shown", true, true, true, 'G', 1},
        {"lower case", true, true, true, 'g', 1},
        {"another key", true, true, true, 'X', 0},
        {"disabled", true, false, true, 'G', 0},
        {"invisible", true, true, false, 'G', 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Shown)
            form->Show();
        Btn->SetEnabled(c.Enabled);
        Btn->SetVisible(c.Visible);
        Clicks = 0;
        const LRESULT r = Btn->Perform(CM_DIALOGCHAR, c.Key);
        EXPECT_EQ(Clicks, c.Clicks);
        EXPECT_EQ(r, c.Clicks ? 1 : 0);
    }
    Btn->SetParent(Parent);
    TComponent::Free(form);
}

}  // namespace
