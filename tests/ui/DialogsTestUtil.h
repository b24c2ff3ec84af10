#pragma once
// Answering modal dialogs from inside their own event loop: a timer looks for the active modal
// dialog and hands it to the test's action, which reads it and presses its buttons.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace dialogs_test {

inline QString Plain(QString Text)
{
    return Text.remove(QLatin1Char('&'));
}

// The dialog's push buttons by caption, '&' marks ignored; nullptr when it has none such.
inline QPushButton* FindButton(QWidget* Dialog, const QString& Caption)
{
    for (QPushButton* b : Dialog->findChildren<QPushButton*>())
        if (Plain(b->text()) == Plain(Caption))
            return b;
    return nullptr;
}

// Presses the button, failing the test when the dialog has none such.
inline void Press(QWidget* Dialog, const QString& Caption)
{
    QPushButton* b = FindButton(Dialog, Caption);
    ASSERT_NE(b, nullptr) << "no button " << Caption.toStdString();
    b->click();
}

// Raw captions, sorted: the desktop's layout decides the order on screen.
inline QStringList Captions(QWidget* Dialog)
{
    QStringList captions;
    for (QPushButton* b : Dialog->findChildren<QPushButton*>())
        if (b->isVisibleTo(Dialog))
            captions << b->text();
    captions.sort();
    return captions;
}

// What a message box showed.
struct TSeenBox {
    QString Title;
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    bool HasPixmap = false;
    QSize PixmapSize;
    QStringList Buttons;
    QString Default;
};

inline TSeenBox Describe(QMessageBox* Box)
{
    TSeenBox seen;
    seen.Title = Box->windowTitle();
    seen.Text = Box->text();
    seen.Format = Box->textFormat();
    seen.Icon = Box->icon();
    seen.HasPixmap = !Box->iconPixmap().isNull();
    seen.PixmapSize = Box->iconPixmap().deviceIndependentSize().toSize();
    seen.Buttons = Captions(Box);
    seen.Default = Box->defaultButton() ? Box->defaultButton()->text() : QString();
    return seen;
}

// Runs Action on the next modal dialog once it is up. A dialog still open when the fail-safe
// fires (the action failed half-way) is taken down, so no test waits forever.
class TModalAnswer {
public:
    explicit TModalAnswer(std::function<void(QWidget* Dialog)> Action) : FAction(std::move(Action))
    {
        FPoll.setInterval(5);
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible() || FAnswered)
                return;
            FAnswered = true;
            FPoll.stop();
            FAction(dialog);
        });
        FPoll.start();
        FFailSafe.setSingleShot(true);
        FFailSafe.setInterval(10000);
        QObject::connect(&FFailSafe, &QTimer::timeout, [] {
            ADD_FAILURE() << "a modal dialog was left open";
            while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->done(QDialog::Rejected);
        });
        FFailSafe.start();
    }
    ~TModalAnswer()
    {
        FPoll.stop();
        FFailSafe.stop();
    }
    TModalAnswer(const TModalAnswer&) = delete;
    TModalAnswer& operator=(const TModalAnswer&) = delete;

    bool Answered() const noexcept { return FAnswered; }

private:
    std::function<void(QWidget*)> FAction;
    QTimer FPoll;
    QTimer FFailSafe;
    bool FAnswered = false;
};

// Shows the box that Show opens, records it and presses the button captioned Press ("<Esc>" for
// the Escape key). Answers what the box showed.
TSeenBox AnswerBox(const std::function<void()>& Show, const QString& PressCaption);

}  // namespace dialogs_test
