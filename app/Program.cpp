// The Hexquill program: one window that turns files into hexadecimal text files and back.

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Art.h"
#include "app/CommandLine.h"
#include "app/ExceptionBox.h"
#include "app/Language.h"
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

// Path as given (no space trimmed, no byte changed), put under the working folder when relative.
std::string AbsolutePath(const std::string& Path)
{
    if (!Path.empty() && Path[0] == '/')
        return Path;
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? Path : cwd.native() + "/" + Path;
}

}  // namespace

int main(int argc, char** argv)
{
    // The whole command line is judged before the toolkit opens the display: help, version and
    // usage errors need none. The toolkit's own options are left for it; the file is taken byte
    // for byte (a name need not be UTF-8).
    const TStartOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help || options.Version) {
        std::fputs((options.Help ? UsageText() : VersionText()).c_str(), stdout);
        return 0;
    }
    if (!options.Error.empty()) {
        std::fprintf(stderr, "hexquill: %s\n%s", options.Error.c_str(), UsageText().c_str());
        return 2;
    }

    // The toolkit comes first: cursors, fonts and the window system's connection need it.
    QApplication app(argc, argv);
    UseDesktopLanguage();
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
        if (!options.File.empty())
            MainForm->ShowStartFile(AbsolutePath(options.File));
        Application->Run();
    } catch (...) {
        ShowApplicationException(std::current_exception());
        return 1;
    }
    return 0;
}
