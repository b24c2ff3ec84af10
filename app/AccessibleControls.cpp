#include "app/AccessibleButtons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "pack/ToolButton.h"
#include "ui/StdCtrls.h"

namespace {

TControl* ButtonOf(QObject* Object)
{
    auto* w = qobject_cast<QWidget*>(Object);
    if (!w)
        return nullptr;
    TControl* c = FindControl(w);
    if (c && c->Widget() == w && (dynamic_cast<TSpeedButton*>(c) || dynamic_cast<TtsCustomToolButton*>(c)))
        return c;
    return nullptr;
}

class TAccessibleButton : public QAccessibleWidget {
public:
    explicit TAccessibleButton(QWidget* W) : QAccessibleWidget(W, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (TControl* c = ButtonOf(widget()))
            s.disabled = !c->Enabled();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& Name) override
    {
        if (Name != pressAction()) {
            QAccessibleWidget::doAction(Name);
            return;
        }
        if (TControl* c = ButtonOf(widget()); c && c->Enabled())
            c->Click();
    }
};

QAccessibleInterface* ButtonFactory(const QString&, QObject* Object)
{
    if (ButtonOf(Object))
        return new TAccessibleButton(static_cast<QWidget*>(Object));
    return nullptr;
}

} // namespace

void InstallAccessibleButtons()
{
    static const bool done = [] {
        QAccessible::installFactory(&ButtonFactory);
        return true;
    }();
    (void)done;
}
