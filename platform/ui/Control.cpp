/*
 * Implements the base visual control over a QWidget. Construction binds the control and the widget
 * to each other in a global registry. Property setters mirror their state onto the widget and
 * announce the change as a message through Perform. Messages go from WindowProc to WndProc and
 * then Dispatch, which turns mouse and change messages into virtual calls and events;
 * DefaultHandler gets the rest. Color, font and hint flow from a parent to the children whose
 * matching Parent flag is set, and changing an aligned control's position, size or visibility asks
 * its parent to realign.
 */
#include "ui/Controls.h"

#include <QPainter>
#include <algorithm>

#include "rtl/SysUtils.h"
#include "shell/DropFiles.h"
#include "ui/UiInternal.h"
#include "ui/UiQt.h"

namespace {

// Name of the Qt property that stores the control's address on its widget.
const char* const kControlProperty = "hqControl";

// Converts a mouse message's MK_ flags into a shift state; e.g. MK_SHIFT|MK_LBUTTON gives
// ssShift|ssLeft.
TShiftState ShiftOf(WPARAM Keys)
{
    TShiftState s = 0;
    if (Keys & MK_SHIFT) s |= ssShift;
    if (Keys & MK_CONTROL) s |= ssCtrl;
    if (Keys & MK_ALT) s |= ssAlt;
    if (Keys & MK_LBUTTON) s |= ssLeft;
    if (Keys & MK_RBUTTON) s |= ssRight;
    if (Keys & MK_MBUTTON) s |= ssMiddle;
    return s;
}

}  // namespace

TControl::TControl(TComponent* AOwner) : TControl(AOwner, nullptr) {}

TControl::TControl(TComponent* AOwner, QWidget* AWidget) : TComponent(AOwner), FWidget(AWidget)
{
    // Without a supplied widget, the control gets a new parentless host widget.
    if (!FWidget)
        FWidget = new THostWidget(nullptr, false);
    // A host widget already attached to a control stays bound to that control.
    if (auto* h = dynamic_cast<THostWidget*>(FWidget); h && !h->Control())
        h->Attach(this);
    Init();
}

void TControl::Init()
{
    FFont.reset(new TFont);
    FFont->OnChange = TNotifyEvent::Of<&TControl::DoFontChange>(this);
    // Although the field defaults to false, every constructed control starts out following its
    // parent's color.
    FParentColor = true;
    // WindowProc starts as WndProc; replacing it intercepts every Perform.
    WindowProc = TWndMethod::Of<&TControl::WndProc>(this);
    // Maps the widget back to this control so that the FindControl routines can resolve it.
    ControlRegistry()[FWidget] = this;
    FWidget->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

TControl::~TControl()
{
    // Releases mouse capture so that GCapture does not keep pointing at this control.
    if (GCapture == this)
        GCapture = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
    // Unregistered before the widget is deleted, so registry lookups no longer return this
    // control.
    ControlRegistry().erase(FWidget);
    if (auto* h = dynamic_cast<THostWidget*>(FWidget))
        h->Detach();
    delete FWidget;
    FWidget = nullptr;
}

LRESULT TControl::Perform(uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage m{Msg, WParam, LParam, 0};
    // A null WindowProc falls back to WndProc, so Perform still dispatches.
    if (WindowProc)
        WindowProc(m);
    else
        WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message)
{
    Dispatch(Message);
}

void TControl::DefaultHandler(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_NCHITTEST:
        // Unhandled hit tests count as the client area.
        Message.Result = HTCLIENT;
        break;
    case WM_DROPFILES:
        // Nobody took the list: free it.
        DragFinish(reinterpret_cast<HDROP>(Message.WParam));
        break;
    default:
        break;
    }
}

void TControl::Dispatch(TMessage& Message)
{
    // Coordinates and shift state are decoded for every message but are used only by the mouse
    // cases.
    const int x = LParamX(Message.LParam), y = LParamY(Message.LParam);
    const TShiftState shift = ShiftOf(Message.WParam);
    switch (Message.Msg) {
    case WM_LBUTTONDOWN:
        if (FControlStyle & csClickEvents)
            FControlState |= csClicked;
        MouseDown(mbLeft, shift, x, y);
        return;
    case WM_RBUTTONDOWN:
        MouseDown(mbRight, shift, x, y);
        return;
    case WM_MBUTTONDOWN:
        MouseDown(mbMiddle, shift, x, y);
        return;
    case WM_LBUTTONDBLCLK:
        // A double click fires DblClick, then reaches MouseDown with ssDouble added.
        if (FControlStyle & csClickEvents)
            DblClick();
        MouseDown(mbLeft, shift | ssDouble, x, y);
        return;
    case WM_RBUTTONDBLCLK:
        MouseDown(mbRight, shift | ssDouble, x, y);
        return;
    case WM_MBUTTONDBLCLK:
        MouseDown(mbMiddle, shift | ssDouble, x, y);
        return;
    case WM_LBUTTONUP:
        // Click needs a marked press and a release inside the client rectangle; e.g. on a 100x20
        // control, a release at (50,25) clears the mark but fires no Click.
        if (FControlState & csClicked) {
            FControlState &= ~csClicked;
            if (PtInRect(ClientRect(), Point(x, y)))
                Click();
        }
        MouseUp(mbLeft, shift, x, y);
        return;
    case WM_RBUTTONUP:
        MouseUp(mbRight, shift, x, y);
        return;
    case WM_MBUTTONUP:
        MouseUp(mbMiddle, shift, x, y);
        return;
    case WM_MOUSEMOVE:
        MouseMove(shift, x, y);
        return;
    case CM_MOUSEENTER:
        if (OnMouseEnter)
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        if (OnMouseLeave)
            OnMouseLeave(this);
        return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_SYSCOLORCHANGE:
        // These change messages only schedule a repaint.
        Invalidate();
        return;
    case WM_SIZE:
        Resize();
        return;
    default:
        DefaultHandler(Message);
    }
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::FontChanged() {}

void TControl::PaintWidget(QPainter&) {}

void TControl::Loaded()
{
    TComponent::Loaded();
    // After loading, an aligned control is laid out now that its parent and bounds are set.
    if (FParent && FAlign != alNone)
        FParent->AlignControl(this);
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent)
        return;
    if (AParent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent) {
        // The widget is reparented and placed before InsertControl, so its geometry is relative to
        // the parent's widget.
        FWidget->setParent(FParent->FWidget);
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
        FParent->InsertControl(this);
        if (FParentColor)
            FColor = FParent->FColor;
        if (FParentFont) {
            // OnChange is detached during the copy so the inherited font is not taken as an
            // explicit change, which would clear FParentFont in DoFontChange.
            FFont->OnChange = nullptr;
            FFont->Assign(FParent->FFont.get());
            FFont->OnChange = TNotifyEvent::Of<&TControl::DoFontChange>(this);
        }
        ApplyHint();
        FWidget->setVisible(FVisible);
        if (FAlign != alNone)
            FParent->AlignControl(this);
    } else {
        FWidget->setParent(nullptr);
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes clamp to 0; e.g. SetBounds(10,10,-5,20) stores width 0.
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    const bool moved = ALeft != FLeft || ATop != FTop;
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    // If nothing changed, no message is sent and no realign happens.
    if (!moved && !sized)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // A top-level window is only resized to its client size; its position is not applied to the
    // widget here.
    if (FWidget->isWindow()) {
        FWidget->resize(ClientWidth(), ClientHeight());
    } else {
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    }
    // WM_SIZE is sent only when the size changed, carrying the client width and height; a pure
    // move skips it but still realigns.
    if (sized)
        Perform(WM_SIZE, 0, MakeLParam(ClientWidth(), ClientHeight()));
    if (FParent && FAlign != alNone)
        FParent->AlignControl(this);
}

void TControl::SetClientWidth(int V)
{
    // The frame difference is kept; e.g. width 200 with client width 190 and V 300 gives width
    // 310.
    SetWidth(FWidth - ClientWidth() + V);
}

void TControl::SetClientHeight(int V)
{
    SetHeight(FHeight - ClientHeight() + V);
}

TPoint TControl::ClientToScreen(TPoint P) const
{
    const QPoint g = FWidget->mapToGlobal(QPoint(P.X, P.Y));
    return {g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint P) const
{
    const QPoint l = FWidget->mapFromGlobal(QPoint(P.X, P.Y));
    return {l.x(), l.y()};
}

void TControl::SetAlign(TAlign V)
{
    if (V == FAlign)
        return;
    FAlign = V;
    if (FParent)
        FParent->AlignControl(this);
}

void TControl::SetVisible(bool V)
{
    if (V == FVisible)
        return;
    FVisible = V;
    // A parentless widget that is not a window is not shown now; SetParent applies FVisible when a
    // parent arrives.
    if (FParent || FWidget->isWindow())
        FWidget->setVisible(V);
    Perform(CM_VISIBLECHANGED, V, 0);
    if (FParent && FAlign != alNone)
        FParent->AlignControl(this);
}

bool TControl::Showing() const
{
    // Needs a parent; each ancestor is checked through its own Showing.
    return FVisible && FParent && FParent->Showing();
}

void TControl::SetEnabled(bool V)
{
    if (V == FEnabled)
        return;
    FEnabled = V;
    FWidget->setEnabled(V);
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor V)
{
    // Any call stops following the parent; an unchanged value returns early only if the color was
    // not already inherited.
    const bool wasParent = FParentColor;
    FParentColor = false;
    if (V == FColor && !wasParent)
        return;
    FColor = V;
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->FControls)
            if (c->FParentColor) {
                c->FColor = V;
                c->ColorChanged();
                c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
                c->Invalidate();
            }
    ColorChanged();
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool V)
{
    FParentColor = V;
    if (V && FParent) {
        FColor = FParent->FColor;
        ColorChanged();
        Invalidate();
    }
}

void TControl::DoFontChange(TObject*)
{
    // Any change that reaches this control's font through OnChange ends inheriting the parent's
    // font.
    FParentFont = false;
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->FControls)
            if (c->FParentFont) {
                // Same detach, copy and reattach order as SetParent, so the child keeps
                // FParentFont.
                c->FFont->OnChange = nullptr;
                c->FFont->Assign(FFont.get());
                c->FFont->OnChange = TNotifyEvent::Of<&TControl::DoFontChange>(c);
                c->FontChanged();
                c->Perform(CM_PARENTFONTCHANGED, 0, 0);
                c->Perform(CM_FONTCHANGED, 0, 0);
            }
    FontChanged();
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool V)
{
    FParentFont = V;
    if (V && FParent) {
        FFont->OnChange = nullptr;
        FFont->Assign(FParent->FFont.get());
        FFont->OnChange = TNotifyEvent::Of<&TControl::DoFontChange>(this);
        FontChanged();
        Perform(CM_FONTCHANGED, 0, 0);
    }
}

void TControl::SetText(const std::string& V)
{
    if (V == FText)
        return;
    FText = V;
    if (FWidget->isWindow())
        FWidget->setWindowTitle(ToQ(V));
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::ApplyHint()
{
    bool show = FShowHint;
    // The parent's ShowHint is used only while this control follows it.
    if (FParentShowHint && FParent)
        show = FParent->ShowHint();
    FWidget->setToolTip(show ? ToQ(FHint) : QString());
}

void TControl::SetHint(const std::string& V)
{
    FHint = V;
    ApplyHint();
}

void TControl::SetShowHint(bool V)
{
    // An explicit ShowHint stops following the parent; children that still follow it re-evaluate
    // against the new value.
    FParentShowHint = false;
    FShowHint = V;
    ApplyHint();
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->FControls)
            if (c->FParentShowHint)
                c->ApplyHint();
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool V)
{
    FParentShowHint = V;
    ApplyHint();
}

void TControl::ApplyCursor()
{
    // crDefault clears the widget's own cursor, so Qt's inherited cursor applies.
    if (FCursor == crDefault)
        FWidget->unsetCursor();
    else
        FWidget->setCursor(CursorFor(FCursor));
}

void TControl::SetCursor(TCursor V)
{
    if (V == FCursor)
        return;
    FCursor = V;
    ApplyCursor();
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetControlStyle(TControlStyle V)
{
    FControlStyle = V;
}

bool TControl::MouseCapture() const
{
    // Capture is global: at most one control holds it, through GCapture.
    return GCapture == this;
}

void TControl::Invalidate()
{
    FWidget->update();
}

void TControl::Repaint()
{
    // Paints at once only when the widget is visible.
    if (FWidget->isVisible())
        FWidget->repaint();
}

void TControl::Update()
{
    Repaint();
}

void TControl::BringToFront()
{
    FWidget->raise();
}
