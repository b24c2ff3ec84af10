#pragma once
// Controls over QWidget. Every control owns one widget (a windowless TGraphicControl too: a child
// widget that paints nothing of its own, so the parent shows through). Qt events reach a control
// as messages through its replaceable WindowProc; the default WndProc hands them to Dispatch,
// where subclasses handle the messages they want and call the base Dispatch for the rest
// (the "inherited" handling), which ends in DefaultHandler.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Components.h"
#include "ui/Graphics.h"
#include "ui/Messages.h"
#include "ui/UiTypes.h"

class QWidget;
class TWinControl;
class THostWidget;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TControlStyle = uint32_t;
enum : TControlStyle {
    csAcceptsControls = 1u << 0, csCaptureMouse = 1u << 1, csDesignInteractive = 1u << 2,
    csClickEvents = 1u << 3, csFramed = 1u << 4, csSetCaption = 1u << 5, csOpaque = 1u << 6,
    csDoubleClicks = 1u << 7, csFixedWidth = 1u << 8, csFixedHeight = 1u << 9,
    csNoDesignVisible = 1u << 10, csReplicatable = 1u << 11, csNoStdEvents = 1u << 12,
    csDisplayDragImage = 1u << 13, csReflector = 1u << 14, csActionClient = 1u << 15,
    csMenuEvents = 1u << 16, csNeedsBorderPaint = 1u << 17, csParentBackground = 1u << 18,
    csPannable = 1u << 19, csAlignWithMargins = 1u << 20, csGestures = 1u << 21,
    csPaintBlackOpaqueOnGlass = 1u << 22, csOverrideStylePaint = 1u << 23,
};

using TControlState = uint32_t;
enum : TControlState { csLButtonDown = 1u << 0, csClicked = 1u << 1, csFocusing = 1u << 2 };

// TBorderStyle (bsNone, bsSingle) is the first part of the form's border styles.
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;

enum TDragMode : uint8_t { dmManual, dmAutomatic };

// Cursor numbers of the screen's cursor table; programs add their own below -22.
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;
bool IdentToCursor(const std::string& Ident, int& Cursor);
bool CursorToIdent(int Cursor, std::string& Ident);

using TMouseEvent = TClosure<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TClosure<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// What a control asks of its window when it is made (the class style bits are honoured where Qt
// has an equivalent: without CS_HREDRAW and CS_VREDRAW a resize repaints only the new area).
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
struct TWindowClass {
    uint32_t style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
};
struct TCreateParams {
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    TWindowClass WindowClass;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    // The message hook: replace it to see every message first, keep the old value to pass on.
    TWndMethod WindowProc;
    // Sends a message through WindowProc and answers its Result.
    LRESULT Perform(uint32_t Msg, WPARAM WParam = 0, LPARAM LParam = 0);

    TWinControl* Parent() const noexcept { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const noexcept { return FLeft; }
    int Top() const noexcept { return FTop; }
    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    void SetLeft(int V) { SetBounds(V, FTop, FWidth, FHeight); }
    void SetTop(int V) { SetBounds(FLeft, V, FWidth, FHeight); }
    void SetWidth(int V) { SetBounds(FLeft, FTop, V, FHeight); }
    void SetHeight(int V) { SetBounds(FLeft, FTop, FWidth, V); }
    TRect BoundsRect() const noexcept { return Bounds(FLeft, FTop, FWidth, FHeight); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    void SetClientWidth(int V);
    void SetClientHeight(int V);
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
    TPoint ClientToScreen(TPoint P) const;
    TPoint ScreenToClient(TPoint P) const;

    TAlign Align() const noexcept { return FAlign; }
    void SetAlign(TAlign V);
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool V);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and so are all its parents (a form: shown on screen).
    virtual bool Showing() const;
    bool Enabled() const noexcept { return FEnabled; }
    virtual void SetEnabled(bool V);

    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor V);
    bool ParentColor() const noexcept { return FParentColor; }
    void SetParentColor(bool V);
    TFont* Font() const noexcept { return FFont.get(); }
    void SetFont(TFont* V) { FFont->Assign(V); }
    bool ParentFont() const noexcept { return FParentFont; }
    void SetParentFont(bool V);

    const std::string& Caption() const noexcept { return FText; }
    void SetCaption(const std::string& V) { SetText(V); }
    const std::string& Text() const noexcept { return FText; }
    void SetText(const std::string& V);
    const std::string& Hint() const noexcept { return FHint; }
    void SetHint(const std::string& V);
    bool ShowHint() const noexcept { return FShowHint; }
    void SetShowHint(bool V);
    bool ParentShowHint() const noexcept { return FParentShowHint; }
    void SetParentShowHint(bool V);
    TCursor Cursor() const noexcept { return FCursor; }
    void SetCursor(TCursor V);
    TDragMode DragMode() const noexcept { return FDragMode; }
    void SetDragMode(TDragMode V) noexcept { FDragMode = V; }
    bool ParentBiDiMode() const noexcept { return FParentBiDiMode; }
    void SetParentBiDiMode(bool V) noexcept { FParentBiDiMode = V; }

    TControlStyle ControlStyle() const noexcept { return FControlStyle; }
    void SetControlStyle(TControlStyle V);
    TControlState ControlState() const noexcept { return FControlState; }
    void SetControlState(TControlState V) noexcept { FControlState = V; }
    // Whether this control holds the mouse (a left press on a csCaptureMouse control).
    bool MouseCapture() const;

    // Asks for a repaint later; Repaint paints at once (when the control can be seen).
    virtual void Invalidate();
    void Repaint();
    void Update();
    void BringToFront();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;

    virtual void Click();
    virtual void DblClick();

    // The widget behind the control; the same for the control's whole life.
    QWidget* Widget() const noexcept { return FWidget; }

protected:
    // Subclasses that show a ready Qt widget pass it here (the control owns it).
    TControl(TComponent* AOwner, QWidget* AWidget);

    virtual void WndProc(TMessage& Message);
    // Message handlers: handle what you want, call the base Dispatch for the rest.
    virtual void Dispatch(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);

    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Resize();
    virtual void FontChanged();
    virtual void ColorChanged() {}
    // Paints the control's own face (TGraphicControl, TCustomControl); here nothing.
    virtual void PaintWidget(QPainter& Painter);
    void Loaded() override;

private:
    friend class THostWidget;
    friend class TWinControl;
    void Init();
    void DoFontChange(TObject*);
    void ApplyHint();
    void ApplyCursor();

    QWidget* FWidget = nullptr;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = alNone;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clWindow;
    bool FParentColor = false;
    std::unique_ptr<TFont> FFont;
    bool FParentFont = true;
    std::string FText;
    std::string FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TCursor FCursor = crDefault;
    TDragMode FDragMode = dmManual;
    bool FParentBiDiMode = true;
    TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    TControlState FControlState = 0;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const noexcept { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(static_cast<size_t>(Index)); }

    // The window: an opaque number naming this control's widget (see FindControl).
    HWND Handle() const noexcept;
    bool HandleAllocated() const noexcept { return true; }
    // Window re-creation: Qt keeps the widget, so this repaints; drop registration and message
    // hooks stay as they were.
    void RecreateWnd();

    // Lays the aligned children out again inside the client rectangle that AdjustClientRect
    // gives. AControl is the one that changed (or nullptr).
    void AlignControl(TControl* AControl);
    void Realign() { AlignControl(nullptr); }
    void DisableAlign() noexcept { ++FAlignLevel; }
    void EnableAlign();

    bool CanFocus() const;
    bool Focused() const;
    virtual void SetFocus();
    // Focus to the first child (in tab order) that can take it; false when none can.
    bool SelectFirst();
    int TabOrder() const noexcept { return FTabOrder; }
    void SetTabOrder(int V);
    bool TabStop() const noexcept { return FTabStop; }
    void SetTabStop(bool V);
    bool ParentBackground() const noexcept { return (ControlStyle() & csParentBackground) != 0; }
    void SetParentBackground(bool V);
    bool Ctl3D() const noexcept { return FCtl3D; }
    void SetCtl3D(bool V);
    bool DoubleBuffered() const noexcept { return FDoubleBuffered; }
    void SetDoubleBuffered(bool V) noexcept { FDoubleBuffered = V; }

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // Whether a drop of files on this control reaches it as WM_DROPFILES (see DragAcceptFiles).
    bool AcceptsFiles() const noexcept { return FAcceptFiles; }

protected:
    TWinControl(TComponent* AOwner, QWidget* AWidget);
    void Dispatch(TMessage& Message) override;
    virtual void AdjustClientRect(TRect& Rect);
    virtual void AlignControls(TControl* AControl, TRect& Rect);
    virtual void CreateParams(TCreateParams& Params);
    void PaintWidget(QPainter& Painter) override;

private:
    friend class TControl;
    friend class THostWidget;
    friend void DragAcceptFiles(HWND Wnd, bool Accept);
    void InsertControl(TControl* C);
    void RemoveControl(TControl* C);
    void ApplyCreateParams();

    std::vector<TControl*> FControls;
    int FAlignLevel = 0;
    bool FAlignPending = false;
    int FTabOrder = -1;
    bool FTabStop = false;
    bool FCtl3D = true;
    bool FDoubleBuffered = false;
    bool FAcceptFiles = false;
    bool FParamsApplied = false;
};

// A windowless control; paints with its canvas in Paint, over what its parent painted.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    TCanvas* Canvas() const noexcept { return FCanvas.get(); }

protected:
    // Runs in WM_PAINT with the canvas bound to the widget.
    virtual void Paint() {}
    void Dispatch(TMessage& Message) override;
    void PaintWidget(QPainter& Painter) override;
    // For a graphic control that is a button and takes the focus: Enter or Space clicks it (when
    // enabled). True when Message was one of those keys, which it then consumes.
    bool ClickOnButtonKey(TMessage& Message);

private:
    std::unique_ptr<TCanvas> FCanvas;
};

// A windowed control with its own canvas. Unless csOpaque is in its style, its area is first
// erased in Color, then Paint runs.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas* Canvas() const noexcept { return FCanvas.get(); }

protected:
    // Runs in WM_PAINT (after WM_ERASEBKGND) with the canvas bound to the widget.
    virtual void Paint() {}
    void Dispatch(TMessage& Message) override;
    void PaintWidget(QPainter& Painter) override;

private:
    std::unique_ptr<TCanvas> FCanvas;
};

// The control whose widget is Wnd (or lies under the widget Wnd), or nullptr.
TControl* FindControl(HWND Wnd);
TControl* FindControl(const QWidget* Widget);
// The control under a screen point, disabled ones included when AllowDisabled.
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled);
// The pointer position in screen coordinates (device-independent pixels).
bool GetCursorPos(TPoint& P);
// The control holding the mouse, or nullptr.
TControl* GetCaptureControl();
HWND GetCapture();
// Whether Caption marks Key (after a single '&', case-insensitive) as its accelerator.
bool IsAccel(uint32_t Key, const std::string& Caption);
// Registers (or withdraws) the control's window as a target for files dropped from the desktop;
// a drop then arrives as WM_DROPFILES with an HDROP (DropFiles.h) in WParam.
void DragAcceptFiles(HWND Wnd, bool Accept);
