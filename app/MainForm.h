#pragma once
// The unit Main: the Hexquill window with its convert and restore commands, and the program's
// own start-up steps (the drag cursor, the error box for exceptions).

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Commands.h"
#include "engine/Hexquill.h"
#include "pack/FileDragDrop.h"
#include "pack/GroupBox.h"
#include "pack/MessageBox.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/ImgList.h"
#include "ui/RzControls.h"
#include "ui/StdCtrls.h"

class QMenu;
class QTimer;
class TCommandNotice;
class TPastedText;

// The user's messages of the commands (the window shows them translated, see Language.h).
inline constexpr const char* SFileNotFound = "文件不存在.";
inline constexpr const char* SFileTooLarge = "文件过大,请拖入小于 2 MB 的文件.";
// Larger files are refused by the convert command.
inline constexpr uint64_t MaxConvertFileSize = 2000000;
// How often, at most, the progress bar takes the worker's progress while a command runs.
inline constexpr int ProgressIntervalMs = 16;

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* AOwner);
    ~TMainForm() override;

    // Published fields, set by the form reader.
    TSpeedButton* Btn_ToFile = nullptr;
    TSpeedButton* Btn_ToTextFile = nullptr;
    TtsMessageBox* tsMessageBox = nullptr;
    TtsGroupBox* tsGroupBox = nullptr;
    TtsFileDragDrop* tsFileDragDrop = nullptr;
    TLabel* Label1 = nullptr;
    TRzSpinner* Sp_LineLength = nullptr;
    TRzProgressBar* ProgressBar = nullptr;
    TImageList* ImageList = nullptr;
    TOpenDialog* OpenDialog = nullptr;

    // Published methods, bound by the stored form.
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void Btn_ToTextFileClick(TObject* Sender);
    void Btn_ToFileClick(TObject* Sender);
    void tsGroupBoxButtons0Click(TObject* Sender);
    void tsGroupBoxButtons1Click(TObject* Sender);
    void tsFileDragDropReceiveFile(const std::string& Filename);
    // The shown file dragged out and released over a folder (Path, ending in "/"): its text form,
    // or for a text form with a header the restored file, is written there by the same command,
    // checks and question as the buttons'.
    void tsFileDragDropDropPath(const std::string& Path);

    // Shows File as the Open button would.
    void ShowFile(const std::string& File);
    // The program's start-up argument: shown, with a warning once the window is up when there
    // is no such file.
    void ShowStartFile(const std::string& File);
    // Stops the running command at its next block; it then leaves nothing behind.
    void CancelCommand();
    // The shown file's text form onto the clipboard, as the convert command would write it.
    void CopyTextForm();
    // A text form on the clipboard: asks where to restore it and restores it there; a file on
    // the clipboard: shown as if dropped.
    void PasteToRestore();
    // Opens the folder of the shown file in the desktop's file manager.
    void OpenContainingFolder();
    // The drop control's context menu, built afresh for the current state (the caller owns it).
    QMenu* CreateDropMenu();

    // The converter both commands share (exists between FormCreate and FormDestroy).
    TtsHexquill* Hexquill() const noexcept { return FHexquill; }
    // True from the moment a command leaves for the worker until it is back and done.
    bool CommandRunning() const noexcept { return FCommandRunning; }
    // Times the progress bar has taken new values from a running command (for measurements).
    uint64_t ProgressUpdates() const noexcept { return FProgressUpdates; }
    // Set once the running command was asked to stop (waitable).
    const std::atomic<bool>& CancelFlag() const noexcept { return FCancel; }
    // The note shown after a command succeeded.
    TCommandNotice* Notice() const noexcept { return FNotice; }
    // Called on the worker with every progress report of a command (tests, measurements).
    std::function<void(int64_t Position, int64_t Max)> OnWorkerProgress;
    // Replaces the save dialog of the paste and of a text without a header (tests): answers the
    // chosen path, "" for cancelled.
    static std::function<std::string(const std::string& Folder, const std::string& Name)> SaveDialogHook;

    // The five lines of the About box.
    static std::string AboutText();

protected:
    void DoClose(TCloseAction& Action) override;

private:
    // Bound to both progress events of the converter; runs on the worker for every byte, so it
    // only stores the numbers for the main thread's timer.
    void ConverterProgress(int64_t Position, int64_t Max);
    // Restore's reset of the bar, from the worker.
    void ResetProgressPosition();
    // Main thread: copies stored progress into the bar when it changed.
    void ShowProgress();

    // Inside the command's fiber, on the main thread: runs Work on a pool worker, with the
    // progress bar following it, and comes back to the main thread. Answers Work's result and
    // leaves the command running; when Work raised, ends the command first and raises it again,
    // except for a cancel by the user: that ends the command quietly and answers nothing.
    template <class F>
    auto RunOnWorker(F&& Work) -> std::optional<decltype(Work())>;
    // A command holds both command buttons (the converter is shared) from its start on the main
    // thread to its end.
    void BeginCommand();
    void EndCommand();
    TCommandProgress WorkerProgress(bool ResetOnWriting);
    // Runs Event in a fiber; a check of its first round that fails there raises, and its box is
    // shown here, once the fiber has left.
    void RunInFiber(TNotifyEvent Event);
    // Asks whether to replace an existing output; true when there is none or the user agreed.
    bool MayWrite(const std::string& Input, const std::string& Output, bool& Overwrite);
    void ShowSaved(const std::string& Output);
    // Once a drop of several files is through: says which one was taken.
    void ReportDrop();

    // The texts, keys, tooltips and accessible names added around the stored form.
    void SetUpWindowAids();
    // The window's title: the shown file's name and the program's.
    void ShowTitle();
    // The shown file's folder (with its "/"), where the Open and Paste dialogs start; "" when no
    // file is shown or its folder is gone.
    std::string ShownFolder() const;

    // The fibers' halves of the commands (the clicks' halves settle FPlan first).
    void CopyTextFormInFiber(TObject* Sender);

    // A restore's fiber settles on a worker what the text holds and where it goes, and
    // restores there at once when nothing is to be asked. Else the user is asked, outside any
    // fiber (the name for a text without a header, replacing an output), and a second fiber
    // restores.
    void StartRestore();
    // The restore decodes and checks the whole text before anything is asked about its output:
    // an existing output gets a held restored file (FHeld), which the user's Yes puts in place
    // and No drops. A damaged text never asks.
    void PlanRestoreInFiber(TObject* Sender);
    void AskAndRestore();
    void RestoreInFiber(TObject* Sender);
    void FinishRestore(TCommandResult& Result);
    void AskReplace();
    void PlaceInFiber(TObject* Sender);
    // Ends the command when it was stopped while the window was about to ask.
    bool CancelledWhileAsking();
    std::string AskOutputPath(const std::string& Folder, const std::string& Name);

    // The stored font names a face this desktop may not have; use the desktop's own then.
    void UseDesktopFont();

    TtsHexquill* FHexquill = nullptr;
    QTimer* FProgressTimer = nullptr;
    bool FCommandRunning = false;
    std::atomic<bool> FCancel{false};
    TCommandNotice* FNotice = nullptr;
    // The command button that had the keyboard focus when the command began.
    QWidget* FFocusedButton = nullptr;
    // The files of the drop that is coming in, and the last one the drop control took.
    int FDropCount = 0;
    std::string FDropTaken;
    // While a drag-out settles its command: the folder the output goes to ("" for beside the file).
    std::string FOutputFolder;
    // What the click settled for the command its fiber runs.
    struct TPlan {
        std::string File;
        std::string Output;
        std::string ShownName;  // how errors name the input ("" for File itself)
        int32_t LineLength = 32;
        bool Overwrite = false;
        // Restore only:
        bool Pasted = false;     // the text came from the clipboard: its header must name the file
        bool AskOutput = false;  // the output is chosen in a save dialog
        std::string DialogFolder;
        std::string DialogName;
    } FPlan;
    // On the worker: the restore as Plan settled it.
    TCommandResult RestoreOnWorker(const TPlan& Plan);
    // A restore's result whose file is held while the user is asked about replacing its output.
    TCommandResult FHeld;
    // The pasted text form, in a temporary file while its restore runs.
    std::unique_ptr<TPastedText> FPasted;
    uint64_t FProgressUpdates = 0;
    std::atomic<int64_t> FProgressPosition{0};
    std::atomic<int64_t> FProgressMax{0};
    std::atomic<bool> FProgressChanged{false};
};

// Makes TMainForm and the classes of its stored form known to the form reader.
void RegisterMainForm();

// The number of the screen's cursor "CAT_DRAG_COPY".
inline constexpr TCursor crCatDragCopy = -23;

// The program's cursor resources by name; null for a name it does not hold. Needs the
// toolkit's application object.
HCURSOR LoadCursorResource(const std::string& Name);

// The unit's start-up step registers the drag cursor; its shut-down step destroys it.
struct TMainUnit {
    TMainUnit();
    ~TMainUnit();
    TMainUnit(const TMainUnit&) = delete;
    TMainUnit& operator=(const TMainUnit&) = delete;

private:
    HCURSOR FCursor = nullptr;
};

// The message of E, with a plain sentence after one that is jargon to most users (a bad pair's
// "'$ZZ' is not a valid integer value" gets "ZZ is not a pair of hexadecimal digits.").
std::string WithPlainWords(std::exception_ptr E);

// The application's exception handler: the message in an error box titled "Hexquill" (on
// standard error when no box can be shown).
void ShowApplicationException(std::exception_ptr E);
