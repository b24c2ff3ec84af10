#include "app/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/CommandNotice.h"
#include "app/Language.h"
#include "pack/FileDragDrop.h"
#include "pack/ToolButton.h"
#include "ui/Forms.h"
#include "ui/RzControls.h"
#include "ui/StdCtrls.h"
#include "ui/UiQt.h"

namespace {

// The control a widget stands for, when the widget is the control's own.
template <class T>
T* ControlOf(QObject* Object)
{
    auto* w = qobject_cast<QWidget*>(Object);
    if (!w)
        return nullptr;
    TControl* c = FindControl(w);
    return c && c->Widget() == w ? dynamic_cast<T*>(c) : nullptr;
}

TControl* ButtonOf(QObject* Object)
{
    if (auto* b = ControlOf<TSpeedButton>(Object))
        return b;
    return ControlOf<TtsCustomToolButton>(Object);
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
        // The reader's call returns first: a command may ask a question in a box of its own.
        QPointer<QWidget> w = widget();
        QTimer::singleShot(0, w, [w] {
            if (TControl* c = w ? ButtonOf(w) : nullptr; c && c->Enabled())
                c->Click();
        });
    }
};

// The file strip: its name says which file is shown.
class TAccessibleStrip : public QAccessibleWidget {
public:
    explicit TAccessibleStrip(QWidget* W) : QAccessibleWidget(W, QAccessible::StaticText) {}

    QString text(QAccessible::Text T) const override
    {
        if (T != QAccessible::Name && T != QAccessible::Value)
            return QAccessibleWidget::text(T);
        const auto* strip = ControlOf<TtsFileDragDrop>(widget());
        const std::string file = strip ? strip->Filename() : std::string();
        const std::string shown = file.empty() ? Tr("未选择文件") : ShownPath(file);
        if (T == QAccessible::Value)
            return ToQ(shown);
        return ToQ(Tr("文件") + ": " + shown);
    }
};

// The notice is read out as an alert when it shows; its text is its name.
class TAccessibleNotice : public QAccessibleWidget {
public:
    explicit TAccessibleNotice(QWidget* W) : QAccessibleWidget(W, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text T) const override
    {
        if (T == QAccessible::Name)
            return ToQ(static_cast<TCommandNotice*>(widget())->Text());
        return QAccessibleWidget::text(T);
    }
};

// The window is a frame named by its title, not a filler.
class TAccessibleWindow : public QAccessibleWidget {
public:
    explicit TAccessibleWindow(QWidget* W) : QAccessibleWidget(W, QAccessible::Window) {}

    QString text(QAccessible::Text T) const override
    {
        if (T == QAccessible::Name)
            return widget()->windowTitle();
        return QAccessibleWidget::text(T);
    }
};

// The progress bar tells its value, and offers no actions: the value interface of Qt's own
// bar would bring Increase and Decrease actions that do nothing.
class TAccessibleProgress : public QAccessibleWidget {
public:
    explicit TAccessibleProgress(QWidget* W) : QAccessibleWidget(W, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text T) const override
    {
        if (T != QAccessible::Value)
            return QAccessibleWidget::text(T);
        const auto* bar = ControlOf<TRzProgressBar>(widget());
        return bar ? QString::number(bar->Percent()) + QLatin1Char('%') : QString();
    }

    QStringList actionNames() const override { return {}; }
};

QAccessibleInterface* Factory(const QString&, QObject* Object)
{
    if (ControlOf<TRzProgressBar>(Object))
        return new TAccessibleProgress(static_cast<QWidget*>(Object));
    if (ButtonOf(Object))
        return new TAccessibleButton(static_cast<QWidget*>(Object));
    if (ControlOf<TtsFileDragDrop>(Object))
        return new TAccessibleStrip(static_cast<QWidget*>(Object));
    if (ControlOf<TForm>(Object) && static_cast<QWidget*>(Object)->isWindow())
        return new TAccessibleWindow(static_cast<QWidget*>(Object));
    if (auto* notice = dynamic_cast<TCommandNotice*>(Object))
        return new TAccessibleNotice(notice);
    return nullptr;
}

} // namespace

void InstallAccessibleControls()
{
    static const bool done = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)done;
}
