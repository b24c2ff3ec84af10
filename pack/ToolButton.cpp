/*
 * A windowless tool button that paints itself and runs its own press state. Painting draws a
 * themed or classic frame, then an optional image from an image list, then a centred caption and a
 * focus rectangle. Mouse-down marks the button down and starts a drag, and any move during the
 * drag switches to the exclusive look. Mouse-up inside raises the button (only when AllowAllUp
 * allows it) and then clicks. Flat-button hover runs through CM_MOUSEENTER/CM_MOUSELEAVE, which
 * Dispatch routes to MouseEnter and MouseLeave, and RegisterTsButtons makes both classes known to
 * the form reader exactly once.
 */
#include "pack/ToolButton.h"

#include <QWidget>
#include <mutex>

#include "ui/Filer.h"

TtsCustomToolButton::TtsCustomToolButton(TComponent* AOwner) : TGraphicControl(AOwner)
{
    // Registering here lets a button made in code also make its classes readable from stored
    // forms; call_once makes every later call do nothing.
    RegisterTsButtons();
    SetBounds(0, 0, 23, 22);
    // Not opaque: a transparent button lets its parent's painting show through.
    SetControlStyle(csCaptureMouse | csDoubleClicks);
    SetParentFont(true);
    SetColor(clBtnFace);
    // A keyboard reaches it with Tab and presses it with Enter or Space.
    Widget()->setFocusPolicy(Qt::StrongFocus);
}

TtsCustomToolButton::~TtsCustomToolButton() = default;

void TtsCustomToolButton::Click()
{
    TGraphicControl::Click();
}

void TtsCustomToolButton::Loaded()
{
    TGraphicControl::Loaded();
}

void TtsCustomToolButton::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    // When the assigned image list is destroyed the button drops its pointer, so no later Paint
    // reaches the freed list.
    if (Operation == opRemove && AComponent && AComponent == FImages)
        SetImagesList(nullptr);
}

void TtsCustomToolButton::SetFlat(bool V)
{
    if (FFlat == V)
        return;
    FFlat = V;
    Invalidate();
}

void TtsCustomToolButton::SetMargin(int V)
{
    // -1 is the lowest margin accepted and is also the registered default; lower values are
    // ignored and change nothing.
    if (V < -1 || FMargin == V)
        return;
    FMargin = V;
    Invalidate();
}

void TtsCustomToolButton::SetSpacing(int V)
{
    if (FSpacing == V)
        return;
    FSpacing = V;
    Invalidate();
}

void TtsCustomToolButton::SetTransparent(bool V)
{
    if (FTransparent == V)
        return;
    FTransparent = V;
    // csOpaque is kept as the inverse of Transparent, so an opaque button hides its parent's
    // painting beneath it.
    SetControlStyle(V ? ControlStyle() & ~csOpaque : ControlStyle() | csOpaque);
    Invalidate();
}

void TtsCustomToolButton::SetImagesList(TCustomImageList* V)
{
    if (FImages == V)
        return;
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = V;
    // Told when the list goes, whoever owns it.
    if (FImages)
        FImages->FreeNotification(this);
    Invalidate();
}

void TtsCustomToolButton::SetImageIndexValue(TImageIndex V)
{
    if (FImageIndex == V)
        return;
    FImageIndex = V;
    Invalidate();
}

void TtsCustomToolButton::Paint()
{
    // Keeps FState in step with Enabled: disabling forces bsDisabled and ends any drag, and
    // re-enabling returns to bsUp, so a stale disabled look never survives.
    if (!Enabled()) {
        FState = bsDisabled;
        FDragging = false;
    } else if (FState == bsDisabled) {
        FState = bsUp;
    }
    TCanvas* canvas = Canvas();
    canvas->SetFont(Font());
    const bool downLook = FState == bsDown || FState == bsExclusive;

    if (StyleServicesEnabled()) {
        // Transparent: the parent's painting already shows through the windowless button.
        if (!FTransparent)
            FillRectColor(canvas->Handle(), ClientRect(), Parent() ? Parent()->Color() : Color());
        // Look priority is disabled, then pressed (bsDown or bsExclusive), then hot while the
        // pointer is over the button.
        TThemedButtonState look = tbsNormal;
        if (!Enabled())
            look = tbsDisabled;
        else if (downLook)
            look = tbsPressed;
        else if (FMouseInControl)
            look = tbsHot;
        DrawThemedButton(canvas->Handle(), ClientRect(), FFlat, look);
        if (look == tbsPressed && FFlat)
            canvas->Font()->SetColor(clHighlightText);
    } else {
        TRect r = Rect(0, 0, Width(), Height());
        if (!FFlat) {
            DrawFrameControl(canvas->Handle(), r, DFC_BUTTON,
                             DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (downLook ? DFCS_PUSHED : 0));
        } else {
            // A classic flat button shows an edge only while pressed, hovered or at design time;
            // otherwise it only fills with Color, and not even that when transparent.
            if (downLook || (FMouseInControl && FState != bsDisabled) || HasState(csDesigning)) {
                DrawEdge(canvas->Handle(), r, downLook ? BDR_SUNKENOUTER : BDR_RAISEDINNER,
                         BF_RECT | (FTransparent ? 0 : BF_MIDDLE));
            } else if (!FTransparent) {
                canvas->Brush()->SetColor(Color());
                canvas->FillRect(r);
            }
            // Shrinks the rectangle by one pixel so the exclusive pattern below stays inside the
            // drawn edge.
            InflateRect(r, -1, -1);
        }
        if (FState == bsExclusive && (!FFlat || !FMouseInControl)) {
            canvas->Brush()->SetBitmap(AllocPatternBitmap(clBtnFace, clBtnHighlight));
            canvas->FillRect(r);
            canvas->Brush()->SetBitmap(nullptr);
        }
    }

    // The image is drawn first because whether it exists decides where the caption's rectangle
    // starts.
    const bool hasImage = DrawButtonImage();
    DrawCaptionText(GetTextRect(hasImage));
    if (Widget()->hasFocus())
        DrawFocusRect(canvas->Handle(), ClientRect());
}

bool TtsCustomToolButton::DrawButtonImage()
{
    if (!FImages || FImages->Count() < 1 || FImageIndex < 0 || FImageIndex >= FImages->Count())
        return false;
    int x = 2;
    // Centres the image vertically: a 22-pixel button with 16-pixel images gives y = 3.
    const int y = (Height() - FImages->Height()) / 2;
    // Without a caption the image is centred horizontally: width 23 and image width 16 give x = 11
    // - 8 = 3.
    if (Caption().empty())
        x = Width() / 2 - FImages->Width() / 2;
    // Always the normal look: the frame alone shows a disabled button.
    FImages->Draw(Canvas(), x, y, FImageIndex, true);
    return true;
}

TRect TtsCustomToolButton::GetTextRect(bool HasImage)
{
    const int h = Canvas()->TextHeight("0");
    // The caption starts right of the image plus 2 pixels; with a text height of 13 in a 22-pixel
    // button its top is (22 - 13) / 2 = 4.
    return Rect(HasImage ? FImages->Width() + 2 : 0, (Height() - h) / 2, Width(), Height());
}

void TtsCustomToolButton::DrawCaptionText(TRect R)
{
    if (Caption().empty())
        return;
    Canvas()->Brush()->SetStyle(bsClear);
    DrawText(Canvas()->Handle(), Caption(), R, DT_CENTER | DT_VCENTER);
}

void TtsCustomToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !Enabled())
        return;
    // A button that is already down keeps its state; only the drag starts.
    if (!FDown) {
        FState = bsDown;
        FDown = true;
        Invalidate();
    }
    FDragging = true;
}

void TtsCustomToolButton::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    // Any move during a drag, even inside the button, switches to bsExclusive.
    if (FDragging) {
        if (FState != bsExclusive) {
            FState = bsExclusive;
            Invalidate();
        }
    } else if (!FMouseInControl) {
        TrackMouse();
    }
}

void TtsCustomToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!FDragging)
        return;
    FDragging = false;
    // The bottom edge counts as inside, the right edge does not.
    const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
    if (inside) {
        // Raises only when AllowAllUp is set; a button that stays down is still repainted to drop
        // the exclusive look.
        RaiseButton();
        if (FDown)
            Repaint();
    } else {
        FState = bsExclusive;
        Repaint();
    }
    // The click comes after the state settles, so a Click handler sees the final FDown.
    if (inside)
        Click();
}

void TtsCustomToolButton::RaiseButton()
{
    // Without AllowAllUp a pressed button stays down; this method never sets it down.
    if (!FDown || !FAllowAllUp)
        return;
    FDown = false;
    FState = bsUp;
    Repaint();
}

void TtsCustomToolButton::TrackMouse()
{
    if (!FFlat || !Enabled())
        return;
    TPoint p;
    GetCursorPos(p);
    // Set the opposite way round so the message below finds something to change.
    FMouseInControl = FindDragTarget(p, true) != this;
    // With the pointer over the button, FindDragTarget returns this, so the flag becomes false,
    // CM_MOUSEENTER is sent, and MouseEnter sets the flag back to true.
    Perform(FMouseInControl ? CM_MOUSELEAVE : CM_MOUSEENTER);
}

void TtsCustomToolButton::MouseEnter()
{
    // Hover counts only for an enabled flat button that is not already hot, not auto-dragging and
    // with no mouse capture; when style services are on, every button tracks hover.
    const bool worthy = FFlat && !FMouseInControl && Enabled() && DragMode() != dmAutomatic && GetCapture() == 0;
    if ((worthy || StyleServicesEnabled()) && !HasState(csDesigning)) {
        FMouseInControl = true;
        if (Enabled())
            Repaint();
    }
}

void TtsCustomToolButton::MouseLeave()
{
    const bool worthy = FFlat && FMouseInControl && Enabled() && !FDragging;
    // Leaving is ignored mid-drag, so the hot look stays until the drag ends, unless style
    // services are on.
    if (worthy || StyleServicesEnabled()) {
        FMouseInControl = false;
        if (Enabled())
            Repaint();
    }
}

void TtsCustomToolButton::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_KEYDOWN:
        // Keys that ClickOnButtonKey handles (Enter or Space presses) never reach the base
        // handler.
        if (!ClickOnButtonKey(Message))
            TGraphicControl::Dispatch(Message);
        return;
    case WM_LBUTTONDBLCLK:
        TGraphicControl::Dispatch(Message);
        // A double click becomes DblClick only on a button that is down.
        if (FDown)
            DblClick();
        return;
    case CM_ENABLEDCHANGED:
        TGraphicControl::Dispatch(Message);
        TrackMouse();
        Repaint();
        return;
    case CM_DIALOGCHAR:
        // The accelerator clicks only an enabled, visible button whose parent is showing; Result 1
        // reports the character as handled.
        if (IsAccel(static_cast<uint32_t>(Message.WParam), Caption()) && Enabled() && Visible() && Parent() &&
            Parent()->Showing()) {
            Click();
            Message.Result = 1;
            return;
        }
        TGraphicControl::Dispatch(Message);
        return;
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_SYSCOLORCHANGE:
        TGraphicControl::Dispatch(Message);
        // Font, text and system-colour changes all alter the drawing, so each one repaints.
        Invalidate();
        return;
    case CM_MOUSEENTER:
        TGraphicControl::Dispatch(Message);
        MouseEnter();
        return;
    case CM_MOUSELEAVE:
        TGraphicControl::Dispatch(Message);
        MouseLeave();
        return;
    default:
        TGraphicControl::Dispatch(Message);
    }
}

void RegisterTsButtons()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using B = TtsCustomToolButton;
        // Margin and Spacing arrive as 64-bit integers and are narrowed before their setters, so
        // Margin's -1 floor still applies to stored values.
        RegisterClass<B, TGraphicControl>("TtsCustomToolButton")
            .Bool("AllowAllUp", &B::AllowAllUp, &B::SetAllowAllUp).Default(1)
            .Bool("Flat", &B::Flat, &B::SetFlat).Default(0)
            .Int("Margin", &B::Margin, [](B& b, int64_t v) { b.SetMargin(static_cast<int>(v)); }).Default(-1)
            .Int("Spacing", &B::Spacing, [](B& b, int64_t v) { b.SetSpacing(static_cast<int>(v)); }).Default(4)
            .Bool("Transparent", &B::Transparent, &B::SetTransparent)
            .String("About", &B::About, &B::SetAbout);
        using T = TtsToolButton;
        // TtsToolButton adds the image list reference and ImageIndex on top of every inherited
        // property.
        RegisterClass<T, B>("TtsToolButton")
            .Component<TCustomImageList>("Images", &T::Images, &T::SetImages)
            .Int("ImageIndex", &T::ImageIndex, [](T& b, int64_t v) { b.SetImageIndex(static_cast<int>(v)); });
    });
}
