#include "ui/Graphics.h"

#include <QImage>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <map>
#include <utility>

#include "ui/UiQt.h"

class TBitmap::TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* Owner) : FOwner(Owner) {}
    ~TBitmapCanvas() override { Finish(); }
    void Finish()
    {
        if (FPaint.isActive())
            FPaint.end();
    }
    TBitmap* FOwner;
    QPainter FPaint;

protected:
    QPainter* RequirePainter() override
    {
        if (!FOwner->FImage || FOwner->FImage->isNull())
            return nullptr;
        if (!FPaint.isActive())
            FPaint.begin(FOwner->FImage.get());
        return &FPaint;
    }
    const QImage* SourceImage() override { return &FOwner->Image(); }
};

TBitmap::TBitmap() : FImage(new QImage), FCanvas(new TBitmapCanvas(this)) {}

TBitmap::~TBitmap()
{
    FCanvas->Finish();
}

TCanvas* TBitmap::Canvas() const noexcept
{
    return FCanvas.get();
}

void TBitmap::SetDevicePixelRatio(double Ratio)
{
    FRatio = Ratio;
    Allocate();
}

void TBitmap::SetSize(int W, int H)
{
    if (W == FWidth && H == FHeight && !FImage->isNull())
        return;
    FWidth = std::max(0, W);
    FHeight = std::max(0, H);
    Allocate();
}

void TBitmap::Allocate()
{
    FCanvas->Finish();
    const double r = FRatio > 0 ? FRatio : ScreenPixelRatio();
    if (FWidth <= 0 || FHeight <= 0) {
        *FImage = QImage();
        return;
    }
    QImage img(qCeil(FWidth * r), qCeil(FHeight * r), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(r);
    img.fill(Qt::white);
    *FImage = std::move(img);
}

const QImage& TBitmap::Image()
{
    FCanvas->Finish();
    return *FImage;
}

void TBitmap::SetImage(const QImage& Image)
{
    FCanvas->Finish();
    *FImage = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    FImage->setDevicePixelRatio(Image.devicePixelRatio());
    FRatio = Image.devicePixelRatio();
    FWidth = qRound(Image.width() / FRatio);
    FHeight = qRound(Image.height() / FRatio);
}

void TBitmap::Draw(TCanvas* Canvas, const TRect& R)
{
    QPainter* p = Canvas ? Canvas->Painter() : nullptr;
    if (!p || Empty() || Canvas == FCanvas.get())
        return;
    const QImage& img = Image();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QRectF(R.Left, R.Top, R.Width(), R.Height()), img, QRectF(img.rect()));
}

bool BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, uint32_t Rop)
{
    if (!Dest || !Src || Rop != SRCCOPY)
        return false;
    Dest->CopyRect(Bounds(X, Y, Width, Height), Src, Bounds(XSrc, YSrc, Width, Height));
    return true;
}

TBitmap* AllocPatternBitmap(TColor BkColor, TColor FgColor)
{
    static std::map<std::pair<TColor, TColor>, std::unique_ptr<TBitmap>> cache;
    auto& slot = cache[{BkColor, FgColor}];
    if (!slot) {
        slot.reset(new TBitmap);
        slot->SetDevicePixelRatio(1);
        slot->SetSize(8, 8);
        QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                img.setPixelColor(x, y, ToQColor(((x + y) & 1) ? FgColor : BkColor));
        slot->SetImage(img);
    }
    return slot.get();
}
