/*
 * Holds the global widget-to-control registry and the capture pointer, plus free routines that
 * translate between windows, widgets, screen points and controls. An HWND here is a QWidget
 * address, so FindControl(HWND) looks it up directly. The widget overload walks up the parent
 * widgets until it reaches a registered one.
 */
#include "ui/Controls.h"

#include <QApplication>
#include <unordered_map>

#include "rtl/Threads.h"
#include "ui/UiInternal.h"
#include "ui/UiQt.h"

std::unordered_map<const QWidget*, TControl*>& ControlRegistry()
{
    static std::unordered_map<const QWidget*, TControl*> map;
    return map;
}

TControl* GCapture = nullptr;

void HandleGuardedException()
{
    HandleApplicationException(std::current_exception());
}

// ---- free routines

TControl* FindControl(HWND Wnd)
{
    auto* w = reinterpret_cast<const QWidget*>(Wnd);
    auto& reg = ControlRegistry();
    auto it = reg.find(w);
    return it == reg.end() ? nullptr : it->second;
}

TControl* FindControl(const QWidget* Widget)
{
    auto& reg = ControlRegistry();
    for (const QWidget* w = Widget; w; w = w->parentWidget()) {
        auto it = reg.find(w);
        if (it != reg.end())
            return it->second;
    }
    return nullptr;
}

TControl* FindDragTarget(TPoint Pos, bool AllowDisabled)
{
    // Without a QApplication there are no widgets to hit-test.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    TControl* c = FindControl(QApplication::widgetAt(QPoint(Pos.X, Pos.Y)));
    // For disabled controls, the search moves up to the nearest enabled parent, or to nullptr.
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
    // "&&" is a literal ampersand and is skipped, and the first single '&' decides; e.g. "Save &&
    // E&xit" with Key 'x' gives true.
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
