/*
 * Implements the font, pen and brush objects, which report edits through Changed, calling OnChange
 * only when a handler is set. Font and pen setters fire only when the value differs, while brush
 * setters always fire. Assign from the same class copies every field and fires once, and any other
 * source goes to TPersistent::Assign.
 */
#include "ui/Graphics.h"

#include <algorithm>

#include "ui/UiQt.h"

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

// The default Height of -11 is an 11-pixel character height, which Size reports as 8 points.
TFont::TFont() : FName("Tahoma"), FHeight(-11) {}

void TFont::Assign(TPersistent* Source)
{
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        // Assigning an equal font returns early, so no OnChange fires.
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
// Example: Height -11 gives -MulDiv(-11, 72, 96) = -(-8) = 8, since -792 / 96 leaves a remainder
// below half; SetSize(8) gives -MulDiv(8, 96, 72) = -11.
int TFont::Size() const noexcept { return -MulDiv(FHeight, 72, 96); }
void TFont::SetSize(int V) { SetHeight(-MulDiv(V, 96, 72)); }
void TFont::SetColor(TColor V) { if (V != FColor) { FColor = V; Changed(); } }
void TFont::SetStyle(TFontStyles V) { if (V != FStyle) { FStyle = V; Changed(); } }
void TFont::SetCharset(TFontCharset V) { if (V != FCharset) { FCharset = V; Changed(); } }

QFont TFont::ToQFont() const
{
    QFont f;
    // The default family follows the named one as a fallback.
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
        // The pattern bitmap pointer is shared, not copied.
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
