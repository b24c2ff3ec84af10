#include "ui/Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <unordered_map>

#include "rtl/Threads.h"
#include "shell/DropFiles.h"
#include "ui/UiInternal.h"
#include "ui/UiQt.h"

namespace {

std::unordered_map<const QWidget*, TControl*>& Registry()
{
    static std::unordered_map<const QWidget*, TControl*> map;
    return map;
}

TControl* GCapture = nullptr;

const char* const kControlProperty = "hqControl";

WPARAM KeysOf(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods)
{
    WPARAM k = 0;
    if (Buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (Buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (Buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (Mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (Mods & Qt::ControlModifier) k |= MK_CONTROL;
    if (Mods & Qt::AltModifier) k |= MK_ALT;
    return k;
}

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

void HandleGuardedException()
{
    HandleApplicationException(std::current_exception());
}

// ---- host widget

THostWidget::THostWidget(TControl* Control, bool TopLevel)
    : QWidget(nullptr, TopLevel ? Qt::Window : Qt::Widget), FControl(Control)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

void THostWidget::paintEvent(QPaintEvent*)
{
    if (!FControl)
        return;
    QPainter p(this);
    Guarded([&] { FControl->PaintWidget(p); });
}

namespace {

uint32_t DownMessage(Qt::MouseButton B)
{
    return B == Qt::RightButton ? WM_RBUTTONDOWN : B == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
}
uint32_t UpMessage(Qt::MouseButton B)
{
    return B == Qt::RightButton ? WM_RBUTTONUP : B == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP;
}
uint32_t DblMessage(Qt::MouseButton B)
{
    return B == Qt::RightButton ? WM_RBUTTONDBLCLK : B == Qt::MiddleButton ? WM_MBUTTONDBLCLK : WM_LBUTTONDBLCLK;
}
bool Known(Qt::MouseButton B)
{
    return B == Qt::LeftButton || B == Qt::RightButton || B == Qt::MiddleButton;
}

}  // namespace

void THostWidget::mousePressEvent(QMouseEvent* e)
{
    if (!FControl || !Known(e->button()))
        return;
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && (FControl->ControlStyle() & csCaptureMouse))
        GCapture = FControl;
    TControl* c = FControl;
    Guarded([&] { c->Perform(DownMessage(e->button()), KeysOf(e->buttons(), e->modifiers()), MakeLParam(pos.x(), pos.y())); });
}

void THostWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!FControl || !Known(e->button()))
        return;
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && (FControl->ControlStyle() & csCaptureMouse))
        GCapture = FControl;
    const uint32_t msg = (FControl->ControlStyle() & csDoubleClicks) ? DblMessage(e->button()) : DownMessage(e->button());
    TControl* c = FControl;
    Guarded([&] { c->Perform(msg, KeysOf(e->buttons(), e->modifiers()), MakeLParam(pos.x(), pos.y())); });
}

void THostWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (!FControl || !Known(e->button()))
        return;
    const QPoint pos = e->position().toPoint();
    const bool captured = e->button() == Qt::LeftButton && GCapture == FControl;
    if (e->button() == Qt::LeftButton && GCapture == FControl)
        GCapture = nullptr;
    // Without the capture a release over somewhere else belongs to whatever is there.
    if (!captured && !rect().contains(pos))
        return;
    TControl* c = FControl;
    Guarded([&] { c->Perform(UpMessage(e->button()), KeysOf(e->buttons(), e->modifiers()), MakeLParam(pos.x(), pos.y())); });
}

void THostWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (!FControl)
        return;
    const QPoint pos = e->position().toPoint();
    TControl* c = FControl;
    Guarded([&] { c->Perform(WM_MOUSEMOVE, KeysOf(e->buttons(), e->modifiers()), MakeLParam(pos.x(), pos.y())); });
}

void THostWidget::enterEvent(QEnterEvent*)
{
    if (TControl* c = FControl)
        Guarded([&] { c->Perform(CM_MOUSEENTER, 0, 0); });
}

void THostWidget::leaveEvent(QEvent*)
{
    if (TControl* c = FControl)
        Guarded([&] { c->Perform(CM_MOUSELEAVE, 0, 0); });
}

void THostWidget::resizeEvent(QResizeEvent*)
{
    TControl* c = FControl;
    if (!c || (width() == c->ClientWidth() && height() == c->ClientHeight()))
        return;
    // Resized from outside (the window manager): take the size over.
    Guarded([&] {
        const int dw = c->Width() - c->ClientWidth(), dh = c->Height() - c->ClientHeight();
        c->FWidth = width() + dw;
        c->FHeight = height() + dh;
        c->Perform(WM_SIZE, 0, MakeLParam(width(), height()));
    });
}

void THostWidget::showEvent(QShowEvent*)
{
    if (auto* w = dynamic_cast<TWinControl*>(FControl))
        w->ApplyCreateParams();
    if (FControl && isWindow())
        Guarded([&] { FormShown(FControl); });
}

namespace {

std::vector<std::string> DroppedPaths(const QMimeData* Mime)
{
    if (!Mime)
        return {};
    if (Mime->hasFormat("text/uri-list"))
        return LocalPathsFromUriList(Mime->data("text/uri-list").toStdString());
    std::vector<std::string> paths;
    for (const QUrl& u : Mime->urls())
        if (u.isLocalFile())
            paths.push_back(FromQ(u.toLocalFile()));
    return paths;
}

bool AcceptsDrop(TControl* C, const QMimeData* Mime)
{
    auto* w = dynamic_cast<TWinControl*>(C);
    return w && w->AcceptsFiles() && !DroppedPaths(Mime).empty();
}

}  // namespace

void THostWidget::dragEnterEvent(QDragEnterEvent* e)
{
    if (AcceptsDrop(FControl, e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void THostWidget::dragMoveEvent(QDragMoveEvent* e)
{
    if (AcceptsDrop(FControl, e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void THostWidget::dropEvent(QDropEvent* e)
{
    if (!AcceptsDrop(FControl, e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    HDROP drop = DragCreateList(DroppedPaths(e->mimeData()));
    TControl* c = FControl;
    Guarded([&] { c->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0); });
}

void THostWidget::keyPressEvent(QKeyEvent* e)
{
    auto* w = dynamic_cast<TWinControl*>(FControl);
    if (w && isWindow() && (e->modifiers() & Qt::AltModifier)) {
        uint32_t code = 0;
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
            code = static_cast<uint32_t>('A' + (e->key() - Qt::Key_A));
        else if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9)
            code = static_cast<uint32_t>('0' + (e->key() - Qt::Key_0));
        else if (!e->text().isEmpty())
            code = e->text().at(0).unicode();
        bool taken = false;
        if (code)
            Guarded([&] { taken = BroadcastDialogChar(w, code); });
        if (taken) {
            e->accept();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void THostWidget::closeEvent(QCloseEvent* e)
{
    bool ok = true;
    if (FControl && isWindow())
        Guarded([&] { ok = FormCloseQuery(FControl); });
    if (ok)
        e->accept();
    else
        e->ignore();
}

bool BroadcastDialogChar(TWinControl* Root, uint32_t CharCode)
{
    for (int i = 0; i < Root->ControlCount(); ++i) {
        TControl* c = Root->Controls(i);
        if (!c->Visible())
            continue;
        if (c->Perform(CM_DIALOGCHAR, CharCode, 0) != 0)
            return true;
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (BroadcastDialogChar(w, CharCode))
                return true;
    }
    return false;
}

// ---- TControl

TControl::TControl(TComponent* AOwner) : TControl(AOwner, nullptr) {}

TControl::TControl(TComponent* AOwner, QWidget* AWidget) : TComponent(AOwner), FWidget(AWidget)
{
    if (!FWidget)
        FWidget = new THostWidget(nullptr, false);
    if (auto* h = dynamic_cast<THostWidget*>(FWidget); h && !h->Control())
        h->Attach(this);
    Init();
}

void TControl::Init()
{
    FFont.reset(new TFont);
    FFont->OnChange = TNotifyEvent::Of<&TControl::DoFontChange>(this);
    FParentColor = true;
    WindowProc = TWndMethod::Of<&TControl::WndProc>(this);
    Registry()[FWidget] = this;
    FWidget->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

TControl::~TControl()
{
    if (GCapture == this)
        GCapture = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
    Registry().erase(FWidget);
    if (auto* h = dynamic_cast<THostWidget*>(FWidget))
        h->Detach();
    delete FWidget;
    FWidget = nullptr;
}

LRESULT TControl::Perform(uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage m{Msg, WParam, LParam, 0};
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
        FWidget->setParent(FParent->FWidget);
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
        FParent->InsertControl(this);
        if (FParentColor)
            FColor = FParent->FColor;
        if (FParentFont) {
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
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    const bool moved = ALeft != FLeft || ATop != FTop;
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    if (!moved && !sized)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FWidget->isWindow()) {
        FWidget->resize(ClientWidth(), ClientHeight());
    } else {
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    }
    if (sized)
        Perform(WM_SIZE, 0, MakeLParam(ClientWidth(), ClientHeight()));
    if (FParent && FAlign != alNone)
        FParent->AlignControl(this);
}

void TControl::SetClientWidth(int V)
{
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
    if (FParent || FWidget->isWindow())
        FWidget->setVisible(V);
    Perform(CM_VISIBLECHANGED, V, 0);
    if (FParent && FAlign != alNone)
        FParent->AlignControl(this);
}

bool TControl::Showing() const
{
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
    FParentFont = false;
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->FControls)
            if (c->FParentFont) {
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
    return GCapture == this;
}

void TControl::Invalidate()
{
    FWidget->update();
}

void TControl::Repaint()
{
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

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, nullptr) {}

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {}

TWinControl::~TWinControl()
{
    // Children keep their own widgets: take them out of ours before it goes.
    while (!FControls.empty())
        FControls.back()->SetParent(nullptr);
}

HWND TWinControl::Handle() const noexcept
{
    return reinterpret_cast<HWND>(Widget());
}

void TWinControl::RecreateWnd()
{
    Invalidate();
}

void TWinControl::InsertControl(TControl* C)
{
    FControls.push_back(C);
}

void TWinControl::RemoveControl(TControl* C)
{
    FControls.erase(std::remove(FControls.begin(), FControls.end(), C), FControls.end());
    if (C->Align() != alNone)
        AlignControl(nullptr);
}

void TWinControl::EnableAlign()
{
    if (FAlignLevel > 0 && --FAlignLevel == 0 && FAlignPending) {
        FAlignPending = false;
        AlignControl(nullptr);
    }
}

void TWinControl::AlignControl(TControl* AControl)
{
    if (FAlignLevel > 0 || HasState(csLoading | csDestroying)) {
        FAlignPending = true;
        return;
    }
    FAlignPending = false;
    TRect r = ClientRect();
    AdjustClientRect(r);
    ++FAlignLevel;
    try {
        AlignControls(AControl, r);
    } catch (...) {
        --FAlignLevel;
        throw;
    }
    --FAlignLevel;
    // A child that asked while we were busy gets its turn now.
    if (FAlignPending) {
        FAlignPending = false;
        TRect again = ClientRect();
        AdjustClientRect(again);
        ++FAlignLevel;
        AlignControls(nullptr, again);
        --FAlignLevel;
        FAlignPending = false;
    }
}

void TWinControl::AdjustClientRect(TRect&) {}

void TWinControl::AlignControls(TControl*, TRect& R)
{
    auto pick = [&](TAlign A) {
        std::vector<TControl*> v;
        for (TControl* c : FControls)
            if (c->Align() == A && c->Visible())
                v.push_back(c);
        return v;
    };
    auto tops = pick(alTop);
    std::stable_sort(tops.begin(), tops.end(), [](TControl* a, TControl* b) { return a->Top() < b->Top(); });
    for (TControl* c : tops) {
        c->SetBounds(R.Left, R.Top, R.Width(), c->Height());
        R.Top += c->Height();
    }
    auto bottoms = pick(alBottom);
    std::stable_sort(bottoms.begin(), bottoms.end(),
                     [](TControl* a, TControl* b) { return a->Top() + a->Height() > b->Top() + b->Height(); });
    for (TControl* c : bottoms) {
        c->SetBounds(R.Left, R.Bottom - c->Height(), R.Width(), c->Height());
        R.Bottom -= c->Height();
    }
    auto lefts = pick(alLeft);
    std::stable_sort(lefts.begin(), lefts.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
    for (TControl* c : lefts) {
        c->SetBounds(R.Left, R.Top, c->Width(), std::max(0, R.Height()));
        R.Left += c->Width();
    }
    auto rights = pick(alRight);
    std::stable_sort(rights.begin(), rights.end(),
                     [](TControl* a, TControl* b) { return a->Left() + a->Width() > b->Left() + b->Width(); });
    for (TControl* c : rights) {
        c->SetBounds(R.Right - c->Width(), R.Top, c->Width(), std::max(0, R.Height()));
        R.Right -= c->Width();
    }
    for (TControl* c : pick(alClient))
        c->SetBounds(R.Left, R.Top, std::max(0, R.Width()), std::max(0, R.Height()));
}

void TWinControl::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SIZE:
        AlignControl(nullptr);
        Resize();
        return;
    case WM_ERASEBKGND:
        if (auto* p = reinterpret_cast<QPainter*>(Message.WParam)) {
            p->fillRect(QRect(0, 0, Width(), Height()), ToQColor(Color()));
            Message.Result = 1;
        }
        return;
    case CM_ENABLEDCHANGED:
        for (TControl* c : FControls)
            c->Invalidate();
        TControl::Dispatch(Message);
        return;
    case WM_SETFOCUS:
        if (OnEnter)
            OnEnter(this);
        return;
    case WM_KILLFOCUS:
        if (OnExit)
            OnExit(this);
        return;
    default:
        TControl::Dispatch(Message);
    }
}

void TWinControl::PaintWidget(QPainter& Painter)
{
    if (!(ControlStyle() & (csOpaque | csParentBackground)))
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&Painter), 0);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

void TWinControl::CreateParams(TCreateParams&) {}

void TWinControl::ApplyCreateParams()
{
    if (FParamsApplied)
        return;
    FParamsApplied = true;
    TCreateParams p;
    CreateParams(p);
    Widget()->setAttribute(Qt::WA_StaticContents, !(p.WindowClass.style & (CS_HREDRAW | CS_VREDRAW)));
}

bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() const
{
    return Widget()->hasFocus();
}

void TWinControl::SetFocus()
{
    if (Widget()->focusPolicy() == Qt::NoFocus)
        Widget()->setFocusPolicy(Qt::StrongFocus);
    Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::SelectFirst()
{
    std::vector<TWinControl*> v;
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            v.push_back(w);
    std::stable_sort(v.begin(), v.end(), [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* w : v)
        if (w->CanFocus()) {
            w->SetFocus();
            return true;
        }
    return false;
}

void TWinControl::SetTabOrder(int V)
{
    FTabOrder = V;
}

void TWinControl::SetTabStop(bool V)
{
    FTabStop = V;
    if (dynamic_cast<THostWidget*>(Widget()))
        Widget()->setFocusPolicy(V ? Qt::StrongFocus : Qt::NoFocus);
}

void TWinControl::SetParentBackground(bool V)
{
    SetControlStyle(V ? (ControlStyle() | csParentBackground) : (ControlStyle() & ~csParentBackground));
    Invalidate();
}

void TWinControl::SetCtl3D(bool V)
{
    if (V == FCtl3D)
        return;
    FCtl3D = V;
    Perform(CM_CTL3DCHANGED, 0, 0);
}

// ---- painted controls

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(new TCanvas) {}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintWidget(QPainter& Painter)
{
    TCanvas::TPaintScope scope(FCanvas.get(), Painter);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

void TGraphicControl::Dispatch(TMessage& Message)
{
    if (Message.Msg == WM_PAINT) {
        if (FCanvas->Painter())
            Paint();
        return;
    }
    TControl::Dispatch(Message);
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(new TCanvas) {}
TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWidget(QPainter& Painter)
{
    if (!(ControlStyle() & (csOpaque | csParentBackground)))
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&Painter), 0);
    TCanvas::TPaintScope scope(FCanvas.get(), Painter);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

void TCustomControl::Dispatch(TMessage& Message)
{
    if (Message.Msg == WM_PAINT) {
        if (FCanvas->Painter())
            Paint();
        return;
    }
    TWinControl::Dispatch(Message);
}

// ---- free routines

TControl* FindControl(HWND Wnd)
{
    auto* w = reinterpret_cast<const QWidget*>(Wnd);
    auto& reg = Registry();
    auto it = reg.find(w);
    return it == reg.end() ? nullptr : it->second;
}

TControl* FindControl(const QWidget* Widget)
{
    auto& reg = Registry();
    for (const QWidget* w = Widget; w; w = w->parentWidget()) {
        auto it = reg.find(w);
        if (it != reg.end())
            return it->second;
    }
    return nullptr;
}

TControl* FindDragTarget(TPoint Pos, bool AllowDisabled)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    TControl* c = FindControl(QApplication::widgetAt(QPoint(Pos.X, Pos.Y)));
    while (c && !AllowDisabled && !c->Enabled())
        c = c->Parent();
    return c;
}

bool GetCursorPos(TPoint& P)
{
    const QPoint p = QCursor::pos();
    P = {p.x(), p.y()};
    return true;
}

TControl* GetCaptureControl()
{
    return GCapture;
}

HWND GetCapture()
{
    return GCapture ? reinterpret_cast<HWND>(GCapture->Widget()) : 0;
}

bool IsAccel(uint32_t Key, const std::string& Caption)
{
    const QString s = ToQ(Caption);
    for (int i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '&')
            continue;
        if (s[i + 1] == '&') {
            ++i;
            continue;
        }
        return s[i + 1].toUpper() == QChar(static_cast<char32_t>(Key)).toUpper();
    }
    return false;
}

void DragAcceptFiles(HWND Wnd, bool Accept)
{
    auto* w = dynamic_cast<TWinControl*>(FindControl(Wnd));
    if (!w)
        return;
    w->FAcceptFiles = Accept;
    w->Widget()->setAcceptDrops(Accept);
}
