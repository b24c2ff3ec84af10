/*
 * Shows a short-lived strip with a message and, when a path is given, a button that shows that
 * file in its folder. ShowNotice fills the label, tooltip and button, then starts a single-shot
 * timer whose timeout hides the strip. The event filter on the button holds that timer while the
 * button has the focus and restarts it when the focus leaves. ShowSaved builds the sentence about
 * saved outputs and hands it to ShowNotice. Text answers the whole text, which the label may show
 * shortened.
 */
#include "app/CommandNotice.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "app/FileManager.h"
#include "app/Language.h"
#include "app/WindowTexts.h"
#include "pack/FileDragDrop.h"
#include "rtl/SysUtils.h"
#include "ui/UiQt.h"

TCommandNotice::TCommandNotice(QWidget* Parent)
    : QFrame(Parent), FText(new QLabel(this)), FFolder(new QToolButton(this)), FTimer(new QTimer(this))
{
    setFrameShape(QFrame::Box);
    // Without auto-fill the palette's Window colour is not painted, and the controls under the
    // strip would show through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF8, 0xDC));
    pal.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(pal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 2, 0);
    row->setSpacing(4);
    // Plain text, so file names with markup characters show as written.
    FText->setTextFormat(Qt::PlainText);
    row->addWidget(FText, 1);
    FFolder->setAutoRaise(true);
    // Reachable with Tab while shown; the notice stays as long as the button has the focus.
    FFolder->setFocusPolicy(Qt::StrongFocus);
    // Sends the button's focus and key events to eventFilter, which drives the timer and the Enter
    // key.
    FFolder->installEventFilter(this);
    FFolder->setText(ToQ(Tr("在文件夹中显示")));
    FFolder->setAccessibleDescription(ToQ(Tr("在文件管理器中显示输出, 选中它.")));
    row->addWidget(FFolder);
    FTimer->setSingleShot(true);
    FTimer->setInterval(ShownMs);
    // The single-shot timeout hides the whole frame after ShownMs, unless the button's focus has
    // stopped the timer.
    connect(FTimer, &QTimer::timeout, this, &QWidget::hide);
    connect(FFolder, &QToolButton::clicked, this, [this] {
        ShowInFolder(FPath);
        // A click both shows the folder and dismisses the notice at once.
        hide();
    });
    hide();
}

bool TCommandNotice::eventFilter(QObject* Watched, QEvent* Event)
{
    // Focus on the button stops the countdown. Focus leaving it gives the notice a fresh full
    // ShownMs, but only while the notice is visible.
    if (Watched == FFolder && Event->type() == QEvent::FocusIn)
        FTimer->stop();
    else if (Watched == FFolder && Event->type() == QEvent::FocusOut && isVisible())
        FTimer->start();
    // Enter presses it too, as it does the window's other buttons (Space it takes itself).
    else if (Watched == FFolder && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // The keypad flag is masked off so the keypad's Enter counts, while Enter with Ctrl, Shift
        // or Alt passes on unhandled.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            FFolder->click();
            // Consumes the key so the button does not see it as well.
            return true;
        }
    }
    return QFrame::eventFilter(Watched, Event);
}

void TCommandNotice::ShowNotice(const std::string& Text, const std::string& Path)
{
    FPath = Path;
    FWholeText = Text;
    // With a path the tooltip is the path; without one it is the whole text.
    FText->setToolTip(ToQ(Path.empty() ? Text : Path));
    FFolder->setText(ToQ(Tr("在文件夹中显示")));
    FFolder->setVisible(!Path.empty());
    raise();
    show();
    // A long folder is shortened in its middle; the tooltip and screen readers get it whole.
    layout()->activate();
    // The layout is activated first, after show, so the label has its real width before the text
    // is elided to it.
    FText->setText(FText->fontMetrics().elidedText(ToQ(Text), Qt::ElideMiddle, FText->width()));
    // While the button has the focus the timer stays off; the FocusOut in eventFilter starts it.
    if (!FFolder->hasFocus())
        FTimer->start();
    // Read out at once: an alert that shows, or whose text changed while shown.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    // The NameChanged event comes before the alert so the alert is read with the new text.
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void TCommandNotice::ShowSaved(const std::string& Output)
{
    if (!Output.empty())
        ShowSaved(std::vector<std::string>{Output});
}

void TCommandNotice::ShowSaved(const std::vector<std::string>& Outputs)
{
    if (Outputs.empty())
        return;
    // Outputs in the first one's folder are named by file name alone, others by whole path. For
    // /a/x.txt, /a/y.txt and /b/z.txt the names are x.txt, y.txt and /b/z.txt (each through
    // ShownPath), with folder /a.
    std::string folder = ExtractFilePath(Outputs.front());
    std::string names;
    for (const std::string& output : Outputs)
        names += (names.empty() ? "" : ", ") +
                 ShownPath(ExtractFilePath(output) == folder ? ExtractFileName(output) : output);
    // The trailing separator is dropped for the sentence, but a lone "/" is kept as the root.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The button's path is the first output, so it shows that file.
    ShowNotice(Arg(Arg(Tr("已保存: %1, 在 %2"), names), ShownPath(folder)), Outputs.front());
}

std::string TCommandNotice::Text() const
{
    return FWholeText;
}
