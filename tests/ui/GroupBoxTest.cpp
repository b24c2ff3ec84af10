// The banner group box: button layout, the strip's painting and the "BannerColors" value.
#include <gtest/gtest.h>

#include <QImage>

#include <cctype>
#include <string>
#include <vector>

#include "ControlsTestUtil.h"
#include "pack/FileDragDrop.h"
#include "pack/GroupBox.h"
#include "rtl/Classes.h"
#include "ui/Filer.h"
#include "ui/Forms.h"

using namespace controls_test;

namespace {

// Second colour of a fresh box's banner list; the short-value cases restore it before each read so
// an unchanged list can be told apart.
constexpr TColor InitialSecond = 13541681;
// Second colour that MainValue reads to, after clBtnFace.
constexpr TColor MainBottom = 16773087;
// Hex text of a stored two-colour value; the form test carries the same digits, so the stream
// reader and the form reader are checked against one value.
const char* const MainValue = "0C000000020000000F0000FFDFEFFF00";

// Turns hex text into bytes two digits at a time. Empty text gives no bytes, and a trailing odd
// digit is dropped because the loop needs both digits of a pair; std::stoi throws on a pair that
// is not hex.
std::vector<uint8_t> Bytes(const std::string& HexText)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < HexText.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(HexText.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes N bytes as uppercase hex, high nibble first, so results compare directly with the
// uppercase literals here; N of 0 gives "".
std::string HexOf(const uint8_t* P, int64_t N)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int64_t i = 0; i < N; ++i) {
        s += digits[P[i] >> 4];
        s += digits[P[i] & 15];
    }
    return s;
}

// Each test gets a 403 by 65 white box with no parent and no image list; the width 403 fixes every
// expected button Left below.
class GroupBox : public testing::Test {
protected:
    void SetUp() override
    {
        Box = new TtsGroupBox(nullptr);
        Box->SetBounds(0, 0, 403, 65);
        Box->SetColor(clWhite);
    }
    // Images is deleted after the box. A test that frees the list itself must null the field,
    // since delete on nullptr does nothing.
    void TearDown() override
    {
        TComponent::Free(Box);
        delete Images;
    }
    // Buttons are added flat; Visible decides whether a button takes 18 pixels or none in the
    // layout.
    TtsGroupButton* AddButton(bool Visible)
    {
        TtsGroupButton* b = Box->Buttons()->Add();
        b->SetFlat(true);
        b->SetVisible(Visible);
        return b;
    }
    // Left of each item's button in item order, hidden ones included.
    std::vector<int> Lefts() const
    {
        std::vector<int> v;
        for (int i = 0; i < Box->Buttons()->Count(); ++i)
            v.push_back(Box->Buttons()->GetItem(i)->Button()->Left());
        return v;
    }
    // Feeds the hex value through a memory stream to the box's reader. An empty text leaves the
    // stream empty, which is the "no bytes at all" case, and the position is rewound so reading
    // starts at the first byte.
    void ReadValue(const std::string& HexText)
    {
        const std::vector<uint8_t> b = Bytes(HexText);
        TMemoryStream s;
        if (!b.empty())
            s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
        s.SetPosition(0);
        Box->ReadBannerColors(&s);
    }
    // Captures what the writer puts into a fresh stream, as hex, so "" means nothing was written.
    std::string WrittenValue()
    {
        TMemoryStream s;
        Box->WriteBannerColors(&s);
        return HexOf(s.Memory(), s.Size());
    }

    TtsGroupBox* Box = nullptr;
    TImageList* Images = nullptr;
};

// Buttons are laid out from the right, with the first item rightmost. A visible button takes 18
// pixels plus a 2-pixel gap, and a hidden one takes only the gap. In the 403-wide box the first
// starts at 382 and the second at 382 - 20 = 362, so ButtonLeft, where a next one would go, is
// 342. A hidden middle button sits at 362 with width 0, so the third lands at 360.
TEST_F(GroupBox, ButtonsStandAtTheRightEndTwoPixelsApart)
{
    struct TCase {
        const char* Name;
        std::vector<bool> Visible;
        std::vector<int> Lefts;
        int Next;
    };
    const std::vector<TCase> cases{
        {"main window", {true, true}, {382, 362}, 342},
        {"hidden one in the middle", {true, false, true}, {382, 362, 360}, 340},
        {"hidden first", {false, true}, {382, 380}, 360},
        {"none", {}, {}, 382},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clear makes every case start from an empty list in the same box.
        Box->Buttons()->Clear();
        for (bool v : c.Visible)
            AddButton(v);
        // A size message with the fixture's own size runs the layout without changing the bounds.
        Box->Perform(WM_SIZE, 0, MakeLParam(403, 65));
        EXPECT_EQ(Lefts(), c.Lefts);
        EXPECT_EQ(Box->Buttons()->ButtonLeft(), c.Next);
        for (int i = 0; i < Box->Buttons()->Count(); ++i) {
            TtsToolButton* b = Box->Buttons()->GetItem(i)->Button();
            EXPECT_EQ(b->Top(), 1);
            EXPECT_EQ(b->Height(), 20);
            // Hidden buttons keep their place in the list but get width 0, still at top 1 with
            // height 20.
            EXPECT_EQ(b->Width(), c.Visible[static_cast<size_t>(i)] ? 18 : 0);
            EXPECT_EQ(b->Parent(), Box);
        }
    }
}

TEST_F(GroupBox, AddingDeletingAndResizingMoveTheButtons)
{
    AddButton(true);
    AddButton(true);
    Box->Perform(WM_SIZE);
    // A new item goes where the next button would, 20 wide until Visible is set.
    TtsGroupButton* third = Box->Buttons()->Add();
    EXPECT_EQ(third->Button()->Left(), 342);
    EXPECT_EQ(third->Button()->Width(), 20);
    // 320 is 342 minus the new item's width of 20 and the 2-pixel gap.
    EXPECT_EQ(Box->Buttons()->ButtonLeft(), 320);

    // Deleting closes the gap at once.
    Box->Buttons()->Delete(0);
    EXPECT_EQ(Lefts(), (std::vector<int>{382, 362}));

    // Narrowing to 300 moves both buttons left by the 103 pixels lost, so 382 becomes 279.
    Box->SetWidth(300);
    EXPECT_EQ(Lefts(), (std::vector<int>{279, 259}));
}

TEST_F(GroupBox, ItemClickHandlerReceivesTheButtonControl)
{
    TtsGroupButton* item = AddButton(true);
    TObject* sender = nullptr;
    auto onClick = [&](TObject* S) { sender = S; };
    // The item's handler is fed from its button, so the sender seen is the tool button and not the
    // item.
    item->SetOnClick(TNotifyEvent::OfCallable(&onClick));
    TtsToolButton* b = item->Button();
    // A full press and release inside the button's bounds makes one click.
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    b->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
    EXPECT_EQ(sender, b);
}

// An image list set on the box reaches buttons added both before and after it.
TEST_F(GroupBox, ImagesReachEveryButtonAndGoWithTheList)
{
    TtsGroupButton* early = AddButton(true);
    Images = new TImageList(nullptr);
    Box->SetImages(Images);
    TtsGroupButton* late = AddButton(true);
    EXPECT_EQ(early->Button()->Images(), Images);
    EXPECT_EQ(late->Button()->Images(), Images);

    // nil clears only the box's own reference.
    Box->SetImages(nullptr);
    EXPECT_EQ(early->Button()->Images(), Images);
    Box->SetImages(Images);

    // Freeing the list clears the box's reference and each button's. The field is nulled so
    // TearDown does not delete it again.
    delete Images;
    Images = nullptr;
    EXPECT_EQ(Box->Images(), nullptr);
    EXPECT_EQ(early->Button()->Images(), nullptr);
    EXPECT_EQ(late->Button()->Images(), nullptr);
}

TEST_F(GroupBox, ItemsForwardToTheirButtonAndAssign)
{
    TtsGroupButton* item = AddButton(true);
    // Item setters pass through to the button; setting a hint also turns on the button's ShowHint.
    item->SetHint("打开文件.");
    item->SetEnabled(false);
    item->SetImageIndex(2);
    EXPECT_EQ(item->Button()->Hint(), "打开文件.");
    EXPECT_TRUE(item->Button()->ShowHint());
    EXPECT_FALSE(item->Button()->Enabled());
    EXPECT_EQ(item->Button()->ImageIndex(), 2);
    EXPECT_FALSE(item->Button()->ParentBiDiMode());

    // SetButtons copies each item's settings into a second box, and each copy gets its own button
    // parented to that box.
    TtsGroupBox other(nullptr);
    other.SetBounds(0, 0, 200, 65);
    other.SetButtons(Box->Buttons());
    ASSERT_EQ(other.Buttons()->Count(), 1);
    TtsGroupButton* copy = other.Buttons()->GetItem(0);
    EXPECT_EQ(copy->Hint(), "打开文件.");
    EXPECT_FALSE(copy->Enabled());
    EXPECT_EQ(copy->ImageIndex(), 2);
    EXPECT_TRUE(copy->Flat());
    EXPECT_EQ(copy->Button()->Parent(), &other);

    // Assign takes only another group button; any other persistent raises Exception.
    TBannerColors notAButton;
    EXPECT_THROW(item->Assign(&notAButton), Exception);
}

TEST_F(GroupBox, ConstructionDefaults)
{
    EXPECT_EQ(Box->BannerColors()->Colors(), (TBannerColorArray{clBtnFace, InitialSecond}));
    EXPECT_EQ(Box->GroupStyle(), gsUnderLine);
    EXPECT_EQ(Box->UnderLineStyle(), psDot);
    EXPECT_EQ(Box->UnderLineColor(), 14383140);
    EXPECT_EQ(Box->BorderColor(), clSilver);
    EXPECT_EQ(Box->BannerFrameColor(), clSilver);
    EXPECT_EQ(Box->BorderStyle(), bsSingle);
    EXPECT_EQ(Box->About(), "关于.");
    EXPECT_EQ(Box->ControlStyle(), csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption |
                                       csDoubleClicks | csReplicatable);
    EXPECT_FALSE(Box->ParentBackground());
}

// With any style, an alTop child starts at y 22, below the 22-pixel strip, and spans the full
// 403-pixel width.
TEST_F(GroupBox, ChildrenAreAlignedBelowTheStrip)
{
    for (TGroupStyle style : {gsCustom, gsUnderLine, gsBanner}) {
        Box->SetGroupStyle(style);
        auto* drop = new TtsFileDragDrop(Box);
        drop->SetParent(Box);
        drop->SetAlign(alTop);
        drop->SetHeight(41);
        EXPECT_EQ(drop->BoundsRect(), Bounds(0, 22, 403, 41)) << int(style);
        // Freed inside the loop so each style aligns one child alone.
        TComponent::Free(drop);
    }
}

// ---- painting

TEST_F(GroupBox, StripIsPaintedByStyle)
{
    // The bottom colour is chosen so that row 10 divides evenly: 210*10/21 = 100, 105*10/21 = 50
    // and 21*10/21 = 10.
    const TColor top = RGB(0, 0, 0), bottom = RGB(210, 105, 21);
    // Add replaces the whole colour list rather than appending; the reset at the top of each
    // short-value case relies on this too.
    Box->BannerColors()->Add(TBannerColorArray{top, bottom});
    Box->SetBorderColor(clRed);
    Box->SetBannerFrameColor(clBlue);
    Box->SetUnderLineColor(clLime);
    Box->SetUnderLineStyle(psSolid);

    struct TCase {
        const char* Name;
        TGroupStyle Style;
        TBorderStyle Border;
        TBannerColorArray Colors;
        // Row 21 is where the banner frame colour shows, row 22 the underline colour, and (402,
        // 64) the bottom-right border pixel.
        TColor Corner, Row10, Row21, Row22, BottomRight;  // Row* at x 200
    };
    const std::vector<TCase> cases{
        // Row 10 of the banner: 10/21 of the way, truncated.
        {"banner", gsBanner, bsSingle, {top, bottom}, clBlue, RGB(100, 50, 10), clBlue, clWhite, clWhite},
        {"banner with one colour", gsBanner, bsSingle, {top}, clBlue, clWhite, clBlue, clWhite, clWhite},
        {"underline", gsUnderLine, bsSingle, {top, bottom}, clWhite, clWhite, clWhite, clLime, clWhite},
        {"frame", gsCustom, bsSingle, {top, bottom}, clRed, clWhite, clWhite, clWhite, clRed},
        {"no frame", gsCustom, bsNone, {top, bottom}, clWhite, clWhite, clWhite, clWhite, clWhite},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Box->SetGroupStyle(c.Style);
        Box->SetBorderStyle(c.Border);
        Box->BannerColors()->Add(c.Colors);
        // Render paints the box into an image, and PixelOf reads a pixel by x, then y.
        const QImage img = Render(Box);
        EXPECT_EQ(Hex(PixelOf(img, 0, 0)), Hex(c.Corner));
        EXPECT_EQ(Hex(PixelOf(img, 200, 10)), Hex(c.Row10));
        EXPECT_EQ(Hex(PixelOf(img, 200, 21)), Hex(c.Row21));
        EXPECT_EQ(Hex(PixelOf(img, 200, 22)), Hex(c.Row22));
        EXPECT_EQ(Hex(PixelOf(img, 402, 64)), Hex(c.BottomRight));
    }
}

// Only the text can be dark, because the strip, its frame and the background are all white and the
// font is black.
TEST_F(GroupBox, CaptionIsDrawnInEveryStyle)
{
    Box->Font()->SetColor(clBlack);
    Box->BannerColors()->Add(TBannerColorArray{clWhite, clWhite});
    Box->SetBannerFrameColor(clWhite);
    Box->SetBorderStyle(bsNone);
    for (const std::string caption : {"", "Drop & go"}) {
        for (TGroupStyle style : {gsCustom, gsUnderLine, gsBanner}) {
            SCOPED_TRACE(caption + "/" + std::to_string(style));
            Box->SetCaption(caption);
            Box->SetGroupStyle(style);
            const QImage img = Render(Box);
            // dark counts pixels with red below 128 from x 5 on, and above counts those left of x
            // 5; an empty caption must leave both at 0.
            int dark = 0, above = 0;
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 120; ++x)
                    if (GetRValue(PixelOf(img, x, y)) < 128)
                        ++(x < 5 ? above : dark);
            EXPECT_EQ(dark > 0, !caption.empty());
            EXPECT_EQ(above, 0) << "text starts at x 5";
        }
    }
}

// ---- the "BannerColors" value

TEST_F(GroupBox, BannerColorsValueReadsAndWritesByteForByte)
{
    // MainValue reads to two colours and writes back the same digits.
    ReadValue(MainValue);
    EXPECT_EQ(Box->BannerColors()->Colors(), (TBannerColorArray{clBtnFace, MainBottom}));
    EXPECT_EQ(WrittenValue(), MainValue);

    Box->BannerColors()->Add(TBannerColorArray{clRed, clLime, clBlue});
    // Three colours give 40 hex digits: the two leading fields, as in MainValue, and then four
    // bytes per colour.
    EXPECT_EQ(WrittenValue(), "1000000003000000FF00000000FF00000000FF00");
    Box->BannerColors()->Clear();
    // An empty list writes no bytes at all, not even the leading fields.
    EXPECT_EQ(WrittenValue(), "");
}

// Adding or assigning the list's own colours leaves them as they were.
TEST_F(GroupBox, BannerColorsTakeTheirOwnColoursAgain)
{
    TBannerColors* colors = Box->BannerColors();
    colors->Add(TBannerColorArray{clRed, clLime});
    colors->Add(colors->Colors());
    EXPECT_EQ(colors->Colors(), (TBannerColorArray{clRed, clLime}));
    colors->Assign(colors);
    EXPECT_EQ(colors->Colors(), (TBannerColorArray{clRed, clLime}));
}

// Each case first restores the two default colours, then checks that the value leaves them
// unchanged. Values naming zero or fewer colours are read without error, and values that end early
// raise EReadError.
TEST_F(GroupBox, ShortOrEmptyValuesKeepTheColours)
{
    struct TCase {
        const char* Name;
        const char* Value;
        bool Raises;
    };
    const std::vector<TCase> cases{
        {"N is 0", "00000000", false},
        {"Count is 0", "0400000000000000", false},
        {"Count is negative", "04000000FFFFFFFF", false},
        {"no bytes at all", "", true},
        {"N cut short", "0C00", true},
        {"fewer bytes than N", "0C000000020000000F0000FF", true},
        {"fewer colours than Count", "0C000000030000000F0000FFDFEFFF00", true},
        {"N longer than the value", "FFFFFF7F020000000F0000FFDFEFFF00", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Box->BannerColors()->Add(TBannerColorArray{clBtnFace, InitialSecond});
        if (c.Raises)
            EXPECT_THROW(ReadValue(c.Value), EReadError);
        else
            EXPECT_NO_THROW(ReadValue(c.Value));
        EXPECT_EQ(Box->BannerColors()->Colors(), (TBannerColorArray{clBtnFace, InitialSecond}));
    }
    // Bytes past the colours are ignored.
    ReadValue("0C00000001000000FF000000AAAAAAAA");
    EXPECT_EQ(Box->BannerColors()->Colors(), TBannerColorArray{clRed});
}

// Loads a whole form holding a banner box with two items from text, then writes it back.
TEST(GroupBoxForm, StoredBoxLoadsAndWritesItsValueAgain)
{
    const std::string text = R"(object Form1: TForm
  ClientWidth = 403
  ClientHeight = 120
  object tsGroupBox: TtsGroupBox
    Left = 0
    Top = 0
    Width = 403
    Height = 65
    Align = alTop
    Caption = '拖放文件到此'
    GroupStyle = gsBanner
    BannerFrameColor = clSilver
    BannerColors = {
      0C000000020000000F0000FFDFEFFF00}
    Buttons = <
      item
        Hint = '关于.'
        ImageIndex = 2
        Visible = True
        Flat = True
        Enabled = True
      end
      item
        Hint = '打开文件.'
        ImageIndex = 0
        Visible = True
        Flat = True
        Enabled = True
      end>
  end
end
)";
    // What the program does before it reads its window.
    RegisterTsExtCtrls();
    RegisterTsStdCtrls();
    auto* form = new TForm(nullptr);
    ReadComponentText(form, text);
    auto* box = dynamic_cast<TtsGroupBox*>(form->FindComponent("tsGroupBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->BannerColors()->Colors(), (TBannerColorArray{clBtnFace, MainBottom}));
    ASSERT_EQ(box->Buttons()->Count(), 2);
    // The buttons are already placed when loading ends, at 382 and 362 as in the 403-wide layout
    // test.
    EXPECT_EQ(box->Buttons()->GetItem(0)->Button()->Left(), 382);
    EXPECT_EQ(box->Buttons()->GetItem(1)->Button()->Left(), 362);
    EXPECT_EQ(box->Buttons()->GetItem(1)->Hint(), "打开文件.");

    std::string written = WriteComponentText(form);
    const size_t at = written.find("BannerColors = {");
    ASSERT_NE(at, std::string::npos) << written;
    std::string value;
    // Starts after the 16 characters of "BannerColors = {" and keeps only hex digits up to '}',
    // uppercased, so the writer's line breaks and spacing do not matter.
    for (size_t i = at + 16; i < written.size() && written[i] != '}'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(written[i])))
            value += static_cast<char>(std::toupper(static_cast<unsigned char>(written[i])));
    EXPECT_EQ(value, MainValue);

    // An empty list is left out of the form altogether.
    box->BannerColors()->Clear();
    written = WriteComponentText(form);
    EXPECT_EQ(written.find("BannerColors"), std::string::npos);
    // Freeing the form also frees the box it owns.
    TComponent::Free(form);
}

}  // namespace
