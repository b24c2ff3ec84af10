// One restore of a text by the window, as a user starts it, for bench/app/restore-vs-cli.sh:
//
//   bench_large_restore TEXT
//
// Shows TEXT in the window (offscreen unless QT_QPA_PLATFORM says otherwise), presses the restore
// button and waits until both buttons work again. Prints one line:
//   seconds=S rss_before_kb=B peak_kb=P growth_kb=G
// S from the click to the end, B the resident memory just before the click, P the peak resident
// memory from the click on, G = P - B: what the restore itself took. The output must not exist
// (the window would ask); any box or error ends the program with status 1.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/CommandNotice.h"
#include "app/MainForm.h"
#include "fibers/Fiber.h"
#include "ui/UiQt.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& Field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(Field + ":", 0) == 0)
            return std::atol(line.c_str() + Field.size() + 1);
    return -1;
}

// From here on the peak resident memory counts again from the current one.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_large_restore TEXT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetApplicationExceptionHandler([](std::exception_ptr E) {
        std::fprintf(stderr, "bench_large_restore: %s\n", ExceptionMessage(E).c_str());
        std::exit(1);
    });
    Application->Initialize(argc, argv);
    TFibersUnit fibers;
    TMainForm::SaveDialogHook = [](const std::string&, const std::string&) {
        std::fprintf(stderr, "bench_large_restore: the text has no header\n");
        std::exit(1);
        return std::string();
    };

    TMainForm* form = new TMainForm(nullptr);
    form->AfterConstruction();
    form->Show();
    form->ShowFile(argv[1]);
    QCoreApplication::processEvents();

    // A question box would wait for an answer: the run is void.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [] {
        if (QApplication::activeModalWidget()) {
            std::fprintf(stderr, "bench_large_restore: the window asked a question (does the output exist?)\n");
            std::exit(1);
        }
    });
    boxWatch.start(5);

    ResetPeak();
    const long before = StatusKb("VmRSS");
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!form->CommandRunning())
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    form->Btn_ToFile->Click();
    tick.start();
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long peak = StatusKb("VmHWM");
    if (form->Notice()->Path().empty()) {
        std::fprintf(stderr, "bench_large_restore: the restore did not succeed\n");
        return 1;
    }
    std::printf("seconds=%.3f rss_before_kb=%ld peak_kb=%ld growth_kb=%ld\n", seconds, before, peak, peak - before);
    TComponent::Free(form);
    return 0;
}
