#include "shell/FileIcons.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QString>

struct TIconImage {
    QImage Image;
};

namespace {

double ScreenRatio()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio() : 1.0;
}

}  // namespace

HICON CreateIconFromImage(const QImage& Image)
{
    if (Image.isNull())
        return {};
    auto icon = std::make_shared<TIconImage>();
    icon->Image = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    icon->Image.setDevicePixelRatio(Image.devicePixelRatio());
    return icon;
}

HICON CreateIconFromQIcon(const QIcon& Icon, int LogicalSize, double DevicePixelRatio)
{
    if (Icon.isNull() || LogicalSize <= 0)
        return {};
    if (DevicePixelRatio <= 0)
        DevicePixelRatio = 1;
    const int px = qRound(LogicalSize * DevicePixelRatio);
    QImage image = Icon.pixmap(QSize(px, px)).toImage();
    if (image.isNull())
        return {};
    if (image.width() != px || image.height() != px)
        image = image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(DevicePixelRatio);
    return CreateIconFromImage(image);
}

HICON GetFileIcon(const std::string& Path, TFileIconSize Size)
{
    if (Path.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QFileInfo info(QString::fromStdString(Path));
    if (!info.exists())
        return {};
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(info);
    return CreateIconFromQIcon(icon, Size == TFileIconSize::Large ? 32 : 16, ScreenRatio());
}

const QImage& IconImage(const HICON& Icon)
{
    static const QImage none;
    return Icon ? Icon->Image : none;
}

int IconWidth(const HICON& Icon)
{
    return Icon ? qRound(Icon->Image.width() / Icon->Image.devicePixelRatio()) : 0;
}

int IconHeight(const HICON& Icon)
{
    return Icon ? qRound(Icon->Image.height() / Icon->Image.devicePixelRatio()) : 0;
}
