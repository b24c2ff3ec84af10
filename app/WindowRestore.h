#pragma once
// The window's restore: what it restores and where the output goes, the questions it asks (the
// name for a text without a header, replacing an output), and its rounds in fibers between them.

#include <string>
#include <vector>

#include "app/OutputQuestions.h"
#include "engine/Commands.h"
#include "rtl/System.h"

class TCommandNotice;
class TCommandRunner;
class TForm;
class TRzProgressBar;

// What a click or a paste settled for the restore.
struct TRestorePlan {
    std::string File;
    std::string Output;
    std::string ShownName;   // how errors name the input ("" for File itself)
    bool Pasted = false;     // the text came from the clipboard: its header must name the file
    std::string DialogFolder;
    std::string DialogName;
    // A pasted text holding parts of several files: they go into the chosen path's folder, each
    // under its own name.
    bool SeveralFiles = false;
};

// The restore of the text File: beside it, or in OutputFolder when a drag-out settled one.
TRestorePlan TextRestorePlan(const std::string& File, const std::string& OutputFolder);
// The restore of a pasted text kept in PastedFile: its output is always chosen in the save
// dialog, which starts in ShownFolder ("" for the home folder).
TRestorePlan PasteRestorePlan(const std::string& PastedFile, const std::string& ShownFolder);

// A restore's fiber settles on a worker what the text holds and where it goes, and restores
// there at once when nothing is to be asked. Else the user is asked, outside any fiber, and a
// second fiber restores. The restore decodes and checks the whole text before anything is asked
// about its output: an existing output gets a held restored file, which the user's Yes puts in
// place and No drops. A damaged text never asks. A dropped part brings the parts beside it; parts
// of several files are each reported, the saved ones in the notice and the others in one box.
class TWindowRestore {
public:
    // Runs in Runner's commands over Window; OnProgress hears the restore's progress on the
    // worker. SaveDialogHook is looked at each time the save dialog is due.
    TWindowRestore(TForm& Window, TCommandRunner& Runner, TRzProgressBar* Bar, TCommandNotice* Notice,
                   TOnProgress OnProgress, const TSaveDialogHook& SaveDialogHook);
    TWindowRestore(const TWindowRestore&) = delete;
    TWindowRestore& operator=(const TWindowRestore&) = delete;

    // Begins the command and restores as Plan says.
    void Start(const TRestorePlan& Plan);

private:
    void PlanInFiber(TObject* Sender);
    void AskAndRestore();
    void RestoreInFiber(TObject* Sender);
    void Finish(TCommandResult& Result);
    void AskReplace();
    void PlaceInFiber(TObject* Sender);
    // Shows what the restore did (FReport) once its command ended: raises its failures.
    void Report();
    // Ends the command when it was stopped while the window was about to ask.
    bool CancelledWhileAsking();
    // On the worker: the restore as Plan settled it.
    TCommandResult RestoreOnWorker(const TRestorePlan& Plan);

    TForm& FWindow;
    TCommandRunner& FRunner;
    TRzProgressBar* FBar;
    TCommandNotice* FNotice;
    TOnProgress FOnProgress;
    const TSaveDialogHook& FSaveDialogHook;
    TRestorePlan FPlan;
    // A restore's result whose file is held while the user is asked about replacing its output.
    TCommandResult FHeld;
    std::string FHeldPath;
    // What the restore did, said once it is over: the files saved (the held one among them until
    // it is dropped), and why the others were not.
    struct TReport {
        std::vector<std::string> Saved;
        std::vector<ECommandError> Failed;
        std::vector<TCommandWarning> Warnings; // what a restore mended, said with where it saved
    } FReport;
};
