// The Hexquill program: one window that turns files into hexadecimal text files and back.

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "app/Art.h"
#include "app/MainForm.h"
#include "fibers/Fiber.h"
#include "rtl/Threads.h"
#include "shell/X11ShellWindows.h"
#if HQ_HAVE_ALSA
#include "audio/AlsaWaveOut.h"
#endif

namespace {

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}

}  // namespace

int main(int argc, char** argv)
{
    // The toolkit comes first: cursors, fonts and the window system's connection need it.
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("hexquill");
    QApplication::setWindowIcon(ApplicationIcon());
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
        InstallX11ShellWindows(x11->connection());
#if HQ_HAVE_ALSA
    UseAlsaWaveOut();
#endif
    SetApplicationExceptionHandler(&ShowApplicationException);

    try {
        // The units' start-up steps, undone in reverse order on the way out.
        TFibersUnit fibersUnit;
        TMainUnit mainUnit;

        Application->Initialize(argc, argv);
        Application->SetMainFormOnTaskBar(true);
        TMainForm* MainForm = nullptr;
        Application->CreateForm(MainForm);
        Application->Run();
    } catch (...) {
        ShowApplicationException(std::current_exception());
        return 1;
    }
    return 0;
}
