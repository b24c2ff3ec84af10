#include "ui/Graphics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <strings.h>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "ui/UiQt.h"

// ---- colours

namespace {

bool HaveGuiApp()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Colours of the classic desktop, used when there is no Qt application to ask.
TColor ClassicSysColor(int Index)
{
    switch (Index) {
    case 5: case 20: case 24: return 0xFFFFFF;         // window, highlight edge, info back
    case 8: case 7: case 9: case 18: case 23: return 0;  // texts
    case 13: return 0x6A240A;                          // highlight
    case 14: return 0xFFFFFF;
    case 16: return 0x808080;
    case 17: return 0x808080;
    case 21: return 0x404040;
    case 22: return 0xE3E3E3;
    default: return 0xF0F0F0;                          // faces and the rest
    }
}

QPalette::ColorRole RoleOf(int Index, QPalette::ColorGroup& Group)
{
    Group = QPalette::Active;
    switch (Index) {
    case 5: return QPalette::Base;
    case 7: case 8: return QPalette::Text;
    case 9: return QPalette::HighlightedText;
    case 13: case 29: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 4: case 15: case 30: return QPalette::Button;
    case 16: return QPalette::Dark;
    case 17: Group = QPalette::Disabled; return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;
    case 2: case 27: return QPalette::Highlight;
    case 6: case 10: case 11: return QPalette::Mid;
    default: return QPalette::Window;
    }
}

}  // namespace

TColor ColorToRGB(TColor Color)
{
    const uint32_t c = static_cast<uint32_t>(Color);
    if ((c & 0xFF000000u) == 0xFF000000u) {
        const int index = static_cast<int>(c & 0xFF);
        if (!HaveGuiApp())
            return ClassicSysColor(index);
        QPalette::ColorGroup group;
        const QPalette::ColorRole role = RoleOf(index, group);
        return FromQColor(QGuiApplication::palette().color(group, role));
    }
    return static_cast<TColor>(c & 0x00FFFFFFu);
}

QColor ToQColor(TColor Color)
{
    const TColor c = ColorToRGB(Color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& Color)
{
    return RGB(Color.red(), Color.green(), Color.blue());
}

double ScreenPixelRatio()
{
    return HaveGuiApp() ? qApp->devicePixelRatio() : 1.0;
}

namespace {
const std::pair<const char*, TColor> GColorNames[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream},
    {"clMedGray", clMedGray}, {"clNone", clNone}, {"clDefault", clDefault},
    {"clScrollBar", clScrollBar}, {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption}, {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText}, {"clWindowText", clWindowText}, {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder}, {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace}, {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace}, {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText}, {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText}, {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow}, {"cl3DLight", cl3DLight}, {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk}, {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight}, {"clMenuBar", clMenuBar},
};
}  // namespace

bool IdentToColor(const std::string& Ident, TColor& Color)
{
    for (const auto& [name, value] : GColorNames)
        if (strcasecmp(name, Ident.c_str()) == 0) {
            Color = value;
            return true;
        }
    return false;
}

bool ColorToIdent(TColor Color, std::string& Ident)
{
    for (const auto& [name, value] : GColorNames)
        if (value == Color) {
            Ident = name;
            return true;
        }
    return false;
}

int MulDiv(int A, int B, int C) noexcept
{
    if (C == 0)
        return -1;
    const int64_t p = static_cast<int64_t>(A) * B;
    int64_t q = p / C;
    const int64_t r = p % C;
    // Halves round away from zero.
    if (2 * std::llabs(r) >= std::llabs(static_cast<int64_t>(C)))
        q += ((p < 0) != (C < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<int>(q);
}

// ---- graphics objects

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

TFont::TFont() : FName("Tahoma"), FHeight(-11) {}

void TFont::Assign(TPersistent* Source)
{
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        if (Equals(*f))
            return;
        FName = f->FName;
        FHeight = f->FHeight;
        FColor = f->FColor;
        FStyle = f->FStyle;
        FCharset = f->FCharset;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

bool TFont::Equals(const TFont& o) const noexcept
{
    return FName == o.FName && FHeight == o.FHeight && FColor == o.FColor && FStyle == o.FStyle &&
           FCharset == o.FCharset;
}

void TFont::SetName(const std::string& V) { if (V != FName) { FName = V; Changed(); } }
void TFont::SetHeight(int V) { if (V != FHeight) { FHeight = V; Changed(); } }
int TFont::Size() const noexcept { return -MulDiv(FHeight, 72, 96); }
void TFont::SetSize(int V) { SetHeight(-MulDiv(V, 96, 72)); }
void TFont::SetColor(TColor V) { if (V != FColor) { FColor = V; Changed(); } }
void TFont::SetStyle(TFontStyles V) { if (V != FStyle) { FStyle = V; Changed(); } }
void TFont::SetCharset(TFontCharset V) { if (V != FCharset) { FCharset = V; Changed(); } }

QFont TFont::ToQFont() const
{
    QFont f;
    if (!FName.empty())
        f.setFamilies({ToQ(FName), f.defaultFamily()});
    // Negative heights are the character height; positive ones the whole cell.
    const int px = FHeight < 0 ? -FHeight : (FHeight > 0 ? std::max(1, qRound(FHeight * 0.82)) : 11);
    f.setPixelSize(std::max(1, px));
    f.setBold(FStyle & fsBold);
    f.setItalic(FStyle & fsItalic);
    f.setUnderline(FStyle & fsUnderline);
    f.setStrikeOut(FStyle & fsStrikeOut);
    return f;
}

void TPen::Assign(TPersistent* Source)
{
    if (auto* p = dynamic_cast<TPen*>(Source)) {
        FColor = p->FColor; FStyle = p->FStyle; FWidth = p->FWidth; FMode = p->FMode;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}
void TPen::SetColor(TColor V) { if (V != FColor) { FColor = V; Changed(); } }
void TPen::SetStyle(TPenStyle V) { if (V != FStyle) { FStyle = V; Changed(); } }
void TPen::SetWidth(int V) { if (V != FWidth) { FWidth = V; Changed(); } }
void TPen::SetMode(TPenMode V) { if (V != FMode) { FMode = V; Changed(); } }

TBrush::~TBrush() = default;
void TBrush::Assign(TPersistent* Source)
{
    if (auto* b = dynamic_cast<TBrush*>(Source)) {
        FColor = b->FColor; FStyle = b->FStyle; FBitmap = b->FBitmap;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}
// Choosing a colour makes the brush solid again, as the class library does.
void TBrush::SetColor(TColor V)
{
    FColor = V;
    if (FStyle == bsClear)
        FStyle = bsSolid;
    Changed();
}
void TBrush::SetStyle(TBrushStyle V) { FStyle = V; Changed(); }
void TBrush::SetBitmap(TBitmap* V) { FBitmap = V; Changed(); }

// ---- canvas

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

// ---- bitmaps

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

// ---- icons

int TIcon::Width() const { return IconWidth(FHandle); }
int TIcon::Height() const { return IconHeight(FHandle); }

void TIcon::Draw(TCanvas* Canvas, const TRect& R)
{
    QPainter* p = Canvas ? Canvas->Painter() : nullptr;
    if (!p || !FHandle)
        return;
    const QImage& img = IconImage(FHandle);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(QRectF(R.Left, R.Top, R.Width(), R.Height()), img, QRectF(img.rect()));
}

void TIcon::Assign(TPersistent* Source)
{
    if (auto* i = dynamic_cast<TIcon*>(Source)) {
        FHandle = i->FHandle;
        return;
    }
    TPersistent::Assign(Source);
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

// ---- free drawing calls

int SetBkMode(HDC DC, int Mode)
{
    if (!DC)
        return 0;
    const int old = DC->BkMode();
    DC->SetBkMode(Mode);
    return old;
}

void FillRectColor(HDC DC, const TRect& R, TColor Color)
{
    if (QPainter* p = DC ? DC->Painter() : nullptr) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Color));
    }
}

namespace {

struct TTextLine {
    QString Text;
    int Underline = -1;  // index in Text of the accelerator character, or -1
};

bool IsCjk(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x2E80 && u <= 0xFFEF;
}

// Splits a paragraph into words (a word keeps its trailing blanks; CJK characters stand alone).
std::vector<std::pair<int, int>> Words(const QString& s)
{
    std::vector<std::pair<int, int>> w;
    int i = 0;
    const int n = static_cast<int>(s.size());
    while (i < n) {
        int j = i;
        if (IsCjk(s[j])) {
            ++j;
        } else {
            while (j < n && s[j] != ' ' && !IsCjk(s[j]))
                ++j;
        }
        while (j < n && s[j] == ' ')
            ++j;
        if (j == i)
            ++j;
        w.push_back({i, j - i});
        i = j;
    }
    return w;
}

QString TrimRight(const QString& s)
{
    int n = static_cast<int>(s.size());
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return s.left(n);
}

}  // namespace

int DrawText(HDC DC, const std::string& Text, TRect& Rect, uint32_t Flags)
{
    if (!DC)
        return 0;
    const QFont font = DC->Font()->ToQFont();
    const QFontMetrics fm(font);
    const int lineH = fm.height();

    // Accelerator prefixes.
    QString plain;
    int underline = -1;
    {
        const QString src = ToQ(Text);
        for (int i = 0; i < src.size(); ++i) {
            if (!(Flags & DT_NOPREFIX) && src[i] == '&') {
                if (i + 1 < src.size()) {
                    if (src[i + 1] != '&')
                        underline = static_cast<int>(plain.size());
                    plain += src[++i];
                }
                continue;
            }
            plain += src[i];
        }
    }

    // Lines.
    std::vector<TTextLine> lines;
    const int width = Rect.Width();
    QStringList paragraphs;
    if (Flags & DT_SINGLELINE) {
        QString one = plain;
        one.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
        paragraphs << one;
    } else {
        QString t = plain;
        t.replace("\r\n", "\n").replace('\r', '\n');
        paragraphs = t.split('\n');
    }
    int offset = 0;
    for (const QString& para : paragraphs) {
        auto add = [&](const QString& text, int start) {
            TTextLine l;
            l.Text = text;
            if (underline >= start && underline < start + text.size())
                l.Underline = underline - start;
            lines.push_back(l);
        };
        if ((Flags & DT_WORDBREAK) && !(Flags & DT_SINGLELINE)) {
            QString cur;
            int curStart = offset;
            for (auto [ws, wl] : Words(para)) {
                const QString word = para.mid(ws, wl);
                if (!cur.isEmpty() && fm.horizontalAdvance(TrimRight(cur + word)) > width) {
                    add(TrimRight(cur), curStart);
                    cur.clear();
                    curStart = offset + ws;
                }
                if (cur.isEmpty()) {
                    curStart = offset + ws;
                    if (fm.horizontalAdvance(TrimRight(word)) > width && (Flags & DT_WORD_ELLIPSIS)) {
                        add(fm.elidedText(TrimRight(word), Qt::ElideRight, width), curStart);
                        continue;
                    }
                }
                cur += word;
            }
            if (!cur.isEmpty() || para.isEmpty())
                add(TrimRight(cur), curStart);
        } else {
            QString line = para;
            if ((Flags & (DT_WORD_ELLIPSIS | DT_END_ELLIPSIS)) && fm.horizontalAdvance(line) > width)
                line = fm.elidedText(line, Qt::ElideRight, width);
            add(line, offset);
        }
        offset += static_cast<int>(para.size()) + 1;
    }
    if ((Flags & DT_END_ELLIPSIS) && !lines.empty() && !(Flags & DT_SINGLELINE)) {
        const int fit = std::max(1, Rect.Height() / std::max(1, lineH));
        if (static_cast<int>(lines.size()) > fit) {
            lines.resize(static_cast<size_t>(fit));
            lines.back().Text = fm.elidedText(lines.back().Text + QString(QChar(0x2026)), Qt::ElideRight, width);
        }
    }

    const int total = lineH * static_cast<int>(lines.size());
    if (Flags & DT_CALCRECT) {
        int w = 0;
        for (const auto& l : lines)
            w = std::max(w, fm.horizontalAdvance(l.Text));
        if (!(Flags & DT_WORDBREAK))
            Rect.Right = Rect.Left + w;
        Rect.Bottom = Rect.Top + total;
        return total;
    }

    QPainter* p = DC->Painter();
    if (!p)
        return total;
    p->save();
    if (!(Flags & DT_NOCLIP))
        p->setClipRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), Qt::IntersectClip);
    p->setFont(font);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QColor textColor = ToQColor(DC->Font()->Color());
    int y = Rect.Top;
    if (Flags & DT_SINGLELINE) {
        if (Flags & DT_VCENTER)
            y = Rect.Top + (Rect.Height() - lineH) / 2;
        else if (Flags & DT_BOTTOM)
            y = Rect.Bottom - lineH;
    }
    const bool opaque = DC->BkMode() == OPAQUE && DC->Brush()->Style() != bsClear;
    for (const auto& l : lines) {
        const int lw = fm.horizontalAdvance(l.Text);
        int x = Rect.Left;
        if (Flags & DT_CENTER)
            x = Rect.Left + (Rect.Width() - lw) / 2;
        else if (Flags & DT_RIGHT)
            x = Rect.Right - lw;
        if (opaque)
            p->fillRect(QRect(x, y, lw, lineH), ToQColor(DC->Brush()->Color()));
        p->setPen(textColor);
        p->drawText(QPoint(x, y + fm.ascent()), l.Text);
        if (l.Underline >= 0) {
            const int ux = x + fm.horizontalAdvance(l.Text.left(l.Underline));
            const int uw = fm.horizontalAdvance(l.Text.mid(l.Underline, 1));
            p->fillRect(QRect(ux, y + fm.ascent() + std::max(1, fm.underlinePos()) , uw, std::max(1, fm.lineWidth())), textColor);
        }
        y += lineH;
    }
    p->restore();
    return total;
}

namespace {

void Edge(QPainter* p, TRect& R, TColor TopLeft, TColor BottomRight, uint32_t Flags)
{
    const QColor tl = ToQColor(TopLeft), br = ToQColor(BottomRight);
    const int w = R.Width(), h = R.Height();
    if (w <= 0 || h <= 0)
        return;
    if (Flags & BF_TOP) p->fillRect(QRect(R.Left, R.Top, w, 1), tl);
    if (Flags & BF_LEFT) p->fillRect(QRect(R.Left, R.Top, 1, h), tl);
    if (Flags & BF_BOTTOM) p->fillRect(QRect(R.Left, R.Bottom - 1, w, 1), br);
    if (Flags & BF_RIGHT) p->fillRect(QRect(R.Right - 1, R.Top, 1, h), br);
    if (Flags & BF_LEFT) ++R.Left;
    if (Flags & BF_TOP) ++R.Top;
    if (Flags & BF_RIGHT) --R.Right;
    if (Flags & BF_BOTTOM) --R.Bottom;
}

}  // namespace

bool DrawEdge(HDC DC, TRect& R, uint32_t EdgeKind, uint32_t Flags)
{
    QPainter* p = DC ? DC->Painter() : nullptr;
    TRect r = R;
    if (p) {
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    auto edge = [&](TColor a, TColor b) {
        if (p)
            Edge(p, r, a, b, Flags);
        else {
            if (Flags & BF_LEFT) ++r.Left;
            if (Flags & BF_TOP) ++r.Top;
            if (Flags & BF_RIGHT) --r.Right;
            if (Flags & BF_BOTTOM) --r.Bottom;
        }
    };
    if (EdgeKind & BDR_RAISEDOUTER) edge(cl3DLight, cl3DDkShadow);
    else if (EdgeKind & BDR_SUNKENOUTER) edge(clBtnShadow, clBtnHighlight);
    if (EdgeKind & BDR_RAISEDINNER) edge(clBtnHighlight, clBtnShadow);
    else if (EdgeKind & BDR_SUNKENINNER) edge(cl3DDkShadow, cl3DLight);
    if (p && (Flags & BF_MIDDLE) && !r.IsEmpty())
        p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
    if (p)
        p->restore();
    if (Flags & BF_ADJUST)
        R = r;
    return true;
}

bool DrawFrameControl(HDC DC, TRect& R, uint32_t Type, uint32_t State)
{
    if (Type != DFC_BUTTON || !(State & DFCS_BUTTONPUSH))
        return false;
    TRect r = R;
    if (QPainter* p = DC ? DC->Painter() : nullptr) {
        p->save();
        p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
        p->restore();
    }
    TRect e = r;
    if (State & DFCS_PUSHED) {
        DrawEdge(DC, e, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
    } else {
        DrawEdge(DC, e, BDR_RAISEDOUTER | BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
    }
    if (State & DFCS_ADJUSTRECT)
        R = e;
    return true;
}

bool StyleServicesEnabled()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void DrawThemedButton(HDC DC, const TRect& R, bool Flat, TThemedButtonState State)
{
    QPainter* p = DC ? DC->Painter() : nullptr;
    if (!p || !StyleServicesEnabled())
        return;
    QStyle* style = QApplication::style();
    const QRect rect(R.Left, R.Top, R.Width(), R.Height());
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (Flat) {
        QStyleOptionToolButton opt;
        opt.rect = rect;
        opt.state = QStyle::State_AutoRaise;
        if (State != tbsDisabled)
            opt.state |= QStyle::State_Enabled;
        if (State == tbsHot)
            opt.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        if (State == tbsPressed)
            opt.state |= QStyle::State_Sunken | QStyle::State_On;
        if (State == tbsHot || State == tbsPressed)
            style->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, p, nullptr);
    } else {
        QStyleOptionButton opt;
        opt.rect = rect;
        opt.state = State == tbsDisabled ? QStyle::State_None : QStyle::State_Enabled;
        if (State == tbsHot)
            opt.state |= QStyle::State_MouseOver;
        opt.state |= State == tbsPressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, p, nullptr);
    }
    p->restore();
}
