#include "ui/Graphics.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "ui/UiQt.h"

TCanvas::TCanvas() : FBrush(new TBrush), FPen(new TPen), FFont(new TFont)
{
    FBrush->OnChange = TNotifyEvent::Of<&TCanvas::BrushChanged>(this);
}

TCanvas::~TCanvas() = default;

// Selecting a brush sets the background mode from its style, as the class library's canvas does.
void TCanvas::BrushChanged(TObject*)
{
    FBkMode = FBrush->Style() == bsClear ? TRANSPARENT : OPAQUE;
}

bool TCanvas::HandleAllocated() const
{
    return FPainter != nullptr || const_cast<TCanvas*>(this)->RequirePainter() != nullptr;
}

QPainter* TCanvas::Painter()
{
    return FPainter ? FPainter : RequirePainter();
}

void TCanvas::BeginPaint(QPainter* Painter)
{
    FPainter = Painter;
}

void TCanvas::EndPaint()
{
    FPainter = nullptr;
}

namespace {

Qt::BrushStyle HatchOf(TBrushStyle S)
{
    switch (S) {
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

void ApplyMode(QPainter* P, TPenMode Mode)
{
    switch (Mode) {
    case pmXor: P->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case pmNotXor: P->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
    case pmNot: P->setCompositionMode(QPainter::RasterOp_NotDestination); break;
    case pmMask: P->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case pmMerge: P->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case pmNotCopy: P->setCompositionMode(QPainter::RasterOp_NotSource); break;
    default: P->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
}

QColor PenColor(const TPen* Pen)
{
    if (Pen->Mode() == pmBlack)
        return Qt::black;
    if (Pen->Mode() == pmWhite)
        return Qt::white;
    return ToQColor(Pen->Color());
}

}  // namespace

bool TCanvas::PrepareFill(QPainter*& P)
{
    P = Painter();
    if (!P || FBrush->Style() == bsClear)
        return false;
    P->setRenderHint(QPainter::Antialiasing, false);
    P->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (TBitmap* b = FBrush->Bitmap()) {
        QImage img = b->Image();
        img.setDevicePixelRatio(1);
        QBrush brush(img);
        P->setBrush(brush);
    } else {
        P->setBrush(QBrush(ToQColor(FBrush->Color()), HatchOf(FBrush->Style())));
    }
    P->setPen(Qt::NoPen);
    return true;
}

bool TCanvas::PreparePen(QPainter*& P)
{
    P = Painter();
    if (!P || FPen->Style() == psClear || FPen->Mode() == pmNop)
        return false;
    P->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(PenColor(FPen.get()));
    pen.setWidth(std::max(1, FPen->Width()));
    pen.setCapStyle(Qt::FlatCap);
    switch (FPen->Style()) {
    case psDash: pen.setStyle(Qt::DashLine); break;
    case psDot: pen.setStyle(Qt::DotLine); break;
    case psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    P->setPen(pen);
    ApplyMode(P, FPen->Mode());
    return true;
}

void TCanvas::MoveTo(int X, int Y)
{
    FPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y)
{
    const TPoint from = FPenPos;
    FPenPos = {X, Y};
    QPainter* p;
    if (!PreparePen(p) || (from.X == X && from.Y == Y))
        return;
    const int w = std::max(1, FPen->Width());
    if ((from.Y == Y || from.X == X) && FPen->Style() == psSolid) {
        // Straight solid lines are filled exactly: from the start up to, not including, the end.
        const QColor c = PenColor(FPen.get());
        QRect r;
        if (from.Y == Y) {
            const int x0 = X > from.X ? from.X : X + 1;
            const int x1 = X > from.X ? X : from.X + 1;
            r = QRect(x0, Y - (w - 1) / 2, x1 - x0, w);
        } else {
            const int y0 = Y > from.Y ? from.Y : Y + 1;
            const int y1 = Y > from.Y ? Y : from.Y + 1;
            r = QRect(X - (w - 1) / 2, y0, w, y1 - y0);
        }
        p->fillRect(r, c);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    // The end point is left out.
    QPointF end(X, Y);
    const double dx = X - from.X, dy = Y - from.Y;
    const double len = std::sqrt(dx * dx + dy * dy);
    end -= QPointF(dx / len, dy / len);
    p->drawLine(QPointF(from.X + 0.5, from.Y + 0.5), end + QPointF(0.5, 0.5));
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::FillRect(const TRect& R)
{
    QPainter* p;
    if (R.IsEmpty() || !PrepareFill(p))
        return;
    p->drawRect(QRect(R.Left, R.Top, R.Width(), R.Height()));
}

void TCanvas::FrameRect(const TRect& R)
{
    QPainter* p;
    if (R.IsEmpty() || !PrepareFill(p))
        return;
    const int w = R.Width(), h = R.Height();
    p->drawRect(QRect(R.Left, R.Top, w, 1));
    if (h > 1)
        p->drawRect(QRect(R.Left, R.Bottom - 1, w, 1));
    if (h > 2) {
        p->drawRect(QRect(R.Left, R.Top + 1, 1, h - 2));
        if (w > 1)
            p->drawRect(QRect(R.Right - 1, R.Top + 1, 1, h - 2));
    }
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    QPainter* p;
    if (PrepareFill(p))
        p->drawRect(QRect(X1, Y1, X2 - X1, Y2 - Y1));
    if (PreparePen(p)) {
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2)
{
    QPainter* p;
    if (X2 <= X1 || Y2 <= Y1)
        return;
    if (PrepareFill(p))
        p->drawEllipse(QRectF(X1, Y1, X2 - X1, Y2 - Y1));
    if (PreparePen(p)) {
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void TCanvas::ApplyFont(QPainter* P)
{
    P->setFont(FFont->ToQFont());
    P->setPen(ToQColor(FFont->Color()));
    P->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text)
{
    QPainter* p = Painter();
    const TSize size = TextExtent(Text);
    if (p && FBkMode == OPAQUE && FBrush->Style() != bsClear)
        p->fillRect(QRect(X, Y, size.cx, size.cy), ToQColor(FBrush->Color()));
    if (p) {
        ApplyFont(p);
        const QFontMetrics fm(FFont->ToQFont());
        p->drawText(QPoint(X, Y + fm.ascent()), ToQ(Text));
    }
    FPenPos = {X + size.cx, Y};
}

TSize TCanvas::TextExtent(const std::string& Text)
{
    const QFontMetrics fm(FFont->ToQFont());
    return {fm.horizontalAdvance(ToQ(Text)), fm.height()};
}

int TCanvas::TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
int TCanvas::TextHeight(const std::string& Text) { return TextExtent(Text).cy; }

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    if (Graphic && !Graphic->Empty())
        Graphic->Draw(this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic)
{
    if (Graphic && !Graphic->Empty())
        Graphic->Draw(this, R);
}

TColor TCanvas::Pixels(int X, int Y)
{
    if (const QImage* img = SourceImage()) {
        const double r = img->devicePixelRatio();
        const QPoint at(qFloor(X * r), qFloor(Y * r));
        if (!img->rect().contains(at))
            return clNone;
        return FromQColor(img->pixelColor(at));
    }
    return clNone;
}

void TCanvas::SetPixel(int X, int Y, TColor Color)
{
    if (QPainter* p = Painter()) {
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->fillRect(QRect(X, Y, 1, 1), ToQColor(Color));
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void TCanvas::CopyRect(const TRect& DestR, TCanvas* Source, const TRect& SrcR)
{
    QPainter* p = Painter();
    const QImage* src = Source ? Source->SourceImage() : nullptr;
    if (!p || !src || DestR.IsEmpty() || SrcR.IsEmpty())
        return;
    const double r = src->devicePixelRatio();
    const QRectF from(SrcR.Left * r, SrcR.Top * r, SrcR.Width() * r, SrcR.Height() * r);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QRectF(DestR.Left, DestR.Top, DestR.Width(), DestR.Height()), *src, from);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}
