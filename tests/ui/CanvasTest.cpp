// The canvas, checked by pixels on off-screen bitmaps; colour helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "ui/Graphics.h"
#include "ui/ImgList.h"
#include "ui/UiQt.h"

namespace {

// A white 40 x 30 bitmap at one device pixel per pixel.
struct Fixture {
    // At ratio 1 each logical pixel is one image pixel, so Px coordinates match the bitmap's.
    Fixture()
    {
        Bmp.SetDevicePixelRatio(1);
        Bmp.SetSize(40, 30);
    }
    TColor Px(int X, int Y) { return Bmp.Canvas()->Pixels(X, Y); }
    TBitmap Bmp;
};

TEST(CanvasTest, FillFrameAndLinesCoverExactlyTheirPixels)
{
    Fixture f;
    TCanvas* c = f.Bmp.Canvas();
    c->Brush()->SetColor(clRed);
    // Rect(2, 2, 6, 5) covers x 2..5 and y 2..4, and the checks probe both sides of each edge.
    c->FillRect(Rect(2, 2, 6, 5));
    EXPECT_EQ(f.Px(2, 2), clRed);
    EXPECT_EQ(f.Px(5, 4), clRed);
    EXPECT_EQ(f.Px(6, 4), clWhite);  // right and bottom are exclusive
    EXPECT_EQ(f.Px(5, 5), clWhite);

    c->Brush()->SetColor(clBlue);
    // FrameRect draws a one-pixel border in the brush colour rather than the pen's, so (19, 15) is
    // its last pixel inside the exclusive right and bottom edges.
    c->FrameRect(Rect(10, 10, 20, 16));
    EXPECT_EQ(f.Px(10, 10), clBlue);
    EXPECT_EQ(f.Px(19, 15), clBlue);
    EXPECT_EQ(f.Px(15, 13), clWhite);  // inside untouched
    EXPECT_EQ(f.Px(20, 15), clWhite);

    c->Pen()->SetColor(clGreen);
    c->MoveTo(0, 25);
    c->LineTo(10, 25);
    EXPECT_EQ(f.Px(0, 25), clGreen);
    EXPECT_EQ(f.Px(9, 25), clGreen);
    EXPECT_EQ(f.Px(10, 25), clWhite);  // the end point is left out
    EXPECT_EQ(c->PenPos(), Point(10, 25));
    // Going up from (10, 25) to (10, 20) now paints the start point that the previous line left
    // out, and again leaves out the end point (10, 20).
    c->LineTo(10, 20);  // upwards
    EXPECT_EQ(f.Px(10, 25), clGreen);
    EXPECT_EQ(f.Px(10, 21), clGreen);
    EXPECT_EQ(f.Px(10, 20), clWhite);

    c->Pen()->SetStyle(psClear);
    c->MoveTo(0, 28);
    c->LineTo(10, 28);
    EXPECT_EQ(f.Px(3, 28), clWhite);
    // A clear brush fills nothing.
    c->Brush()->SetStyle(bsClear);
    c->FillRect(Rect(30, 0, 40, 10));
    EXPECT_EQ(f.Px(35, 5), clWhite);
}

TEST(CanvasTest, EllipseFillsTheMiddleNotTheCornersAndBlockCopyMovesPixels)
{
    Fixture f;
    TCanvas* c = f.Bmp.Canvas();
    c->Pen()->SetStyle(psClear);
    c->Brush()->SetColor(0x00FFEEDD);
    // With a clear pen only the fill shows, and the corners of the bounding square lie outside the
    // ellipse.
    c->Ellipse(0, 0, 20, 20);
    EXPECT_EQ(f.Px(10, 10), 0x00FFEEDD);
    EXPECT_EQ(f.Px(0, 0), clWhite);
    EXPECT_EQ(f.Px(19, 19), clWhite);

    TBitmap dst;
    dst.SetDevicePixelRatio(1);
    dst.SetSize(40, 30);
    // Copies the 20 x 20 square at (0, 0) to (20, 5) in dst, so the ellipse's centre (10, 10)
    // lands at (30, 15), while dst's (10, 15) is never written.
    EXPECT_TRUE(BitBlt(dst.Canvas()->Handle(), 20, 5, 20, 20, c->Handle(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Canvas()->Pixels(30, 15), 0x00FFEEDD);
    EXPECT_EQ(dst.Canvas()->Pixels(10, 15), clWhite);
}

TEST(CanvasTest, TextIsDrawnTransparentlyOrOverTheBrushAndMeasured)
{
    Fixture f;
    TCanvas* c = f.Bmp.Canvas();
    c->Font()->SetColor(clBlack);
    c->Brush()->SetColor(clYellow);  // a solid brush selects the opaque background mode
    EXPECT_EQ(c->BkMode(), OPAQUE);
    // The height of one line in the current font, bounded loosely rather than fixed.
    const int h = c->TextHeight("0");
    EXPECT_GT(h, 8);
    EXPECT_LT(h, 30);
    c->TextOut(1, 1, "W");
    EXPECT_EQ(f.Px(1, 1), clYellow);  // the cell's top-left corner is background
    // In opaque mode the whole text cell is filled with the brush colour, so its corner is yellow.
    // In transparent mode the white bitmap shows through there instead.
    SetBkMode(c->Handle(), TRANSPARENT);
    c->TextOut(20, 1, "W");
    EXPECT_EQ(f.Px(20, 1), clWhite);
    // Some ink lands inside the cell in both cases.
    auto inked = [&](int x0) {
        // Scans a cell h rows tall and one "W" wide, starting at (x0, 1), for any black pixel.
        for (int y = 1; y < 1 + h; ++y)
            for (int x = x0; x < x0 + c->TextWidth("W"); ++x)
                if (f.Px(x, y) == clBlack)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(1));
    EXPECT_TRUE(inked(20));
}

TEST(CanvasTest, DrawTextBreaksWordsCentresAndClips)
{
    Fixture f;
    TCanvas* c = f.Bmp.Canvas();
    const int lineH = c->TextHeight("0");
    TRect r = Rect(0, 0, 1000, 0);
    // DT_CALCRECT measures into r, so oneLine is the width of "aa bb" set on a single line.
    DrawText(c->Handle(), "aa bb", r, DT_CALCRECT);
    EXPECT_EQ(r.Height(), lineH);
    const int oneLine = r.Width();
    // Too narrow for both words: two lines.
    r = Rect(0, 0, oneLine - 1, 0);
    // The return value is the text's height, here two lines.
    EXPECT_EQ(DrawText(c->Handle(), "aa bb", r, DT_CALCRECT | DT_WORDBREAK), 2 * lineH);
    // A single word wider than the box stays one line (cut with an ellipsis when asked).
    r = Rect(0, 0, 10, 0);
    EXPECT_EQ(DrawText(c->Handle(), "/home/user/very/long/path", r, DT_CALCRECT | DT_WORDBREAK | DT_WORD_ELLIPSIS), lineH);
    // Prefix: "&&" is one ampersand, and a lone "&" disappears.
    TRect a = Rect(0, 0, 1000, 0), b = Rect(0, 0, 1000, 0);
    DrawText(c->Handle(), "x&&y", a, DT_CALCRECT);
    DrawText(c->Handle(), "x&y", b, DT_CALCRECT | DT_NOPREFIX);
    // Both widths come from measuring "x&&y" with prefix handling and "x&y" without it, so equal
    // widths show that "&&" yields one ampersand.
    EXPECT_EQ(a.Width(), b.Width());
    // Clipped to the rectangle: nothing outside it changes.
    c->Font()->SetColor(clBlack);
    SetBkMode(c->Handle(), TRANSPARENT);
    // The box ends at x 12, exclusive, and eight W's are wider than that, so column 13 must stay
    // white in all 30 rows.
    TRect box = Rect(5, 5, 12, 5 + lineH);
    DrawText(c->Handle(), "WWWWWWWW", box, DT_SINGLELINE);
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(f.Px(13, y), clWhite) << y;
}

TEST(CanvasTest, DrawTextSplitsAtLineEndsCutsAtTheBottomAndUnderlinesTheAccelerator)
{
    Fixture f;
    TCanvas* c = f.Bmp.Canvas();
    const int lineH = c->TextHeight("0");
    // CR LF, LF and CR each end a line, unless the text is one line.
    TRect r = Rect(0, 0, 1000, 0);
    // Four lines result, so CR LF counts as one break rather than two.
    EXPECT_EQ(DrawText(c->Handle(), "a\r\nb\nc\rd", r, DT_CALCRECT), 4 * lineH);
    EXPECT_EQ(DrawText(c->Handle(), "a\r\nb\nc\rd", r, DT_CALCRECT | DT_SINGLELINE), lineH);
    // Lines below the rectangle are dropped.
    r = Rect(0, 0, 1000, 2 * lineH + 1);
    // The box is two lines plus one pixel tall, so only two whole lines fit and the returned
    // height counts those two.
    EXPECT_EQ(DrawText(c->Handle(), "a\nb\nc\nd", r, DT_CALCRECT | DT_END_ELLIPSIS), 2 * lineH);
    // A "&" before a character underlines it; a last "&" shows nothing.
    auto drawn = [&](const char* Text) {
        // Each call draws on a fresh white fixture and returns a copy of its image, so two results
        // are equal only when the texts drew the same pixels.
        Fixture g;
        g.Bmp.Canvas()->Font()->SetColor(clBlack);
        SetBkMode(g.Bmp.Canvas()->Handle(), TRANSPARENT);
        TRect box = Rect(2, 2, 38, 28);
        DrawText(g.Bmp.Canvas()->Handle(), Text, box, DT_SINGLELINE);
        return g.Bmp.Image().copy();
    };
    // A trailing "&" adds nothing, while a leading one underlines the W and so changes pixels.
    EXPECT_EQ(drawn("W&"), drawn("W"));
    EXPECT_NE(drawn("&W"), drawn("W"));
}

TEST(CanvasTest, OffScreenBitmapsFollowTheDevicePixelRatio)
{
    TBitmap b;
    b.SetDevicePixelRatio(2);
    b.SetSize(10, 5);
    // At ratio 2 the image is 20 device pixels wide while Width stays 10 logical pixels.
    EXPECT_EQ(b.Image().width(), 20);
    EXPECT_EQ(b.Width(), 10);
    b.Canvas()->Brush()->SetColor(clRed);
    b.Canvas()->FillRect(Rect(0, 0, 1, 1));
    const QImage& img = b.Image();
    // The mask drops the alpha byte before the RGB value is compared.
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFF, 0xFF0000u);  // one logical pixel is 2 x 2
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(ColorTest, MulDivRoundsHalvesAwayFromZero)
{
    struct Case {
        int A, B, C, R;
    };
    // Each row gives A, B, C and the expected MulDiv(A, B, C). For example, 7*41/256 = 1.12 rounds
    // to 1 and 3*41/256 = 0.48 rounds to 0, while 3/2 = 1.5 goes to 2 and -1.5 to -2. A zero
    // divisor and a result too large for an int (2147483647*2) both give -1.
    const Case cases[] = {
        {0, 41, 256, 0}, {3, 41, 256, 0}, {7, 41, 256, 1}, {1, 3, 2, 2}, {-1, 3, 2, -2},
        {5, 1, 2, 3}, {-5, 1, 2, -3}, {255, -255, 255, -255}, {1, 1, 0, -1}, {2147483647, 2, 1, -1},
        {100, 34, 255, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.R) << c.A << "*" << c.B << "/" << c.C;
}

TEST(ColorTest, SystemColoursComeFromThePalette)
{
    const QPalette pal = QApplication::palette();
    // System colours are resolved through the Active group of the application palette.
    EXPECT_EQ(ColorToRGB(clBtnFace), FromQColor(pal.color(QPalette::Active, QPalette::Button)));
    EXPECT_EQ(ColorToRGB(clWindowText), FromQColor(pal.color(QPalette::Active, QPalette::Text)));
    EXPECT_EQ(ColorToRGB(clHighlightText), FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText)));
    EXPECT_EQ(ColorToRGB(clSilver), 0x00C0C0C0);
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x12345678)), 0x00345678);  // plain colours lose the top byte
    // clBtnFace's stored value has top byte 0xFF and low byte 0x0F, unlike a plain colour.
    EXPECT_EQ(static_cast<uint32_t>(clBtnFace), 0xFF00000Fu);
    TColor c;
    // The name lookup ignores case, so "clsilver" finds clSilver.
    ASSERT_TRUE(IdentToColor("clsilver", c));
    EXPECT_EQ(c, clSilver);
    EXPECT_FALSE(IdentToColor("clNoSuch", c));
}

TEST(ImageListTest, DrawsByIndexAndIgnoresBadIndexes)
{
    TImageList list(nullptr);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    QImage clear(32, 32, QImage::Format_ARGB32);  // twice the resolution, fully transparent
    clear.fill(Qt::transparent);
    EXPECT_EQ(list.Add(red), 0);
    EXPECT_EQ(list.Add(clear), 1);
    EXPECT_EQ(list.Count(), 2);
    // The 32 x 32 image added next to a 16 x 16 one is kept at device pixel ratio 2.
    EXPECT_DOUBLE_EQ(list.Image(1).devicePixelRatio(), 2.0);
    Fixture f;
    list.Draw(f.Bmp.Canvas(), 2, 2, 0);
    list.Draw(f.Bmp.Canvas(), 20, 2, 1);
    // Indexes 7 and -1 are out of range and must draw nothing, which the white checks at (18, 18)
    // and (25, 8) would catch.
    list.Draw(f.Bmp.Canvas(), 20, 2, 7);
    list.Draw(f.Bmp.Canvas(), 20, 2, -1);
    EXPECT_EQ(f.Px(2, 2), clRed);
    // The red image covers 16 logical pixels from (2, 2), so (17, 17) is its last pixel and (18,
    // 18) lies past it.
    EXPECT_EQ(f.Px(17, 17), clRed);
    EXPECT_EQ(f.Px(18, 18), clWhite);
    EXPECT_EQ(f.Px(25, 8), clWhite);  // alpha respected
}

TEST(IconTest, SharedHandleLivesWhileHeld)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    HICON h = CreateIconFromImage(img);
    // HICON converts to a shared pointer to TIconImage, so the weak_ptr shows when the last holder
    // has let go.
    std::weak_ptr<TIconImage> watch = h;
    {
        TIcon a, b;
        a.SetHandle(h);
        b.SetHandle(h);
        // With the local handle dropped, a and b still hold the image. Clearing a leaves only b,
        // so the image lives until b is destroyed at the end of the block.
        h.reset();
        EXPECT_EQ(a.Width(), 32);
        a.SetHandle(nullptr);
        EXPECT_TRUE(a.Empty());
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    // An empty image gives no icon handle.
    EXPECT_FALSE(CreateIconFromImage(QImage()));
}

}  // namespace
