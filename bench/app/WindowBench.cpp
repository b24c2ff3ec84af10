// How the window behaves while a command works on a 2,000,000-byte file, against the engine doing
// the same work on its own:
//   click_to_done (the benchmark's time)  from the click until both buttons are enabled again
//   max_gap_ms       the longest the main thread's event loop went without a turn (a 1 ms timer)
//   bar_repaints     paints of the progress bar per command (the reset and the end included)
//   bar_repaints_s   the same per second of the commands; meaningful for the 20 MB restore, as a
//                    2 MB command is over within about one refresh period
//   bar_updates      times per command the bar took new values from the worker
// The Engine* cases time the converter alone (same progress handler cost) for the ratio.
// Runs with Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "app/MainForm.h"
#include "engine/Commands.h"
#include "fibers/Fiber.h"
#include "ui/UiQt.h"

namespace {

constexpr size_t FileSize = 2000000;

struct TBench {
    QTemporaryDir Dir;
    std::string Source;  // src.bin, random bytes
    std::string Text;    // src.txt, its text form
    std::string LargeText;  // large.txt, the text form of 20,000,000 bytes
    TMainForm* Form = nullptr;
};
TBench* Bench = nullptr;

class TPaintCounter : public QObject {
public:
    uint64_t Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

struct TWindowRun {
    double Seconds = 0;
    double MaxGapMs = 0;
    uint64_t Repaints = 0;
    uint64_t Updates = 0;
};

TWindowRun RunCommand(TSpeedButton* Button)
{
    TMainForm* form = Bench->Form;
    // The window asks before replacing an output: each round starts without one (the same bytes
    // come back).
    const std::string shown = form->tsFileDragDrop->Filename();
    TConvertRequest convert;
    convert.Source = shown;
    TRestoreRequest restore;
    restore.TextFile = shown;
    const std::string output = Button == form->Btn_ToTextFile ? ConvertOutputPath(convert) : RestoreOutputPathOf(restore);
    std::remove(output.c_str());
    TPaintCounter paints;
    form->ProgressBar->Widget()->installEventFilter(&paints);
    const uint64_t updates = form->ProgressUpdates();

    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0, done = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
        if (!form->CommandRunning()) {
            done = now;
            loop.quit();
        }
    });
    clock.start();
    tick.start();
    Button->Click();
    loop.exec();
    tick.stop();
    form->ProgressBar->Widget()->removeEventFilter(&paints);

    TWindowRun r;
    r.Seconds = static_cast<double>(done) / 1e9;
    r.MaxGapMs = static_cast<double>(maxGap) / 1e6;
    r.Repaints = paints.Count;
    r.Updates = form->ProgressUpdates() - updates;
    return r;
}

void ReportWindow(benchmark::State& State, const TWindowRun& Worst, double Seconds, uint64_t Repaints, uint64_t Updates)
{
    State.counters["max_gap_ms"] = Worst.MaxGapMs;
    State.counters["bar_repaints"] = benchmark::Counter(static_cast<double>(Repaints), benchmark::Counter::kAvgIterations);
    State.counters["bar_repaints_s"] = Seconds > 0 ? static_cast<double>(Repaints) / Seconds : 0;
    State.counters["bar_updates"] = benchmark::Counter(static_cast<double>(Updates), benchmark::Counter::kAvgIterations);
}

void BM_WindowConvert(benchmark::State& State)
{
    Bench->Form->tsFileDragDrop->SetFilename(Bench->Source);
    TWindowRun worst;
    double seconds = 0;
    uint64_t repaints = 0, updates = 0;
    for (auto _ : State) {
        const TWindowRun r = RunCommand(Bench->Form->Btn_ToTextFile);
        State.SetIterationTime(r.Seconds);
        worst.MaxGapMs = std::max(worst.MaxGapMs, r.MaxGapMs);
        seconds += r.Seconds;
        repaints += r.Repaints;
        updates += r.Updates;
    }
    ReportWindow(State, worst, seconds, repaints, updates);
}

void BM_WindowRestore(benchmark::State& State)
{
    Bench->Form->tsFileDragDrop->SetFilename(State.range(0) ? Bench->LargeText : Bench->Text);
    TWindowRun worst;
    double seconds = 0;
    uint64_t repaints = 0, updates = 0;
    for (auto _ : State) {
        const TWindowRun r = RunCommand(Bench->Form->Btn_ToFile);
        State.SetIterationTime(r.Seconds);
        worst.MaxGapMs = std::max(worst.MaxGapMs, r.MaxGapMs);
        seconds += r.Seconds;
        repaints += r.Repaints;
        updates += r.Updates;
    }
    ReportWindow(State, worst, seconds, repaints, updates);
}

// The engine alone, with a progress handler of the same cost as the window's.
struct TProgressSink {
    std::atomic<int64_t> Position{0}, Max{0};
    std::atomic<bool> Changed{false};
    void OnProgress(int64_t P, int64_t M)
    {
        Position.store(P, std::memory_order_relaxed);
        Max.store(M, std::memory_order_relaxed);
        Changed.store(true, std::memory_order_release);
    }
};

void BM_EngineConvert(benchmark::State& State)
{
    TProgressSink sink;
    for (auto _ : State) {
        QElapsedTimer t;
        t.start();
        TConvertRequest request;
        request.Source = Bench->Source;
        request.Overwrite = true; // each round replaces the last one's text
        // The window's own road: its kind of converter, in memory.
        TtsHexquill converter;
        ConvertToText(request, {TOnProgress::Of<&TProgressSink::OnProgress>(&sink), nullptr, nullptr}, &converter);
        State.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

void BM_EngineRestore(benchmark::State& State)
{
    TProgressSink sink;
    for (auto _ : State) {
        QElapsedTimer t;
        t.start();
        TRestoreRequest request;
        request.TextFile = Bench->Text;
        request.Overwrite = true;
        TtsHexquill converter;
        RestoreToFile(request, {TOnProgress::Of<&TProgressSink::OnProgress>(&sink), nullptr, nullptr}, &converter);
        State.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(BM_EngineConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EngineRestore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowRestore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(0);
// Restore has no size limit: a longer command shows the bar's refresh rate.
BENCHMARK(BM_WindowRestore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(1);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetApplicationExceptionHandler([](std::exception_ptr E) {
        std::fprintf(stderr, "bench_app: %s\n", ExceptionMessage(E).c_str());
        std::abort();
    });
    Application->Initialize(argc, argv);
    TFibersUnit fibers;

    TBench bench;
    Bench = &bench;
    bench.Source = FromQ(bench.Dir.path()) + "/src.bin";
    bench.Text = FromQ(bench.Dir.path()) + "/src.txt";
    {
        std::string bytes(FileSize, '\0');
        std::mt19937 random(7);
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(bench.Source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    {
        const std::string large = FromQ(bench.Dir.path()) + "/large.bin";
        std::string bytes(10 * FileSize, '\0');
        std::mt19937 random(11);
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(large, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bench.LargeText = FromQ(bench.Dir.path()) + "/large.txt";
        TConvertRequest request;
        request.Source = large;
        request.Output = bench.LargeText;
        ConvertToText(request);
    }
    bench.Form = new TMainForm(nullptr);
    bench.Form->AfterConstruction();
    bench.Form->Show();
    // The text form the restores read.
    bench.Form->tsFileDragDrop->SetFilename(bench.Source);
    RunCommand(bench.Form->Btn_ToTextFile);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TComponent::Free(bench.Form);
    return 0;
}
