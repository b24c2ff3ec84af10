// Pixel checks of the gradient painters on an off-screen canvas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

#include "ControlsTestUtil.h"
#include "pack/Gradients.h"

using namespace controls_test;

namespace {

// ---- the two band painters: black to white, so band i paints grey i

struct TBandCase {
    int Extent;
    int Pos;
    int Band;
};

class BandGradient : public testing::TestWithParam<bool> {};

TEST_P(BandGradient, EachLineTakesTheLastBandThatStartsOnIt)
{
    const bool vertical = GetParam();
    // Rounded bands: on 41 lines bands 0-2 and 253-255 fill nothing, and line 20 is band 127
    // because MulDiv(128, 41, 256) = 20.5 rounds away from zero; on 2 lines the same rounding
    // puts bands 63 and 191 last.
    const std::vector<TBandCase> cases{
        {41, 0, 3}, {41, 20, 127}, {41, 40, 252}, {2, 0, 63}, {2, 1, 191}, {256, 0, 0}, {256, 100, 100},
        {256, 255, 255}, {512, 1, 0}, {512, 2, 1},
    };
    constexpr int Across = 7, Ox = 2, Oy = 3;
    for (const TBandCase& c : cases) {
        SCOPED_TRACE("extent " + std::to_string(c.Extent) + ", line " + std::to_string(c.Pos));
        const int w = vertical ? Across : c.Extent, h = vertical ? c.Extent : Across;
        auto bmp = MakeBitmap(w + 2 * Ox, h + 2 * Oy, clRed);
        const TRect r = Bounds(Ox, Oy, w, h);
        if (vertical)
            DrawVerticalGradient(bmp->Canvas(), clBlack, clWhite, r);
        else
            DrawHorizontalGradient(bmp->Canvas(), clBlack, clWhite, r);
        for (int k : {0, Across - 1}) {
            const int x = Ox + (vertical ? k : c.Pos), y = Oy + (vertical ? c.Pos : k);
            EXPECT_EQ(Hex(PixelOf(*bmp, x, y)), Hex(Grey(c.Band)));
        }
        // Nothing outside the rectangle.
        EXPECT_EQ(Hex(PixelOf(*bmp, Ox - 1, Oy - 1)), Hex(clRed));
        EXPECT_EQ(Hex(PixelOf(*bmp, Ox + w, Oy + h)), Hex(clRed));
    }
}

INSTANTIATE_TEST_SUITE_P(Painters, BandGradient, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Vertical" : "Horizontal"; });

TEST(Painters, BandGradientUsesTheColourBytesAsTheyStand)
{
    // A system colour is not resolved: $FF00000F is red 15 here.
    auto bmp = MakeBitmap(5, 10);
    DrawVerticalGradient(bmp->Canvas(), clBtnFace, clBtnFace, Rect(0, 0, 5, 10));
    EXPECT_EQ(Hex(PixelOf(*bmp, 2, 5)), Hex(RGB(15, 0, 0)));
}

TEST(Painters, BandGradientRoundsEachChannelStep)
{
    // $00FFEEDD -> $00F9F9F9 on 41 rows: row 0 is band 3, which rounds every step to 0.
    auto bmp = MakeBitmap(403, 41);
    DrawVerticalGradient(bmp->Canvas(), 16772829, 16382457, Rect(0, 0, 403, 41));
    EXPECT_EQ(Hex(PixelOf(*bmp, 200, 0)), Hex(RGB(221 + 0, 238 + 0, 255 - 0)));
    // Row 40 is band 252: red 221 + MulDiv(252, 28, 255) = 249, green 238 + 11, blue 255 - 6.
    EXPECT_EQ(Hex(PixelOf(*bmp, 200, 40)), Hex(RGB(249, 249, 249)));
}

TEST(Painters, EllipticGradientRunsFromTheCornersToTheCentre)
{
    auto bmp = MakeBitmap(403, 41);
    DrawEllipticGradient(bmp->Canvas(), 16772829, 16382457, Rect(0, 0, 403, 41));
    const TColor start = RGB(221, 238, 255), stop = RGB(249, 249, 249);
    EXPECT_EQ(Hex(PixelOf(*bmp, 203, 22)), Hex(stop));
    // The largest ellipses reach past the corners; those just inside them have moved a step or
    // two from the start colour (more at the bottom: the ellipses are centred 2 pixels low).
    for (auto [x, y, steps] : {std::tuple{0, 0, 1}, {402, 0, 1}, {0, 40, 4}, {402, 40, 4}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const TColor c = PixelOf(*bmp, x, y);
        EXPECT_GE(GetRValue(c), GetRValue(start));
        EXPECT_LE(GetRValue(c), GetRValue(start) + steps);
        EXPECT_LE(std::abs(GetGValue(c) - GetGValue(start)), steps);
        EXPECT_LE(std::abs(GetBValue(c) - GetBValue(start)), steps);
    }
    // Outward from the centre the colour only moves towards the start colour.
    int lastRed = 255;
    for (int x = 203; x >= 0; x -= 10) {
        const int red = GetRValue(PixelOf(*bmp, x, 22));
        EXPECT_LE(red, lastRed) << "at x " << x;
        lastRed = red;
    }
}

TEST(Painters, EllipticGradientLeavesUncoveredCornersOfASmallArea)
{
    // On a small area the ellipses miss the corners, which keep the scratch picture's white.
    auto bmp = MakeBitmap(20, 10, clRed);
    DrawEllipticGradient(bmp->Canvas(), clBlack, clBlack, Rect(0, 0, 20, 10));
    EXPECT_EQ(Hex(PixelOf(*bmp, 0, 0)), Hex(clWhite));
    EXPECT_EQ(Hex(PixelOf(*bmp, 11, 6)), Hex(clBlack));
}

// ---- the multi-colour banner gradient

struct TMultiCase {
    const char* Name;
    int Extent;
    std::vector<TColor> Colors;
    std::vector<std::pair<int, TColor>> Lines;  // line number and its colour
};

constexpr TColor A = RGB(0, 0, 0), B = RGB(210, 105, 21), C = RGB(100, 200, 0);

std::vector<TColor> Greys(int N, int StepBy)
{
    std::vector<TColor> v;
    for (int i = 0; i < N; ++i)
        v.push_back(Grey(i * StepBy));
    return v;
}

const std::vector<TMultiCase>& MultiCases()
{
    static const std::vector<TMultiCase> cases{
        // Step 22, one segment with Last 21: row r is c0 + (c1 - c0) * r / 21, truncated.
        {"two colours", 22, {A, B}, {{0, A}, {1, RGB(10, 5, 1)}, {7, RGB(70, 35, 7)}, {21, B}}},
        {"truncated fractions", 22, {A, Grey(100)}, {{1, Grey(4)}, {20, Grey(95)}, {21, Grey(100)}}},
        // 110 * 3 / 11 is 30 exactly; 110 * (3 / 11.0) falls just short of it.
        {"whole steps stay whole", 22, {A, Grey(110), Grey(20)}, {{3, Grey(30)}, {11, Grey(110)}, {20, Grey(29)}}},
        // Step 11: rows 0-11 over r / 11, rows 11-21 over r / 10.
        {"three colours", 22, {A, B, C},
         {{0, A}, {5, RGB(95, 47, 9)}, {11, B}, {16, RGB(155, 152, 11)}, {21, C}}},
        // 2.5 rounds to 2: the middle colour sits on line 2.
        {"step 2.5 is 2", 5, {A, B, C}, {{1, RGB(105, 52, 10)}, {2, B}, {3, RGB(155, 152, 11)}, {4, C}}},
        // 3.5 rounds to 4.
        {"step 3.5 is 4", 7, {A, B, C}, {{2, RGB(105, 52, 10)}, {4, B}, {5, RGB(155, 152, 11)}, {6, C}}},
        // Step 3; the final segment is the single line 21 in its start colour.
        {"nine colours", 22, Greys(9, 10), {{0, Grey(0)}, {3, Grey(10)}, {20, Grey(66)}, {21, Grey(70)}}},
        // Step 0: the final segment spreads the last two colours over every line.
        {"forty-six colours", 22, Greys(46, 5), {{0, Grey(220)}, {10, Grey(222)}, {21, Grey(225)}}},
        {"system colours resolved", 22, {clBtnFace, clBtnFace}, {{0, ColorToRGB(clBtnFace)}, {21, ColorToRGB(clBtnFace)}}},
    };
    return cases;
}

class MultiGradient : public testing::TestWithParam<bool> {};

TEST_P(MultiGradient, LinesFollowTheSegments)
{
    const bool horizontal = GetParam();
    constexpr int Across = 6, Off = 3;
    for (const TMultiCase& c : MultiCases()) {
        SCOPED_TRACE(c.Name);
        const int w = horizontal ? c.Extent : Across, h = horizontal ? Across : c.Extent;
        auto bmp = MakeBitmap(w + Off, h + Off, clRed);
        DrawMultiGradient(bmp->Canvas(), Bounds(Off, Off, w, h), horizontal, c.Colors);
        for (auto [line, color] : c.Lines) {
            for (int k : {0, Across - 1}) {
                const int x = Off + (horizontal ? line : k), y = Off + (horizontal ? k : line);
                EXPECT_EQ(Hex(PixelOf(*bmp, x, y)), Hex(color)) << "line " << line << ", across " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Painters, MultiGradient, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LeftToRight" : "TopToBottom"; });

TEST(Painters, MultiGradientLeavesThePenAndNeedsTwoColours)
{
    for (const std::vector<TColor>& colors : {std::vector<TColor>{}, std::vector<TColor>{A}, std::vector<TColor>{A, B}}) {
        SCOPED_TRACE(std::to_string(colors.size()) + " colours");
        auto bmp = MakeBitmap(10, 22);
        TPen* pen = bmp->Canvas()->Pen();
        pen->SetWidth(3);
        pen->SetStyle(psDash);
        pen->SetColor(clRed);
        DrawMultiGradient(bmp->Canvas(), Rect(0, 0, 10, 22), false, colors);
        EXPECT_EQ(pen->Width(), 3);
        EXPECT_EQ(pen->Style(), psDash);
        EXPECT_EQ(pen->Color(), clRed);
        EXPECT_EQ(Hex(PixelOf(*bmp, 5, 0)), Hex(colors.size() < 2 ? clWhite : A));
    }
}

TEST(Painters, RoundHalfEven)
{
    const std::vector<std::pair<double, int>> cases{
        {2.5, 2}, {3.5, 4}, {0.5, 0}, {1.5, 2}, {2.75, 3}, {22, 22}, {22.0 / 45, 0}, {-2.5, -2},
    };
    for (auto [x, want] : cases)
        EXPECT_EQ(RoundHalfEven(x), want) << x;
}

}  // namespace
