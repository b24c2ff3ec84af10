/*
 * Keeps an ordered list of same-sized pictures, each converted to premultiplied ARGB and scaled to
 * Width x Height logical pixels, with a device pixel ratio kept for extra detail. Add is the one
 * place that shapes pictures, and both AddData and ReadImages go through it. Changing Width or
 * Height drops every picture. Streaming writes each picture as PNG at its full pixel size, and
 * reading works the ratio out again from that size.
 */
#include "ui/ImgList.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cstring>

#include "rtl/Classes.h"
#include "ui/Filer.h"
#include "ui/UiQt.h"

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}
TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::SetWidth(int V)
{
    // Stored pictures were scaled for the old size, so a change discards them all; setting the
    // same value keeps them.
    if (V != FWidth) {
        FWidth = V;
        Clear();
    }
}

void TCustomImageList::SetHeight(int V)
{
    if (V != FHeight) {
        FHeight = V;
        Clear();
    }
}

int TCustomImageList::Add(const QImage& Image)
{
    if (Image.isNull())
        return -1;
    QImage img = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Keep extra resolution for high-density screens: the ratio follows from the pixel size.
    double ratio = std::max(1.0, std::min(img.width() / double(FWidth), img.height() / double(FHeight)));
    // Example with a 16x16 list: a 32x32 picture gives ratio 2 and stays 32x32; a 48x32 picture
    // gives min(3, 2) = 2 and is squeezed to 32x32; an 8x8 picture gives 0.5, raised to 1, and is
    // enlarged to 16x16.
    const int w = qRound(FWidth * ratio), h = qRound(FHeight * ratio);
    if (img.width() != w || img.height() != h)
        img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img.setDevicePixelRatio(ratio);
    FImages.push_back(std::make_unique<QImage>(std::move(img)));
    // The new picture is always appended, so its index is Count() - 1.
    return Count() - 1;
}

int TCustomImageList::AddData(const uint8_t* Data, size_t Size)
{
    QImage img;
    if (!img.loadFromData(Data, static_cast<int>(Size)))
        return -1;
    return Add(img);
}

void TCustomImageList::Delete(int Index)
{
    // Out-of-range indices are ignored; the pictures after Index each move down by one.
    if (Index >= 0 && Index < Count())
        FImages.erase(FImages.begin() + Index);
}

void TCustomImageList::Clear()
{
    FImages.clear();
}

const QImage& TCustomImageList::Image(int Index) const
{
    // A shared null image keeps the returned reference valid for a bad index.
    static const QImage none;
    return (Index >= 0 && Index < Count()) ? *FImages[static_cast<size_t>(Index)] : none;
}

void TCustomImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled)
{
    QPainter* p = Canvas ? Canvas->Painter() : nullptr;
    if (!p || Index < 0 || Index >= Count())
        return;
    const QImage& img = *FImages[static_cast<size_t>(Index)];
    // save and restore keep the opacity and render settings from leaking into later painting on
    // the same canvas.
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!Enabled)
        p->setOpacity(0.45);
    if (!Enabled) {
        // A disabled picture is greyed on a copy, pixel by pixel, keeping each pixel's alpha; it
        // is then drawn at 0.45 opacity.
        QImage grey = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]));
            }
        }
        // The target is FWidth x FHeight logical pixels whatever the image's pixel size, so a
        // ratio-2 picture fills it at double density.
        p->drawImage(QRectF(X, Y, FWidth, FHeight), grey, QRectF(grey.rect()));
    } else {
        p->drawImage(QRectF(X, Y, FWidth, FHeight), img, QRectF(img.rect()));
    }
    p->restore();
}

void TCustomImageList::GetIcon(int Index, TIcon* Icon) const
{
    if (Icon)
        Icon->SetHandle(Index >= 0 && Index < Count() ? CreateIconFromImage(*FImages[static_cast<size_t>(Index)]) : HICON());
}

void TCustomImageList::DefineProperties(TFiler& Filer)
{
    TComponent::DefineProperties(Filer);
    Filer.DefineBinaryProperty("Images", TStreamProc::Of<&TCustomImageList::ReadImages>(this),
                               TStreamProc::Of<&TCustomImageList::WriteImages>(this), Count() > 0);
}

void TCustomImageList::ReadImages(TStream* Stream)
{
    uint32_t count = 0;
    Stream->ReadBuffer(&count, 4);
    std::vector<std::unique_ptr<QImage>> keep;
    // Swapping the current pictures out lets Add build the new list from empty while the old ones
    // stay ready to be put back.
    keep.swap(FImages);
    try {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t len = 0;
            Stream->ReadBuffer(&len, 4);
            // The length is checked before allocating, so a length larger than what is left in the
            // stream fails instead of being allocated.
            if (len > Stream->Size() - Stream->Position())
                throw EReadError("Stream read error");
            std::vector<uint8_t> bytes(len);
            Stream->ReadBuffer(bytes.data(), len);
            if (AddData(bytes.data(), bytes.size()) < 0)
                throw EReadError("Image " + std::to_string(i) + " of the image list is no picture");
        }
    } catch (...) {
        // A damaged value leaves the list as it was.
        FImages.swap(keep);
        throw;
    }
}

void TCustomImageList::WriteImages(TStream* Stream)
{
    const uint32_t count = static_cast<uint32_t>(FImages.size());
    Stream->WriteBuffer(&count, 4);
    for (const auto& img : FImages) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QImage copy = *img;
        // Resetting the ratio to 1 before saving writes the full pixel size; ReadImages then
        // recovers the ratio through Add, so a 32x32 PNG in a 16x16 list reads back with ratio 2.
        copy.setDevicePixelRatio(1);
        copy.save(&buf, "PNG");
        const uint32_t len = static_cast<uint32_t>(png.size());
        Stream->WriteBuffer(&len, 4);
        Stream->WriteBuffer(png.constData(), len);
    }
}
