#pragma once
// Helpers of the pack control tests: off-screen canvases, rendered controls, scratch files.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ScratchFolder.h"
#include "ui/Controls.h"
#include "ui/Graphics.h"

namespace controls_test {

// A bitmap at one device pixel per logical pixel, filled with Fill.
inline std::unique_ptr<TBitmap> MakeBitmap(int W, int H, TColor Fill = clWhite)
{
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetDevicePixelRatio(1);
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(W, H);
    bmp->Canvas()->Brush()->SetColor(Fill);
    bmp->Canvas()->FillRect(Rect(0, 0, W, H));
    return bmp;
}

constexpr TColor Grey(int V) { return RGB(V, V, V); }

inline TColor PixelOf(const QImage& Image, int X, int Y)
{
    const QColor c = Image.pixelColor(X, Y);
    return RGB(c.red(), c.green(), c.blue());
}

inline TColor PixelOf(TBitmap& Bmp, int X, int Y)
{
    return PixelOf(Bmp.Image(), X, Y);
}

// What the control's window shows, children included, at one device pixel per logical pixel.
inline QImage Render(TControl* C)
{
    QImage image(C->Width(), C->Height(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    image.fill(Qt::magenta);
    C->Widget()->render(&image);
    return image;
}

inline std::string Hex(TColor C)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%06X", static_cast<unsigned>(C) & 0xFFFFFFu);
    return buf;
}

// A scratch folder removed with the test.
class TScratchDir : public TScratchFolder {
public:
    TScratchDir() : TScratchFolder("hq-controls") {}
    const std::string& Path() const noexcept { return Root(); }
};

}  // namespace controls_test
