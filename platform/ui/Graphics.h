#pragma once
// Colours, fonts, pens, brushes and the canvas (drawn with QPainter), off-screen bitmaps, icons,
// and the drawing calls the controls use. Coordinates are device-independent pixels; a canvas
// on a high-density screen draws at the device pixel ratio, so everything stays crisp.

#include <cstdint>
#include <memory>
#include <string>

#include "shell/FileIcons.h"  // HICON
#include "ui/Components.h"
#include "ui/UiTypes.h"

class QPainter;
class QImage;
class QFont;
class QColor;

// A colour: byte 0 red, byte 1 green, byte 2 blue. A top byte of 0xFF names a system colour
// (its low byte is the index), resolved from the Qt palette by ColorToRGB.
using TColor = int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor SysColor(int Index) noexcept { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(Index)); }

inline constexpr TColor clScrollBar = SysColor(0);
inline constexpr TColor clBackground = SysColor(1);
inline constexpr TColor clActiveCaption = SysColor(2);
inline constexpr TColor clInactiveCaption = SysColor(3);
inline constexpr TColor clMenu = SysColor(4);
inline constexpr TColor clWindow = SysColor(5);
inline constexpr TColor clWindowFrame = SysColor(6);
inline constexpr TColor clMenuText = SysColor(7);
inline constexpr TColor clWindowText = SysColor(8);
inline constexpr TColor clCaptionText = SysColor(9);
inline constexpr TColor clActiveBorder = SysColor(10);
inline constexpr TColor clInactiveBorder = SysColor(11);
inline constexpr TColor clAppWorkSpace = SysColor(12);
inline constexpr TColor clHighlight = SysColor(13);
inline constexpr TColor clHighlightText = SysColor(14);
inline constexpr TColor clBtnFace = SysColor(15);
inline constexpr TColor clBtnShadow = SysColor(16);
inline constexpr TColor clGrayText = SysColor(17);
inline constexpr TColor clBtnText = SysColor(18);
inline constexpr TColor clInactiveCaptionText = SysColor(19);
inline constexpr TColor clBtnHighlight = SysColor(20);
inline constexpr TColor cl3DDkShadow = SysColor(21);
inline constexpr TColor cl3DLight = SysColor(22);
inline constexpr TColor clInfoText = SysColor(23);
inline constexpr TColor clInfoBk = SysColor(24);
inline constexpr TColor clHotLight = SysColor(26);
inline constexpr TColor clGradientActiveCaption = SysColor(27);
inline constexpr TColor clGradientInactiveCaption = SysColor(28);
inline constexpr TColor clMenuHighlight = SysColor(29);
inline constexpr TColor clMenuBar = SysColor(30);

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// A system colour becomes the palette's colour; any other value loses its top byte.
TColor ColorToRGB(TColor Color);
constexpr uint8_t GetRValue(TColor C) noexcept { return static_cast<uint8_t>(C); }
constexpr uint8_t GetGValue(TColor C) noexcept { return static_cast<uint8_t>(C >> 8); }
constexpr uint8_t GetBValue(TColor C) noexcept { return static_cast<uint8_t>(C >> 16); }
constexpr TColor RGB(int R, int G, int B) noexcept
{
    return static_cast<TColor>((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16));
}
// Names of the colour constants for stored forms ("clWhite"); false when unknown.
bool IdentToColor(const std::string& Ident, TColor& Color);
bool ColorToIdent(TColor Color, std::string& Ident);

// A * B formed in 64 bits, divided by C, rounded to nearest with halves away from zero;
// -1 when C is 0.
int MulDiv(int A, int B, int C) noexcept;

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor,
};
enum TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

using TFontStyles = uint8_t;
enum : TFontStyles { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontCharset = uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset GB2312_CHARSET = 134;

// A graphics object whose changes are reported through OnChange.
class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;

protected:
    void Changed();
};

// Height < 0 is the character height in pixels at 96 dpi (-11 is 8 points); Size is in points.
class TFont : public TGraphicsObject {
public:
    TFont();
    void Assign(TPersistent* Source) override;

    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& V);
    int Height() const noexcept { return FHeight; }
    void SetHeight(int V);
    int Size() const noexcept;
    void SetSize(int V);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor V);
    TFontStyles Style() const noexcept { return FStyle; }
    void SetStyle(TFontStyles V);
    TFontCharset Charset() const noexcept { return FCharset; }
    void SetCharset(TFontCharset V);

    bool Equals(const TFont& Other) const noexcept;
    QFont ToQFont() const;

private:
    std::string FName;
    int FHeight;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    TFontCharset FCharset = DEFAULT_CHARSET;
};

class TPen : public TGraphicsObject {
public:
    void Assign(TPersistent* Source) override;
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor V);
    TPenStyle Style() const noexcept { return FStyle; }
    void SetStyle(TPenStyle V);
    int Width() const noexcept { return FWidth; }
    void SetWidth(int V);
    TPenMode Mode() const noexcept { return FMode; }
    void SetMode(TPenMode V);

private:
    TColor FColor = clBlack;
    TPenStyle FStyle = psSolid;
    int FWidth = 1;
    TPenMode FMode = pmCopy;
};

class TBitmap;

class TBrush : public TGraphicsObject {
public:
    ~TBrush() override;
    void Assign(TPersistent* Source) override;
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor V);
    TBrushStyle Style() const noexcept { return FStyle; }
    void SetStyle(TBrushStyle V);
    // A pattern tiled by fills; not owned. nullptr for none.
    TBitmap* Bitmap() const noexcept { return FBitmap; }
    void SetBitmap(TBitmap* V);

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    TBitmap* FBitmap = nullptr;
};

class TGraphic;
class TCanvas;

// The device handle of a canvas, for the free drawing calls below.
using HDC = TCanvas*;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// DrawText flags.
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;     // with DT_SINGLELINE only
inline constexpr uint32_t DT_BOTTOM = 0x8;      // with DT_SINGLELINE only
inline constexpr uint32_t DT_WORDBREAK = 0x10;  // break lines between words
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;  // measure only: Rect gets the text's extent
inline constexpr uint32_t DT_NOPREFIX = 0x800;  // without it "&x" underlines x and "&&" is "&"
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;  // a word that does not fit ends in "…"

// Canvas on a widget (valid inside Paint), a bitmap, or nothing (drawing is then dropped, but
// text measurement still works). Brush, pen and font are the canvas's own objects.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush* Brush() const noexcept { return FBrush.get(); }
    TPen* Pen() const noexcept { return FPen.get(); }
    TFont* Font() const noexcept { return FFont.get(); }
    void SetFont(TFont* V) { FFont->Assign(V); }
    HDC Handle() noexcept { return this; }
    // True while the canvas can draw (a paint is running, or it belongs to a bitmap).
    bool HandleAllocated() const;

    TPoint PenPos() const noexcept { return FPenPos; }
    void MoveTo(int X, int Y);
    // A line from the pen position up to, not including, (X, Y); the pen moves there.
    void LineTo(int X, int Y);
    void FillRect(const TRect& R);
    // A one-pixel frame just inside R, in the brush colour.
    void FrameRect(const TRect& R);
    // Filled with the brush, outlined with the pen, within (X1, Y1) .. (X2, Y2) exclusive.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Ellipse(int X1, int Y1, int X2, int Y2);
    void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
    // Text with its top-left corner at (X, Y); the background is filled in OPAQUE mode.
    void TextOut(int X, int Y, const std::string& Text);
    int TextWidth(const std::string& Text);
    int TextHeight(const std::string& Text);
    TSize TextExtent(const std::string& Text);
    void Draw(int X, int Y, TGraphic* Graphic);
    void StretchDraw(const TRect& R, TGraphic* Graphic);
    // Copies Source's rectangle SrcR into DestR of this canvas.
    void CopyRect(const TRect& DestR, TCanvas* Source, const TRect& SrcR);
    TColor Pixels(int X, int Y);
    void SetPixel(int X, int Y, TColor Color);

    int BkMode() const noexcept { return FBkMode; }
    void SetBkMode(int Mode) noexcept { FBkMode = Mode; }

    // The painter behind the canvas, or nullptr when it cannot draw now.
    QPainter* Painter();
    // Binds the canvas to a painter for the duration of a paint (the caller owns it).
    void BeginPaint(QPainter* Painter);
    void EndPaint();

    // Binds a canvas to a painter for one scope, also when the paint throws.
    class TPaintScope {
    public:
        TPaintScope(TCanvas* Canvas, QPainter& Painter) : FCanvas(Canvas) { FCanvas->BeginPaint(&Painter); }
        ~TPaintScope() { FCanvas->EndPaint(); }
        TPaintScope(const TPaintScope&) = delete;
        TPaintScope& operator=(const TPaintScope&) = delete;

    private:
        TCanvas* FCanvas;
    };

protected:
    // Supplies a painter on demand (bitmaps); the default has none.
    virtual QPainter* RequirePainter() { return nullptr; }
    // The pixels behind the canvas when it can be read (bitmaps), else nullptr.
    virtual const QImage* SourceImage() { return nullptr; }

private:
    void BrushChanged(TObject*);
    bool PrepareFill(QPainter*& P);
    bool PreparePen(QPainter*& P);
    void ApplyFont(QPainter* P);

    std::unique_ptr<TBrush> FBrush;
    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TFont> FFont;
    QPainter* FPainter = nullptr;
    TPoint FPenPos;
    int FBkMode = OPAQUE;
};

class TGraphic : public TPersistent {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;
    // Draws the graphic into R (logical pixels) of Canvas.
    virtual void Draw(TCanvas* Canvas, const TRect& R) = 0;
};

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// An off-screen picture. Its pixels are made at the screen's device pixel ratio (or the one
// given), so drawing it on a window is crisp on high-density screens. New pixels are white.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    bool Empty() const override { return FWidth <= 0 || FHeight <= 0; }
    void SetSize(int W, int H);
    void SetWidth(int W) { SetSize(W, FHeight); }
    void SetHeight(int H) { SetSize(FWidth, H); }
    TPixelFormat PixelFormat() const noexcept { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat V) noexcept { FPixelFormat = V; }
    // Device pixels per logical pixel; 0 (the default) follows the screen.
    double DevicePixelRatio() const noexcept { return FRatio; }
    void SetDevicePixelRatio(double Ratio);
    TCanvas* Canvas() const noexcept;
    void Draw(TCanvas* Canvas, const TRect& R) override;

    // The pixels (finishing any drawing in progress).
    const QImage& Image();
    void SetImage(const QImage& Image);

private:
    class TBitmapCanvas;
    void Allocate();
    std::unique_ptr<QImage> FImage;
    std::unique_ptr<TBitmapCanvas> FCanvas;
    int FWidth = 0;
    int FHeight = 0;
    double FRatio = 0;
    TPixelFormat FPixelFormat = pfDevice;
};

// Holds an icon handle and owns its share of it: a new handle (or none) releases the previous
// image, which is destroyed once nothing else shares it.
class TIcon : public TGraphic {
public:
    int Width() const override;
    int Height() const override;
    bool Empty() const override { return !FHandle; }
    void Draw(TCanvas* Canvas, const TRect& R) override;
    const HICON& Handle() const noexcept { return FHandle; }
    void SetHandle(HICON H) { FHandle = std::move(H); }
    HICON ReleaseHandle() { return std::move(FHandle); }
    void Assign(TPersistent* Source) override;

private:
    HICON FHandle;
};

// A checker pattern of two colours, one pixel each; the bitmap is shared and lives to the end.
TBitmap* AllocPatternBitmap(TColor BkColor, TColor FgColor);

// Free drawing calls on a canvas handle.
int SetBkMode(HDC DC, int Mode);
// Draws Text into Rect with the DT_ flags; answers the text's height. With DT_CALCRECT it only
// measures and sets Rect's right and bottom.
int DrawText(HDC DC, const std::string& Text, TRect& Rect, uint32_t Flags);
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
bool BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, uint32_t Rop);
// Fills R with a plain colour, whatever the brush.
void FillRectColor(HDC DC, const TRect& R, TColor Color);

// Classic frames.
inline constexpr uint32_t DFC_BUTTON = 4;
inline constexpr uint32_t DFCS_BUTTONPUSH = 0x0010;
inline constexpr uint32_t DFCS_INACTIVE = 0x0100;
inline constexpr uint32_t DFCS_PUSHED = 0x0200;
inline constexpr uint32_t DFCS_ADJUSTRECT = 0x2000;
inline constexpr uint32_t DFCS_FLAT = 0x4000;
// A push-button frame filled with clBtnFace; DFCS_ADJUSTRECT shrinks R to the inner area.
bool DrawFrameControl(HDC DC, TRect& R, uint32_t Type, uint32_t State);

inline constexpr uint32_t BDR_RAISEDOUTER = 0x1;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x2;
inline constexpr uint32_t BDR_RAISEDINNER = 0x4;
inline constexpr uint32_t BDR_SUNKENINNER = 0x8;
inline constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t BF_LEFT = 0x1;
inline constexpr uint32_t BF_TOP = 0x2;
inline constexpr uint32_t BF_RIGHT = 0x4;
inline constexpr uint32_t BF_BOTTOM = 0x8;
inline constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr uint32_t BF_MIDDLE = 0x800;
inline constexpr uint32_t BF_ADJUST = 0x2000;
// Raised or sunken one- or two-pixel edges in the 3-D colours; BF_MIDDLE fills with clBtnFace.
bool DrawEdge(HDC DC, TRect& R, uint32_t Edge, uint32_t Flags);

// The keyboard focus mark: a dotted frame just inside R, in a colour that shows on light and dark.
void DrawFocusRect(HDC DC, const TRect& R);

// The themed look is the current Qt style.
enum TThemedButtonState : uint8_t { tbsNormal, tbsHot, tbsPressed, tbsDisabled };
bool StyleServicesEnabled();
// A tool-bar button panel (Flat) or a push-button panel over R, in the given state.
void DrawThemedButton(HDC DC, const TRect& R, bool Flat, TThemedButtonState State);
