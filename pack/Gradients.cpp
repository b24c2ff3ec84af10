/*
 * Paints colour gradients onto a canvas. The three two-colour painters split both colours into
 * channels and fill a scratch bitmap, band by band or ellipse by ellipse. They then copy it to the
 * target in one BitBlt. DrawMultiGradient instead draws one-pixel lines straight onto the canvas,
 * one segment per neighbouring pair of colours, and restores the pen when it is done.
 * RoundHalfEven sizes those segments.
 */
#include "pack/Gradients.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QPaintDevice>
#include <QPainter>

namespace {

struct TChannels {
    int R, G, B;
};

TChannels Split(TColor C) noexcept
{
    // Only the low three bytes of the colour are read, so a system colour is split as its raw
    // bytes, not resolved.
    return {GetRValue(C), GetGValue(C), GetBValue(C)};
}

// Start + MulDiv(Step, Delta, Steps) per channel, kept to the low byte.
TColor Blend(TChannels Start, TChannels Delta, int Step, int Steps) noexcept
{
    return RGB(Start.R + MulDiv(Step, Delta.R, Steps), Start.G + MulDiv(Step, Delta.G, Steps),
               Start.B + MulDiv(Step, Delta.B, Steps));
}

// The scratch picture of a gradient, as fine as the target so high-density screens stay smooth.
std::unique_ptr<TBitmap> MakeScratch(TCanvas* Target, int W, int H)
{
    // The bitmap keeps the logical size W by H and takes the device pixel ratio of the target's
    // painter, or 1 when there is no painter or device.
    auto bmp = std::make_unique<TBitmap>();
    double ratio = 1;
    if (QPainter* p = Target->Painter(); p && p->device())
        ratio = p->device()->devicePixelRatioF();
    bmp->SetDevicePixelRatio(ratio);
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(W, H);
    return bmp;
}

void Present(TCanvas* Target, const TRect& Rect, TBitmap* Scratch)
{
    // Copies the whole scratch picture to Rect's top-left corner. The scratch is exactly Rect's
    // size, so nothing outside Rect is touched.
    BitBlt(Target->Handle(), Rect.Left, Rect.Top, Scratch->Width(), Scratch->Height(),
           Scratch->Canvas()->Handle(), 0, 0, SRCCOPY);
}

template <bool Vertical>
void DrawBandGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect)
{
    const int W = Rect.Right - Rect.Left;
    const int H = Rect.Bottom - Rect.Top;
    if (!Canvas || W <= 0 || H <= 0)
        return;
    const TChannels s = Split(StartColor);
    const TChannels e = Split(StopColor);
    const TChannels d{e.R - s.R, e.G - s.G, e.B - s.B};
    auto bmp = MakeScratch(Canvas, W, H);
    TCanvas* c = bmp->Canvas();
    c->Brush()->SetStyle(bsSolid);
    const int extent = Vertical ? H : W;
    for (int i = 0; i <= 255; ++i) {
        // Band i covers MulDiv(i, extent, 256) up to MulDiv(i + 1, extent, 256), so the bands tile
        // the extent without gaps. For extent 100, band 0 runs 0 to 0 and is skipped, and band 1
        // runs 0 to 1. Below 256 pixels some shades drop out, and each pixel row still gets
        // exactly one band.
        const int from = MulDiv(i, extent, 256);
        const int to = MulDiv(i + 1, extent, 256);
        if (from >= to)
            continue;
        // Dividing by 255 rather than 256 makes band 255 land exactly on StopColor.
        c->Brush()->SetColor(Blend(s, d, i, 255));
        c->FillRect(Vertical ? TRect{0, from, W, to} : TRect{from, 0, to, H});
    }
    Present(Canvas, Rect, bmp.get());
}

}  // namespace

int RoundHalfEven(double X) noexcept
{
    // For example, 2.5 gives 2, 3.5 gives 4 and 2.6 gives 3.
    return static_cast<int>(std::nearbyint(X));  // the default rounding mode is to nearest, ties to even
}

void DrawVerticalGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect)
{
    DrawBandGradient<true>(Canvas, StartColor, StopColor, Rect);
}

void DrawHorizontalGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect)
{
    DrawBandGradient<false>(Canvas, StartColor, StopColor, Rect);
}

void DrawEllipticGradient(TCanvas* Canvas, TColor StartColor, TColor StopColor, const TRect& Rect)
{
    const int W = Rect.Right - Rect.Left;
    const int H = Rect.Bottom - Rect.Top;
    if (!Canvas || W <= 0 || H <= 0)
        return;
    const TChannels s = Split(StartColor);
    const TChannels e = Split(StopColor);
    const TChannels d{e.R - s.R, e.G - s.G, e.B - s.B};
    auto bmp = MakeScratch(Canvas, W, H);
    TCanvas* c = bmp->Canvas();
    c->Pen()->SetStyle(psClear);
    c->Pen()->SetMode(pmCopy);
    c->Brush()->SetStyle(bsSolid);
    // The first ellipse reaches a quarter of the size beyond each side, so the outermost colour
    // fills the corners. The loop shrinks each edge by dx and dy before it draws.
    double x1 = -W / 4.0, x2 = W + W / 4.0 + 4;
    double y1 = -H / 4.0, y2 = H + H / 4.0 + 4;
    // After 155 steps each edge has moved three quarters of the size. For W = 100, dx is 75/155,
    // about 0.48, and the last ellipse spans x 50 to 54, a small spot at the centre in StopColor.
    const double dx = (W / 4.0 + W / 2.0) / 155;
    const double dy = (H / 4.0 + H / 2.0) / 155;
    for (int i = 0; i <= 155; ++i) {
        x1 += dx;
        x2 -= dx;
        y1 += dy;
        y2 -= dy;
        // Each smaller ellipse is painted over the larger one before it. The clear pen leaves no
        // outline between rings, and the colour runs from StartColor at the rim to StopColor in
        // the centre.
        c->Brush()->SetColor(Blend(s, d, i, 155));
        c->Ellipse(static_cast<int>(std::trunc(x1)), static_cast<int>(std::trunc(y1)),
                   static_cast<int>(std::trunc(x2)), static_cast<int>(std::trunc(y2)));
    }
    Present(Canvas, Rect, bmp.get());
}

void DrawMultiGradient(TCanvas* Canvas, const TRect& Rect, bool Horizontal, std::span<const TColor> Colors)
{
    const size_t n = Colors.size();
    if (!Canvas || n < 2)
        return;
    // Only the extent along the gradient matters. Each line spans the full other side of Rect.
    const int extent = Horizontal ? Rect.Right - Rect.Left : Rect.Bottom - Rect.Top;
    std::vector<TChannels> table;
    table.reserve(n);
    for (TColor c : Colors)
        table.push_back(Split(ColorToRGB(c)));

    TPen* pen = Canvas->Pen();
    const int oldWidth = pen->Width();
    const TPenStyle oldStyle = pen->Style();
    const TColor oldColor = pen->Color();
    pen->SetWidth(1);
    pen->SetStyle(psSolid);

    // For extent 22 and three colours, step is 11. For extent 5 and three colours, 2.5 rounds to
    // 2.
    const int step = RoundHalfEven(static_cast<double>(extent) / static_cast<double>(n - 1));
    const int segments = static_cast<int>(n - 1);
    for (int s = 0; s < segments; ++s) {
        const TChannels a = table[static_cast<size_t>(s)];
        const TChannels b = table[static_cast<size_t>(s) + 1];
        const int last = s == segments - 1 ? extent - s * step - 1 : step;
        for (int r = 0; r <= last; ++r) {
            // In integers: a fraction r / Last in floating point lands just below whole steps.
            const auto mix = [r, last](int from, int to) { return last == 0 ? from : from + (to - from) * r / last; };
            const int red = mix(a.R, b.R);
            const int green = mix(a.G, b.G);
            const int blue = mix(a.B, b.B);
            // Builds the colour as red in the low byte, then green, then blue. Because mix reaches
            // exactly to at r == last, a segment's final line matches the next segment's first
            // line.
            pen->SetColor(red + green * 256 + blue * 65536);
            const int p = s * step + r;
            if (Horizontal) {
                Canvas->MoveTo(Rect.Left + p, Rect.Top);
                Canvas->LineTo(Rect.Left + p, Rect.Bottom);
            } else {
                Canvas->MoveTo(Rect.Left, Rect.Top + p);
                Canvas->LineTo(Rect.Right, Rect.Top + p);
            }
        }
    }

    pen->SetWidth(oldWidth);
    pen->SetStyle(oldStyle);
    pen->SetColor(oldColor);
}
