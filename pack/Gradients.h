#pragma once
// Gradient painters shared by the pack's controls.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "ui/Graphics.h"

// Which background a control paints under its content.
enum TtsGradientColorStyle : uint8_t { gcsVertical, gcsHorizontal, gcsElliptic, gcsDefault };

// Each paints Rect in 256 bands (156 ellipses for the elliptic one) from StartColor to StopColor,
// off screen first and then in one copy, so a window never shows half a gradient. Only the red,
// green and blue bytes of the colours count: system colours are not resolved here.
void DrawVerticalGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect);
void DrawHorizontalGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect);
void DrawEllipticGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect);

// One-pixel lines straight onto Canvas, through every colour in turn: left to right when
// Horizontal, else top to bottom. System colours are resolved. Fewer than two colours draw
// nothing; the pen is left as it was found.
void DrawMultiGradient(TCanvas* Canvas, const TRect& Rect, bool Horizontal, std::span<const TColor> Colors);
inline void DrawMultiGradient(TCanvas* Canvas, const TRect& Rect, bool Horizontal,
                              std::initializer_list<TColor> Colors)
{
    DrawMultiGradient(Canvas, Rect, Horizontal, std::span<const TColor>(Colors.begin(), Colors.size()));
}

// X rounded to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double X) noexcept;
