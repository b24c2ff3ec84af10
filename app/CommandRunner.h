#pragma once
// How the window runs a command: in a fiber, hopping to a pool worker for the work and back to
// the main thread, with the progress bar following the worker and both command buttons held
// from the command's start to its end.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "engine/Commands.h"
#include "fibers/Fiber.h"
#include "rtl/SysUtils.h"

class QTimer;
class QWidget;
class TCommandNotice;
class TForm;
class TPastedText;
class TRzProgressBar;
class TSpeedButton;
class TtsMessageBox;

// How often, at most, the progress bar takes the worker's progress while a command runs.
inline constexpr int ProgressIntervalMs = 16;

// A check of a command's fiber round that failed; RunInFiber shows it in an error box.
class ECommandRefused : public Exception {
public:
    using Exception::Exception;
};

class TCommandRunner {
public:
    // The parts of Window a command drives: the bar, the box for a refused check, the notice
    // of a cancel, and the two command buttons.
    TCommandRunner(TForm& Window, TRzProgressBar* Bar, TtsMessageBox* Box, TCommandNotice* Notice,
                   TSpeedButton* ToTextButton, TSpeedButton* ToFileButton);
    ~TCommandRunner();
    TCommandRunner(const TCommandRunner&) = delete;
    TCommandRunner& operator=(const TCommandRunner&) = delete;

    // Runs Event in a fiber, with the window as its sender; a check of its first round that
    // fails there raises ECommandRefused, and its box is shown here, once the fiber has left.
    void RunInFiber(TNotifyEvent Event);

    // A command holds both command buttons (the converter is shared) from its start on the
    // main thread to its end.
    void BeginCommand();
    void EndCommand();
    // True from the moment a command leaves for the worker until it is back and done.
    bool CommandRunning() const noexcept { return FCommandRunning; }
    // Keeps the pasted text the running command restores until the command ends.
    void KeepUntilEnd(std::unique_ptr<TPastedText> Pasted);

    // Stops the running command at its next block; it then leaves nothing behind.
    void CancelCommand();
    // Set once the running command was asked to stop (waitable).
    const std::atomic<bool>& CancelFlag() const noexcept { return FCancel; }

    // Inside the command's fiber, on the main thread: runs Work on a pool worker, with the
    // progress bar following it, and comes back to the main thread. Answers Work's result and
    // leaves the command running; when Work raised, ends the command first and raises it again,
    // except for a cancel by the user: that ends the command quietly and answers nothing.
    template <class F>
    auto RunOnWorker(F&& Work) -> std::optional<decltype(Work())>;
    // The cancel flag for the engine's command, and with ResetOnWriting the bar starting over
    // when the command begins to write.
    TCommandProgress WorkerProgress(bool ResetOnWriting);

    // Any thread: stores the worker's progress for the main thread's timer.
    void TakeProgress(int64_t Position, int64_t Max);
    // Times the progress bar has taken new values from a running command (for measurements).
    uint64_t ProgressUpdates() const noexcept { return FProgressUpdates; }

private:
    // Main thread: copies stored progress into the bar when it changed.
    void ShowProgress();
    // Restore's reset of the bar, from the worker.
    void ResetProgressPosition();
    // Around RunOnWorker's hops: the bar follows the stored progress from its current values.
    void FollowProgress();
    void StopFollowing();
    // Back from a worker whose work raised Error: see RunOnWorker.
    void EndFailedCommand(std::exception_ptr Error);

    TForm& FWindow;
    TRzProgressBar* FBar;
    TtsMessageBox* FBox;
    TCommandNotice* FNotice;
    TSpeedButton* FToTextButton;
    TSpeedButton* FToFileButton;
    QTimer* FProgressTimer = nullptr;
    bool FCommandRunning = false;
    std::atomic<bool> FCancel{false};
    // The command button that had the keyboard focus when the command began.
    QWidget* FFocusedButton = nullptr;
    // The pasted text form, in a temporary file while its restore runs.
    std::unique_ptr<TPastedText> FPasted;
    uint64_t FProgressUpdates = 0;
    std::atomic<int64_t> FProgressPosition{0};
    std::atomic<int64_t> FProgressMax{0};
    std::atomic<bool> FProgressChanged{false};
};

template <class F>
auto TCommandRunner::RunOnWorker(F&& Work) -> std::optional<decltype(Work())>
{
    FollowProgress();
    std::exception_ptr error;
    std::optional<decltype(Work())> result;
    try {
        TFiber::Current()->SwitchToWorkerThread();
        result = Work();
    } catch (...) {
        error = std::current_exception();
    }
    // Nothing thread-bound is kept across the hops: the fiber is looked up afresh each time.
    TFiber::Current()->SwitchToMainThread();
    StopFollowing();
    if (error) {
        EndFailedCommand(error);
        return std::nullopt;
    }
    return result;
}
