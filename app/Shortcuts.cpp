#include "app/Shortcuts.h"

#include <QApplication>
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

} // namespace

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
