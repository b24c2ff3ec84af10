#include "app/CommandNotice.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/Language.h"
#include "ui/UiQt.h"

TCommandNotice::TCommandNotice(QWidget* Parent)
    : QFrame(Parent), FText(new QLabel(this)), FFolder(new QToolButton(this)), FTimer(new QTimer(this))
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF8, 0xDC));
    pal.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(pal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 2, 0);
    row->setSpacing(4);
    FText->setTextFormat(Qt::PlainText);
    row->addWidget(FText, 1);
    FFolder->setAutoRaise(true);
    FFolder->setFocusPolicy(Qt::NoFocus);
    FFolder->setText(ToQ(Tr("在文件夹中显示")));
    row->addWidget(FFolder);
    setAccessibleName(ToQ(Tr("提示")));
    FTimer->setSingleShot(true);
    FTimer->setInterval(ShownMs);
    connect(FTimer, &QTimer::timeout, this, &QWidget::hide);
    connect(FFolder, &QToolButton::clicked, this, [this] {
        ShowInFolder(FPath);
        hide();
    });
    hide();
}

void TCommandNotice::ShowNotice(const std::string& Text, const std::string& Path)
{
    FPath = Path;
    FText->setText(ToQ(Text));
    FText->setToolTip(ToQ(Path));
    FFolder->setText(ToQ(Tr("在文件夹中显示")));
    FFolder->setVisible(!Path.empty());
    setAccessibleDescription(ToQ(Text));
    raise();
    show();
    FTimer->start();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

std::string TCommandNotice::Text() const
{
    return FromQ(FText->text());
}

void ShowInFolder(const std::string& Path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(ToQ(Path)).absolutePath()));
}
