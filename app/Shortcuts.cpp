#include "app/Shortcuts.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace {

// Edit fields claim their keys with a shortcut override; for the window's keys the claim is
// turned down, so the window's shortcut runs instead.
class TKeyClaimFilter : public QObject {
public:
    TKeyClaimFilter(QWidget* Window, std::vector<QKeySequence> Keys)
        : QObject(Window), FWindow(Window), FKeys(std::move(Keys))
    {
    }

    bool eventFilter(QObject* Target, QEvent* Event) override
    {
        if (Event->type() != QEvent::ShortcutOverride)
            return false;
        auto* w = qobject_cast<QWidget*>(Target);
        if (!w || w->window() != FWindow)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(Event)->keyCombination());
        for (const QKeySequence& k : FKeys)
            if (k == pressed) {
                Event->ignore();
                return true;
            }
        return false;
    }

private:
    QWidget* FWindow;
    std::vector<QKeySequence> FKeys;
};

// The keyboard's way to a control's context menu.
class TMenuKeyFilter : public QObject {
public:
    explicit TMenuKeyFilter(QWidget* Window) : QObject(Window), FWindow(Window) {}

    bool eventFilter(QObject* Target, QEvent* Event) override
    {
        auto* w = qobject_cast<QWidget*>(Target);
        if (!w || w->window() != FWindow)
            return false;
        // Some platforms (X11) turn the Menu key into a menu event of their own: the key press
        // below has opened the menu already.
        if (Event->type() == QEvent::ContextMenu && Event->spontaneous() &&
            static_cast<QContextMenuEvent*>(Event)->reason() == QContextMenuEvent::Keyboard)
            return true;
        if (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(Event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool menuKey = (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                             (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
        if (!menuKey)
            return false;
        if (Event->type() == QEvent::ShortcutOverride) {
            // Ours, not a shortcut's: the key press comes here next.
            Event->accept();
            return true;
        }
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != FWindow)
            return false;
        const QPoint at(focus->width() / 2, focus->height() / 2);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at), key->modifiers());
        QApplication::sendEvent(focus, &menu);
        return true;
    }

private:
    QWidget* FWindow;
};

} // namespace

void InstallMenuKeys(QWidget* Window)
{
    qApp->installEventFilter(new TMenuKeyFilter(Window));
}

void InstallWindowKeys(QWidget* Window, const std::vector<TWindowKey>& Keys)
{
    std::vector<QKeySequence> all;
    for (const TWindowKey& k : Keys) {
        auto* s = new QShortcut(k.Keys, Window);
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, Window, k.Run);
        all.push_back(k.Keys);
    }
    // Owned by the window: gone (and out of the application's filters) with it.
    qApp->installEventFilter(new TKeyClaimFilter(Window, std::move(all)));
}
