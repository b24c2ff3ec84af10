/*
 * Shows a file in the desktop's file manager. It calls ShowItems on org.freedesktop.FileManager1
 * over D-Bus without waiting. When the bus is not connected, or the call fails or times out, it
 * opens the file's folder instead, with an error box if that fails too.
 */
#include "app/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/Language.h"
#include "ui/MessageDialogs.h"
#include "ui/UiQt.h"

namespace {

// A file manager that is slow to start still counts; one that never answers does not.
constexpr int ShowItemsTimeoutMs = 5000;

void OpenFolder(const QString& File)
{
    // The absolute path of the file's folder, which is what gets opened.
    const QString folder = QFileInfo(File).absolutePath();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    MessageBoxW(0, FromQ(QString(ToQ(Tr("无法显示 %1: 没有找到文件管理器."))).arg(folder)), "Hexquill",
                MB_OK | MB_ICONERROR);
}

} // namespace

void ShowInFolder(const std::string& Path)
{
    ShowInFolder(Path, QDBusConnection::sessionBus());
}

void ShowInFolder(const std::string& Path, const QDBusConnection& Bus)
{
    // Made absolute so the file URL is complete whatever the working directory is.
    const QString file = QFileInfo(ToQ(Path)).absoluteFilePath();
    if (!Bus.isConnected()) {
        OpenFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs and a startup id; the id is left empty.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(Bus.asyncCall(call, ShowItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* Watcher) {
        // The watcher deletes itself later, since it is the sender of the signal being handled. A
        // timeout also reports an error and leads to the fallback.
        Watcher->deleteLater();
        if (Watcher->isError())
            OpenFolder(file);
    });
}
