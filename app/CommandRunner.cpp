/*
 * Drives one command through the window. BeginCommand clears the cancel flag and disables both
 * command buttons. RunOnWorker then hops to a worker while a timer of ProgressIntervalMs copies
 * the progress stored by TakeProgress into the bar. EndCommand, or EndFailedCommand when the work
 * raised, brings the buttons and the focus back. Progress crosses threads through three atomics;
 * FProgressChanged tells the main-thread timer that there is something new to show.
 */
#include "app/CommandRunner.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "app/ClipboardActions.h"
#include "app/CommandNotice.h"
#include "app/Language.h"
#include "pack/MessageBox.h"
#include "ui/Forms.h"
#include "ui/RzControls.h"
#include "ui/StdCtrls.h"

TCommandRunner::TCommandRunner(TForm& Window, TRzProgressBar* Bar, TtsMessageBox* Box, TCommandNotice* Notice,
                               TSpeedButton* ToTextButton, TSpeedButton* ToFileButton)
    : FWindow(Window), FBar(Bar), FBox(Box), FNotice(Notice), FToTextButton(ToTextButton), FToFileButton(ToFileButton)
{
    // Parented to the window's widget, so Qt deletes the timer with the window; the defaulted
    // destructor does not.
    FProgressTimer = new QTimer(Window.Widget());
    FProgressTimer->setInterval(ProgressIntervalMs);
    QObject::connect(FProgressTimer, &QTimer::timeout, [this] { ShowProgress(); });
}

TCommandRunner::~TCommandRunner() = default;

void TCommandRunner::RunInFiber(TNotifyEvent Event)
{
    try {
        // Only ECommandRefused is turned into a box here; other exceptions pass on to the caller.
        TEventFiber::RerunInFiber(&FWindow, Event);
    } catch (const ECommandRefused& e) {
        FBox->ErrorDlg(e.Message());
    }
}

void TCommandRunner::BeginCommand()
{
    FCommandRunning = true;
    // Cleared at each start, so a cancel asked for an earlier command does not stop this one.
    FCancel.store(false, std::memory_order_relaxed);
    FNotice->hide();
    // Disabling the buttons moves the keyboard focus away; it comes back to the pressed one.
    QWidget* focus = QApplication::focusWidget();
    // Only a focus on one of the two command buttons is remembered; any other focus is left where
    // it is.
    FFocusedButton = focus == FToTextButton->Widget() || focus == FToFileButton->Widget() ? focus : nullptr;
    FToTextButton->SetEnabled(false);
    FToFileButton->SetEnabled(false);
}

void TCommandRunner::EndCommand()
{
    FProgressTimer->stop();
    // One last pass shows any progress stored after the timer's final tick.
    ShowProgress();
    FToTextButton->SetEnabled(true);
    FToFileButton->SetEnabled(true);
    FCommandRunning = false;
    // The focus goes back only while the window is active.
    if (FFocusedButton && FWindow.Widget()->isActiveWindow())
        FFocusedButton->setFocus(Qt::OtherFocusReason);
    FFocusedButton = nullptr;
    // The pasted text is released after a failed command too, because EndFailedCommand calls
    // EndCommand.
    FPasted.reset();
}

void TCommandRunner::KeepUntilEnd(std::unique_ptr<TPastedText> Pasted)
{
    FPasted = std::move(Pasted);
}

void TCommandRunner::CancelCommand()
{
    // When no command runs, the flag stays false.
    if (!FCommandRunning)
        return;
    FCancel.store(true, std::memory_order_release);
    // Wakes any thread waiting on the flag with atomic wait, besides workers that poll it.
    FCancel.notify_all();
}

TCommandProgress TCommandRunner::WorkerProgress(bool ResetOnWriting)
{
    TCommandProgress progress;
    // OnWriting runs on the worker; it only touches the atomics, and the timer shows the reset.
    if (ResetOnWriting)
        progress.OnWriting = [this] { ResetProgressPosition(); };
    progress.Cancel = &FCancel;
    return progress;
}

void TCommandRunner::FollowProgress()
{
    // Seeds the stored values from the bar and clears the changed flag, so ticks redraw nothing
    // until the worker reports.
    FProgressMax.store(FBar->TotalParts(), std::memory_order_relaxed);
    FProgressPosition.store(FBar->PartsComplete(), std::memory_order_relaxed);
    FProgressChanged.store(false, std::memory_order_relaxed);
    FProgressTimer->start();
}

void TCommandRunner::StopFollowing()
{
    FProgressTimer->stop();
    ShowProgress();
}

void TCommandRunner::EndFailedCommand(std::exception_ptr Error)
{
    EndCommand();
    // A failed command leaves no bar that looks like success (or like work still going).
    FBar->SetPartsComplete(0);
    try {
        std::rethrow_exception(Error);
    } catch (const ECommandError& e) {
        // Any other kind is raised again to RunOnWorker's caller, with the command already ended.
        // Exceptions that are not an ECommandError leave rethrow_exception uncaught.
        if (e.Kind() != TCommandErrorKind::Cancelled)
            throw;
    }
    // Cancelled by the user: nothing was left behind; a word says the stop was taken.
    FNotice->ShowNotice(Tr("已取消"), "");
}

void TCommandRunner::TakeProgress(int64_t Position, int64_t Max)
{
    FProgressPosition.store(Position, std::memory_order_relaxed);
    FProgressMax.store(Max, std::memory_order_relaxed);
    // The release store publishes the position and maximum stored before it to the acquire
    // exchange in ShowProgress.
    FProgressChanged.store(true, std::memory_order_release);
}

void TCommandRunner::ResetProgressPosition()
{
    FProgressPosition.store(0, std::memory_order_relaxed);
    FProgressChanged.store(true, std::memory_order_release);
}

void TCommandRunner::ShowProgress()
{
    // The exchange reads and clears the flag in one step; a report landing after it sets the flag
    // again for the next tick.
    if (!FProgressChanged.exchange(false, std::memory_order_acquire))
        return;
    const int64_t max = FProgressMax.load(std::memory_order_relaxed);
    const int64_t position = FProgressPosition.load(std::memory_order_relaxed);
    // The total is set only when it differs, then the position always is; both are narrowed to 32
    // bits.
    if (max != static_cast<int64_t>(FBar->TotalParts()))
        FBar->SetTotalParts(static_cast<uint32_t>(max));
    FBar->SetPartsComplete(static_cast<uint32_t>(position));
    ++FProgressUpdates;
}
