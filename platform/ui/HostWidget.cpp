/*
 * Bridges a Qt widget to the TControl it hosts: Qt mouse, key, focus, resize, drag-and-drop, show
 * and close events become the control's messages, sent through Perform and each wrapped in
 * Guarded. Mouse capture lives in the shared GCapture, which is set on a left press over a control
 * with csCaptureMouse and cleared on the matching left release. A top-level host also routes show
 * and close to FormShown and FormCloseQuery, and broadcasts Alt-key characters as CM_DIALOGCHAR
 * down the control tree. With no control attached, most handlers do nothing.
 */
#include "ui/UiInternal.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "shell/DropFiles.h"
#include "ui/UiQt.h"

namespace {

// Builds the MK_ flag word from the buttons and modifiers reported by the event, for the WParam of
// mouse messages.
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

}  // namespace

THostWidget::THostWidget(TControl* Control, bool TopLevel)
    : QWidget(nullptr, TopLevel ? Qt::Window : Qt::Widget), FControl(Control)
{
    // Mouse tracking makes moves arrive with no button pressed, so WM_MOUSEMOVE is sent for every
    // move over the widget.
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
// Other buttons are dropped by the press, release and double-click handlers.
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
    // Without csDoubleClicks the second click arrives as another down message, so the control sees
    // two plain presses.
    const uint32_t msg = (FControl->ControlStyle() & csDoubleClicks) ? DblMessage(e->button()) : DownMessage(e->button());
    TControl* c = FControl;
    Guarded([&] { c->Perform(msg, KeysOf(e->buttons(), e->modifiers()), MakeLParam(pos.x(), pos.y())); });
}

void THostWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (!FControl || !Known(e->button()))
        return;
    const QPoint pos = e->position().toPoint();
    // Captured only for the left button when this control holds GCapture; the capture is cleared
    // before the message is sent.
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
    // A widget already at the control's client size needs nothing, so only a differing size is
    // taken over.
    if (!c || (width() == c->ClientWidth() && height() == c->ClientHeight()))
        return;
    // Resized from outside (the window manager): take the size over.
    Guarded([&] {
        // The border difference is kept: with Width 200 and ClientWidth 196, dw is 4, so a widget
        // 300 wide gives FWidth 304.
        const int dw = c->Width() - c->ClientWidth(), dh = c->Height() - c->ClientHeight();
        c->FWidth = width() + dw;
        c->FHeight = height() + dh;
        c->Perform(WM_SIZE, 0, MakeLParam(width(), height()));
    });
}

void THostWidget::showEvent(QShowEvent*)
{
    // Create params are applied on every show of any windowed control; only a window also runs
    // FormShown.
    if (auto* w = dynamic_cast<TWinControl*>(FControl))
        w->ApplyCreateParams();
    if (FControl && isWindow())
        Guarded([&] { FormShown(FControl); });
}

std::vector<std::string> LocalFilePaths(const QMimeData* Mime)
{
    if (!Mime)
        return {};
    // The raw URI list is preferred when present; otherwise only URLs that are local files are
    // kept. Null data gives an empty list.
    if (Mime->hasFormat("text/uri-list"))
        return LocalPathsFromUriList(Mime->data("text/uri-list").toStdString());
    std::vector<std::string> paths;
    for (const QUrl& u : Mime->urls())
        if (u.isLocalFile())
            paths.push_back(FromQ(u.toLocalFile()));
    return paths;
}

namespace {

bool AcceptsDrop(TControl* C, const QMimeData* Mime)
{
    auto* w = dynamic_cast<TWinControl*>(C);
    // A drop is offered only to windowed controls with AcceptsFiles, and only when at least one
    // local file path is present.
    return w && w->AcceptsFiles() && !LocalFilePaths(Mime).empty();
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
    // The paths are read again here and packed into a drop handle, which is passed as the WParam
    // of WM_DROPFILES.
    HDROP drop = DragCreateList(LocalFilePaths(e->mimeData()));
    TControl* c = FControl;
    Guarded([&] { c->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0); });
}

void THostWidget::focusInEvent(QFocusEvent* e)
{
    // Controls that paint themselves draw their own focus mark.
    update();
    QWidget::focusInEvent(e);
}

void THostWidget::focusOutEvent(QFocusEvent* e)
{
    update();
    QWidget::focusOutEvent(e);
}

void THostWidget::keyPressEvent(QKeyEvent* e)
{
    // Enter and Space go to the focused control first: a button takes them as a press.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // Only child hosts take this path, and only for unmodified, non-repeated presses; the keypad
    // flag is masked off so keypad Enter also counts.
    if (FControl && !isWindow() && mods == Qt::NoModifier && !e->isAutoRepeat()) {
        WPARAM key = 0;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            key = VK_RETURN;
        else if (e->key() == Qt::Key_Space)
            key = VK_SPACE;
        LRESULT taken = 0;
        if (key) {
            TControl* c = FControl;
            Guarded([&] { taken = c->Perform(WM_KEYDOWN, key, 0); });
        }
        // A nonzero result from Perform, such as TGraphicControl::ClickOnButtonKey returns, marks
        // the key taken; otherwise the key falls through.
        if (taken) {
            e->accept();
            return;
        }
    }
    auto* w = dynamic_cast<TWinControl*>(FControl);
    if (w && isWindow() && (e->modifiers() & Qt::AltModifier)) {
        uint32_t code = 0;
        // Alt+letter and Alt+digit become upper-case ASCII codes, so Alt+F gives 'F'; other keys
        // use the first UTF-16 unit of their text.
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
    // A non-window host, or one with no control, always accepts the close.
    if (FControl && isWindow())
        Guarded([&] { ok = FormCloseQuery(FControl); });
    if (ok)
        e->accept();
    else
        e->ignore();
}

// Searches depth-first in child order; an invisible control is skipped together with all its
// children, and the first nonzero CM_DIALOGCHAR answer ends the search with true.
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
