// Show in folder: the file manager's D-Bus interface on a private bus, the folder opened by the
// desktop's handler when no file manager answers, and a box when nothing can show it.

#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <QStandardPaths>

#include "MainFormFixture.h"
#include "app/FileManager.h"

using namespace app_test;

namespace {

// A file manager on the bus: records what it was asked to show.
class TFakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList Shown;
public slots:
    void ShowItems(const QStringList& Uris, const QString&) { Shown += Uris; }
};

// A session bus of the test's own.
class TPrivateBus {
public:
    TPrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return;
        FDaemon.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (!FDaemon.waitForReadyRead(30000))
            return;
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~TPrivateBus()
    {
        for (const QString& name : FNames)
            QDBusConnection::disconnectFromBus(name);
        FDaemon.terminate();
        FDaemon.waitForFinished(30000);
    }
    QDBusConnection Connect(const QString& Name)
    {
        FNames.push_back(Name);
        return QDBusConnection::connectToBus(Address, Name);
    }
    QString Address;

private:
    QProcess FDaemon;
    QStringList FNames;
};

class FileManagerTest : public MainFormTest {};

TEST_F(FileManagerTest, AskTheFileManagerThenTheDesktopThenSaySo)
{
    TPrivateBus bus;
    if (bus.Address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon (scripts/deps installs it)";
    const std::string file = Folder + "a b#1.bin";
    WriteFile(file, "x");
    const QString uri = QUrl::fromLocalFile(ToQ(file)).toString(QUrl::FullyEncoded);
    const QUrl folderUrl = QUrl::fromLocalFile(ToQ(Folder).chopped(1));

    QDBusConnection app = bus.Connect("hexquill-app");
    ASSERT_TRUE(app.isConnected()) << app.lastError().message().toStdString();
    {
        // No file manager on the bus: the desktop opens the folder.
        TUrlRecorder desktop;
        ShowInFolder(file, app);
        ASSERT_TRUE(RunUntil([&] { return !desktop.Urls.isEmpty(); }));
        EXPECT_EQ(desktop.Urls, QList<QUrl>{folderUrl});
    }
    {
        // A file manager: it is asked to show the file itself, and the desktop is not.
        QDBusConnection service = bus.Connect("hexquill-file-manager");
        TFakeFileManager manager;
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
        TUrlRecorder desktop;
        ShowInFolder(file, app);
        ASSERT_TRUE(RunUntil([&] { return !manager.Shown.isEmpty(); }));
        EXPECT_EQ(manager.Shown, QStringList{uri});
        QCoreApplication::processEvents();
        EXPECT_TRUE(desktop.Urls.isEmpty());
        service.unregisterService("org.freedesktop.FileManager1");
    }
    // Neither a bus nor a desktop handler (the offscreen platform opens nothing): a box says so.
    ShowInFolder(file, QDBusConnection("no bus"));
    ASSERT_TRUE(RunUntil([&] { return !Boxes.empty(); }));
    EXPECT_NE(Boxes.back().Text.find(FromQ(ToQ(Folder).chopped(1))), std::string::npos) << Boxes.back().Text;
}

} // namespace

#include "FileManagerTest.moc"
