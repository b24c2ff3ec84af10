#include "app/WindowRestore.h"

#include <QDir>
#include <optional>
#include <utility>

#include "app/CommandMessageTexts.h"
#include "app/CommandNotice.h"
#include "app/CommandRunner.h"
#include "app/ExceptionBox.h"
#include "app/Language.h"
#include "engine/CommandMessages.h"
#include "engine/OutputNaming.h"
#include "fibers/Fiber.h"
#include "rtl/Threads.h"
#include "ui/Forms.h"
#include "ui/RzControls.h"
#include "ui/UiQt.h"

TRestorePlan TextRestorePlan(const std::string& File, const std::string& OutputFolder)
{
    TRestorePlan plan;
    plan.File = File;
    // A drag-out settled the folder; else the output goes beside the text.
    plan.Output = OutputFolder;
    // A text without a header names no file: the user names it, in that folder to start with.
    plan.DialogFolder = OutputFolder.empty() ? ExtractFilePath(File) : OutputFolder;
    if (!plan.DialogFolder.empty() && plan.DialogFolder.back() != '/')
        plan.DialogFolder += '/';
    plan.DialogName = ExtractFileName(FileNameStem(File));
    return plan;
}

TRestorePlan PasteRestorePlan(const std::string& PastedFile, const std::string& ShownFolder)
{
    TRestorePlan plan;
    plan.File = PastedFile;
    plan.ShownName = Tr("剪贴板");
    plan.Pasted = true;
    plan.DialogFolder = ShownFolder.empty() ? FromQ(QDir::homePath()) + "/" : ShownFolder;
    return plan;
}

namespace {

// An output that is a folder is refused, naming it: the command would write inside it, not in
// its place. The second look follows a link to a folder, which the first does not.
void RefuseFolderOutput(const std::string& Output)
{
    if (!DirectoryExists(Output))
        return;
    CheckOutputFree(Output, true, nullptr);
    CheckOutputFree(Output + "/", true, nullptr);
}

// A pasted text's errors name the clipboard: the temporary file means nothing to the user.
template <class F>
auto NamingThePaste(const std::string& File, const std::string& ShownName, bool Pasted, F&& Step)
{
    try {
        return Step();
    } catch (const ECommandError& e) {
        if (!Pasted)
            throw;
        const std::string about = e.FileName() == File ? ShownName : e.FileName();
        throw ECommandError(about, e.Content(), e.LineNo());
    }
}

} // namespace

TWindowRestore::TWindowRestore(TForm& Window, TCommandRunner& Runner, TRzProgressBar* Bar, TCommandNotice* Notice,
                               TOnProgress OnProgress, const TSaveDialogHook& SaveDialogHook)
    : FWindow(Window), FRunner(Runner), FBar(Bar), FNotice(Notice), FOnProgress(OnProgress),
      FSaveDialogHook(SaveDialogHook)
{
}

void TWindowRestore::Start(const TRestorePlan& Plan)
{
    FPlan = Plan;
    FRunner.BeginCommand();
    try {
        FRunner.RunInFiber(TNotifyEvent::Of<&TWindowRestore::PlanInFiber>(this));
    } catch (...) {
        if (FRunner.CommandRunning() && !TFiber::Current())
            FRunner.EndCommand();
        throw;
    }
}

void TWindowRestore::PlanInFiber(TObject*)
{
    const TRestorePlan asked = FPlan;
    struct TSettled {
        TRestorePlan Plan;
        bool NotATextForm = false;             // a pasted text without a header
        std::optional<TCommandResult> Result;  // restored at once: no name to ask for
    };
    std::optional<TSettled> settled;
    try {
        // Only here, on a worker, is the text read, its header line included.
        settled = FRunner.RunOnWorker([this, asked] {
            TSettled s;
            TRestorePlan& plan = s.Plan;
            plan = asked;
            if (!plan.Pasted) {
                // The text is opened and read once, by the restore itself: a text without a
                // header stops it before anything is written, and its output is asked for.
                // An existing output is asked about once the text proved whole: the restored
                // file is held until then.
                try {
                    s.Result = RestoreOnWorker(plan);
                } catch (const ECommandError& e) {
                    if (e.Id() != TMessageId::NoHeaderName)
                        throw;
                    plan.Output.clear();
                }
                return s;
            }
            CheckSourceFile(plan.File);
            const TTextHeader probe = ReadTextHeader(plan.File);
            // A first line that cannot be judged from its start is longer than any header, or
            // not ASCII: no header either.
            const bool found = probe.Decided && probe.Found;
            if (found) {
                TRestoreRequest request;
                request.TextFile = plan.File;
                request.Output = plan.Output;
                plan.Output = RestoreOutputPathOf(request);
            } else {
                plan.Output.clear();
            }
            // A pasted text must name its file: other text on the clipboard is no text form.
            s.NotATextForm = !found;
            plan.DialogName = ExtractFileName(plan.Output);
            return s;
        });
    } catch (const ECommandError& e) {
        if (!asked.Pasted)
            throw;
        throw Exception(Tr("剪贴板中没有文本形式.") + "\n" + DisplayText(WindowText(e.Content())));
    }
    if (!settled)
        return;
    if (settled->NotATextForm) {
        FRunner.EndCommand();
        throw Exception(Tr("剪贴板中没有文本形式."));
    }
    FPlan = settled->Plan;
    if (settled->Result) {
        Finish(*settled->Result);
        return;
    }
    // The questions run the main thread's loop, which must not run on this fiber's stack.
    TThread::Queue(nullptr, [this] { AskAndRestore(); });
}

bool TWindowRestore::CancelledWhileAsking()
{
    // Esc, or the window closing, while the worker was at it.
    if (!FRunner.CancelFlag().load(std::memory_order_acquire))
        return false;
    FHeld = {};
    FRunner.EndCommand();
    FBar->SetPartsComplete(0);
    FNotice->ShowNotice(Tr("已取消"), "");
    return true;
}

void TWindowRestore::AskAndRestore()
{
    if (CancelledWhileAsking())
        return;
    try {
        FPlan.Output = AskOutputPath(FWindow.Widget(), FSaveDialogHook, FPlan.DialogFolder, FPlan.DialogName);
        if (FPlan.Output.empty()) {
            FRunner.EndCommand();
            return;
        }
        RefuseFolderOutput(FPlan.Output);
    } catch (const ECommandError&) {
        FRunner.EndCommand();
        ShowApplicationException(std::current_exception());
        return;
    }
    try {
        FRunner.RunInFiber(TNotifyEvent::Of<&TWindowRestore::RestoreInFiber>(this));
    } catch (...) {
        if (FRunner.CommandRunning())
            FRunner.EndCommand();
        throw;
    }
}

TCommandResult TWindowRestore::RestoreOnWorker(const TRestorePlan& Plan)
{
    TRestoreRequest request;
    request.TextFile = Plan.File;
    request.Output = Plan.Output;
    request.HoldOverExisting = true;
    request.Sync = true;
    // Read and written block by block at every size; the window's converter keeps what it held.
    TCommandProgress progress = FRunner.WorkerProgress(true);
    progress.OnProgress = FOnProgress;
    return RestoreToFile(request, progress);
}

void TWindowRestore::RestoreInFiber(TObject*)
{
    const TRestorePlan plan = FPlan;
    std::optional<TCommandResult> result = NamingThePaste(plan.File, plan.ShownName, plan.Pasted, [&] {
        return FRunner.RunOnWorker([this, plan] {
            // The path the user chose, looked at again now: a folder there is not written into.
            RefuseFolderOutput(plan.Output);
            return RestoreOnWorker(plan);
        });
    });
    if (result)
        Finish(*result);
}

void TWindowRestore::Finish(TCommandResult& Result)
{
    if (!Result.Held) {
        FRunner.EndCommand();
        FNotice->ShowSaved(Result.OutputPath);
        return;
    }
    // Restored and checked, but its output exists: the user is asked, outside the fiber.
    FHeld = std::move(Result);
    TThread::Queue(nullptr, [this] { AskReplace(); });
}

void TWindowRestore::AskReplace()
{
    if (CancelledWhileAsking())
        return;
    bool overwrite = false;
    if (!MayWrite(FWindow.Handle(), FPlan.File, FHeld.OutputPath, overwrite)) {
        // No: the restored file goes, the output stays.
        FHeld = {};
        FRunner.EndCommand();
        FBar->SetPartsComplete(0);
        return;
    }
    try {
        FRunner.RunInFiber(TNotifyEvent::Of<&TWindowRestore::PlaceInFiber>(this));
    } catch (...) {
        FHeld = {};
        if (FRunner.CommandRunning())
            FRunner.EndCommand();
        throw;
    }
}

void TWindowRestore::PlaceInFiber(TObject*)
{
    const TRestorePlan plan = FPlan;
    TCommandResult held = std::exchange(FHeld, TCommandResult{});
    // Putting it in place syncs it: on a worker too.
    std::optional<TCommandResult> result = NamingThePaste(plan.File, plan.ShownName, plan.Pasted, [&] {
        return FRunner.RunOnWorker([&held, &plan] {
            PlaceHeldOutput(plan.File, held);
            return held;
        });
    });
    if (!result)
        return;
    FRunner.EndCommand();
    FNotice->ShowSaved(result->OutputPath);
}
