/*
 * Labels and speed buttons paint themselves on the control's canvas and react to messages routed
 * through Dispatch. The label measures its caption with DrawText and DT_CALCRECT to size itself
 * automatically, and repaints through Invalidate whenever a property actually changes. The speed
 * button tracks pressing through the mouse overrides and hovering through CM_MOUSEENTER and
 * CM_MOUSELEAVE, chooses a drawing state from these flags in Paint, and calls Click on a left
 * release inside it.
 */
#include "ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

// ---- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    // csReplicatable is added to the inherited style flags rather than replacing them.
    SetControlStyle(ControlStyle() | csReplicatable);
    SetBounds(0, 0, 65, 17);
}

void TLabel::SetTransparent(bool V)
{
    if (V != FTransparent) {
        FTransparent = V;
        Invalidate();
    }
}

void TLabel::SetAutoSize(bool V)
{
    if (V != FAutoSize) {
        FAutoSize = V;
        AdjustSize();
    }
}

void TLabel::SetAlignment(TAlignment V)
{
    if (V != FAlignment) {
        FAlignment = V;
        Invalidate();
    }
}

void TLabel::SetWordWrap(bool V)
{
    if (V != FWordWrap) {
        FWordWrap = V;
        AdjustSize();
        Invalidate();
    }
}

void TLabel::AdjustSize()
{
    // No resizing happens while the form is still loading.
    if (!FAutoSize || HasState(csLoading))
        return;
    Canvas()->SetFont(Font());
    // A width of 0 lets DT_CALCRECT measure one unwrapped line. With WordWrap on, the current
    // Width is kept and only the height is measured.
    TRect r = Rect(0, 0, FWordWrap ? Width() : 0, 0);
    // An empty caption is measured as a single space, so the label keeps the height of one line.
    DrawText(Canvas()->Handle(), Caption().empty() ? std::string(" ") : Caption(), r,
             DT_CALCRECT | DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0u));
    SetBounds(Left(), Top(), FWordWrap ? Width() : r.Width(), r.Height());
}

void TLabel::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    // Text and font changes end here and do not reach TGraphicControl::Dispatch.
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
        AdjustSize();
        Invalidate();
        return;
    default:
        TGraphicControl::Dispatch(Message);
    }
}

void TLabel::Paint()
{
    TCanvas* c = Canvas();
    if (!FTransparent) {
        c->Brush()->SetColor(Color());
        c->FillRect(ClientRect());
    }
    // A clear brush keeps DrawText from filling behind the glyphs, so an opaque fill or the
    // parent's background shows through.
    c->Brush()->SetStyle(bsClear);
    c->SetFont(Font());
    if (!Enabled())
        c->Font()->SetColor(clGrayText);
    TRect r = ClientRect();
    uint32_t flags = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0u);
    // Left alignment needs no flag, because it is what DrawText does without DT_CENTER or
    // DT_RIGHT.
    if (FAlignment == taCenter)
        flags |= DT_CENTER;
    else if (FAlignment == taRightJustify)
        flags |= DT_RIGHT;
    DrawText(c->Handle(), Caption(), r, flags);
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner)
{
    // These two flags replace the inherited style outright instead of being added to it.
    SetControlStyle(csCaptureMouse | csDoubleClicks);
    SetBounds(0, 0, 23, 22);
    // Reachable with Tab and pressed with Enter or Space, as any button.
    Widget()->setFocusPolicy(Qt::StrongFocus);
}

void TSpeedButton::SetFlat(bool V)
{
    if (V != FFlat) {
        FFlat = V;
        Invalidate();
    }
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && Enabled()) {
        FPressed = true;
        FDown = true;
        Invalidate();
    }
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    // While the left button is held, FDown follows whether the pointer is over the button, and the
    // button repaints only when that changes.
    if (FPressed) {
        const bool inside = PtInRect(ClientRect(), Point(X, Y));
        if (inside != FDown) {
            FDown = inside;
            Invalidate();
        }
    }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || !FPressed)
        return;
    FPressed = false;
    FDown = false;
    Invalidate();
    // A click happens only if the release is inside the button, so dragging off before releasing
    // cancels it.
    if (PtInRect(ClientRect(), Point(X, Y)) && Enabled())
        Click();
}

void TSpeedButton::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_KEYDOWN:
        // If ClickOnButtonKey reports the key as handled, the message goes no further. Any other
        // key reaches the base dispatcher.
        if (ClickOnButtonKey(Message))
            return;
        break;
    case CM_MOUSEENTER:
        FHot = true;
        Invalidate();
        break;
    case CM_MOUSELEAVE:
        FHot = false;
        Invalidate();
        break;
    case CM_ENABLEDCHANGED:
        // Clearing the flags means a press that was under way when the enabled state changed
        // cannot later end in a click.
        FPressed = FDown = false;
        break;
    default:
        break;
    }
    TGraphicControl::Dispatch(Message);
}

void TSpeedButton::Paint()
{
    TCanvas* c = Canvas();
    TThemedButtonState state = tbsNormal;
    // Disabled comes first, then pressed, then hot, then normal.
    if (!Enabled())
        state = tbsDisabled;
    else if (FDown)
        state = tbsPressed;
    else if (FHot)
        state = tbsHot;
    if (StyleServicesEnabled()) {
        DrawThemedButton(c->Handle(), ClientRect(), FFlat, state);
    } else {
        TRect r = ClientRect();
        DrawFrameControl(c->Handle(), r, DFC_BUTTON, DFCS_BUTTONPUSH | (FDown ? DFCS_PUSHED : 0u));
    }
    c->SetFont(Font());
    if (!Enabled())
        c->Font()->SetColor(clGrayText);
    c->Brush()->SetStyle(bsClear);
    TRect r = ClientRect();
    DrawText(c->Handle(), Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (Widget()->hasFocus())
        DrawFocusRect(c->Handle(), Rect(1, 1, Width() - 1, Height() - 1));
}
