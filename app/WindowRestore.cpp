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
#include "engine/SafeSave.h"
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
ECommandError AboutThePaste(const TRestorePlan& Plan, const ECommandError& Error)
{
    if (!Plan.Pasted || Error.FileName() != Plan.File)
        return Error;
    return ECommandError(Plan.ShownName, Error.Content(), Error.LineNo());
}

// The same for what Step raises.
template <class F>
auto NamingThePaste(const TRestorePlan& Plan, F&& Step)
{
    try {
        return Step();
    } catch (const ECommandError& e) {
        if (!Plan.Pasted)
            throw;
        throw AboutThePaste(Plan, e);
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
        std::optional<ECommandError> Refused;  // pasted parts that cannot be restored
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
            // The text is checked whole before the user is asked anything, as a dropped text is
            // restored whole before its output is asked about; the check says what it holds (its
            // header, the files in it), so the restore after the question is the only other read.
            TRestoreRequest check;
            check.TextFile = plan.File;
            check.Output = plan.Output;
            check.CheckOnly = true;
            std::optional<TCommandResult> checked;
            try {
                checked = RestoreToFile(check, FRunner.WorkerProgress(false));
            } catch (const ECommandError& e) {
                if (e.Kind() == TCommandErrorKind::Cancelled)
                    throw;
                // Refused: a text form that is damaged, or other text, which is no text form.
                const TTextHeader probe = ReadTextHeader(plan.File);
                if (probe.Decided && probe.Found)
                    s.Refused = e;
                else
                    s.NotATextForm = true;
                return s;
            }
            // A pasted text must name its file: other text on the clipboard is no text form.
            s.NotATextForm = !checked->Text.HeaderFound;
            if (s.NotATextForm)
                return s;
            plan.Output = RestoreOutputPathOf(check, checked->Text.Header);
            plan.DialogName = ExtractFileName(plan.Output);
            // Parts of several files need a folder rather than one name.
            plan.SeveralFiles = checked->Joined.size() > 1;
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
    if (settled->Refused) {
        FRunner.EndCommand();
        FBar->SetPartsComplete(0);
        throw AboutThePaste(asked, *settled->Refused);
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
    FReport = {};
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
        if (FPlan.SeveralFiles)
            FPlan.Output = ExtractFilePath(FPlan.Output);
        else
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
    // One part dropped or opened: the others of its set that lie beside it, known by their headers
    // (a pasted text lies alone in a folder of its own).
    request.PartsBeside = true;
    // Read and written block by block at every size; no converter is passed, so the window's
    // keeps the text it holds.
    TCommandProgress progress = FRunner.WorkerProgress(true);
    progress.OnProgress = FOnProgress;
    return RestoreToFile(request, progress);
}

void TWindowRestore::RestoreInFiber(TObject*)
{
    const TRestorePlan plan = FPlan;
    std::optional<TCommandResult> result = NamingThePaste(plan, [&] {
        return FRunner.RunOnWorker([this, plan] {
            // The path the user chose, looked at again now: a folder there is not written into.
            if (!plan.SeveralFiles)
                RefuseFolderOutput(plan.Output);
            return RestoreOnWorker(plan);
        });
    });
    if (result)
        Finish(*result);
}

void TWindowRestore::Finish(TCommandResult& Result)
{
    FReport = {};
    FReport.Warnings = Result.Warnings;
    FHeldPath = Result.Held ? Result.Held->FileName() : std::string();
    if (Result.Joined.size() > 1) {
        for (const TJoinedFile& file : Result.Joined) {
            if (file.Error)
                FReport.Failed.push_back(AboutThePaste(FPlan, *file.Error));
            else if (!file.OutputPath.empty())
                FReport.Saved.push_back(file.OutputPath);
        }
    } else if (!Result.OutputPath.empty()) {
        FReport.Saved.push_back(FHeldPath.empty() ? Result.OutputPath : FHeldPath);
    }
    if (!Result.Held) {
        FRunner.EndCommand();
        Report();
        return;
    }
    // Restored and checked, but its output exists: the user is asked, outside the fiber.
    FHeld = std::move(Result);
    TThread::Queue(nullptr, [this] { AskReplace(); });
}

void TWindowRestore::Report()
{
    const TReport report = std::exchange(FReport, TReport{});
    FHeldPath.clear();
    FNotice->ShowSaved(report.Saved);
    if (!report.Saved.empty() && !report.Warnings.empty()) {
        std::string text = FNotice->Text();
        for (const TCommandWarning& w : report.Warnings)
            text += "\n" + WindowMessage(w);
        FNotice->ShowNotice(text, FNotice->Path());
    }
    if (report.Failed.empty())
        return;
    if (report.Saved.empty())
        FBar->SetPartsComplete(0);
    if (report.Failed.size() == 1)
        throw report.Failed.front();
    std::string all;
    for (const ECommandError& e : report.Failed)
        all += (all.empty() ? "" : "\n\n") + WithPlainWords(std::make_exception_ptr(e));
    throw Exception(all);
}

void TWindowRestore::AskReplace()
{
    if (CancelledWhileAsking())
        return;
    bool overwrite = false;
    if (!MayWrite(FWindow.Handle(), FPlan.File, FHeldPath, overwrite)) {
        // No: the restored file goes, the output stays.
        FHeld = {};
        std::erase(FReport.Saved, FHeldPath);
        FRunner.EndCommand();
        FBar->SetPartsComplete(0);
        Report();
        return;
    }
    try {
        FRunner.RunInFiber(TNotifyEvent::Of<&TWindowRestore::PlaceInFiber>(this));
    } catch (...) {
        FHeld = {};
        FReport = {};
        if (FRunner.CommandRunning())
            FRunner.EndCommand();
        throw;
    }
}

void TWindowRestore::PlaceInFiber(TObject*)
{
    const TRestorePlan plan = FPlan;
    TCommandResult held = std::exchange(FHeld, TCommandResult{});
    // Among parts of several files the held one need not be the first.
    held.OutputPath = FHeldPath;
    // Putting it in place syncs it: on a worker too.
    std::optional<TCommandResult> result;
    try {
        result = NamingThePaste(plan, [&] {
            return FRunner.RunOnWorker([&held, &plan] {
                PlaceHeldOutput(plan.File, held);
                return held;
            });
        });
    } catch (const ECommandError& e) {
        // The others were saved all the same: said with it.
        std::erase(FReport.Saved, FHeldPath);
        FReport.Failed.push_back(e);
        Report();
    }
    if (!result) {
        FReport = {};
        return;
    }
    FRunner.EndCommand();
    Report();
}
