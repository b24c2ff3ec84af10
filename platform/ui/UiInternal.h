#pragma once
// Pieces shared by the layer's own sources; not for users of the layer.

#include <QCursor>
#include <QWidget>
#include <unordered_map>

#include "ui/Controls.h"

// The widget behind controls that paint themselves: turns Qt events into messages.
class THostWidget : public QWidget {
public:
    THostWidget(TControl* Control, bool TopLevel);
    TControl* Control() const noexcept { return FControl; }
    void Attach(TControl* Control) noexcept { FControl = Control; }
    void Detach() noexcept { FControl = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TControl* FControl;
};

// The control behind each widget (so a widget leads back to its control), and the control that
// holds the mouse between a press and its release.
std::unordered_map<const QWidget*, TControl*>& ControlRegistry();
extern TControl* GCapture;

// Runs F, handing any exception to the application's exception hook (Qt must not see it).
template <class F>
void Guarded(F&& Fn);
void HandleGuardedException();

template <class F>
void Guarded(F&& Fn)
{
    try {
        Fn();
    } catch (...) {
        HandleGuardedException();
    }
}

// The Qt cursor for a cursor number (Forms.cpp owns the table).
QCursor CursorFor(TCursor Cursor);
// Sends CM_DIALOGCHAR to Root and everything under it until one takes it.
bool BroadcastDialogChar(TWinControl* Root, uint32_t CharCode);
// Form hooks called by the host widget of a top-level control.
bool FormCloseQuery(TControl* Form);
void FormShown(TControl* Form);
