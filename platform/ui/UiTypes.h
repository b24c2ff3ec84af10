#pragma once
// Small value types of the user-interface layer: points, rectangles, sets of flags.

#include <cstdint>

struct TPoint {
    int X = 0;
    int Y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// Right and Bottom are exclusive, as in the class library.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr int Width() const noexcept { return Right - Left; }
    constexpr int Height() const noexcept { return Bottom - Top; }
    constexpr bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(int X, int Y) noexcept { return {X, Y}; }
constexpr TRect Rect(int Left, int Top, int Right, int Bottom) noexcept { return {Left, Top, Right, Bottom}; }
constexpr TRect Bounds(int Left, int Top, int Width, int Height) noexcept
{
    return {Left, Top, Left + Width, Top + Height};
}
constexpr void InflateRect(TRect& R, int dx, int dy) noexcept
{
    R.Left -= dx; R.Top -= dy; R.Right += dx; R.Bottom += dy;
}
constexpr void OffsetRect(TRect& R, int dx, int dy) noexcept
{
    R.Left += dx; R.Top += dy; R.Right += dx; R.Bottom += dy;
}
constexpr bool PtInRect(const TRect& R, TPoint P) noexcept
{
    return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Sets are bit masks: test with `Shift & ssShift`.
using TShiftState = uint32_t;
enum : TShiftState {
    ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2,
    ssLeft = 1u << 3, ssRight = 1u << 4, ssMiddle = 1u << 5, ssDouble = 1u << 6,
};
