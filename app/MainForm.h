#pragma once
// The unit Main: the Hexquill window, and the program's own start-up step (the drag cursor). The
// window runs its commands through app/CommandRunner.h, its restore through app/WindowRestore.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/CommandRunner.h"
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
class TCommandNotice;
class TWindowRestore;

// The user's messages of the commands (the window shows them translated, see Language.h).
inline constexpr const char* SFileNotFound = "文件不存在.";
inline constexpr const char* SFileTooLarge = "文件过大,请拖入小于 2 MB 的文件.";
// Larger files are refused by the convert command.
inline constexpr uint64_t MaxConvertFileSize = 2000000;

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
    bool CommandRunning() const noexcept { return FRunner->CommandRunning(); }
    // Times the progress bar has taken new values from a running command (for measurements).
    uint64_t ProgressUpdates() const noexcept { return FRunner->ProgressUpdates(); }
    // Set once the running command was asked to stop (waitable).
    const std::atomic<bool>& CancelFlag() const noexcept { return FRunner->CancelFlag(); }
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
    // Once a drop of several files is through: says which one was taken.
    void ReportDrop();

    // The texts, keys, tooltips and accessible names added around the stored form.
    void SetUpWindowAids();
    // The window's title: the shown file's name and the program's.
    void ShowTitle();
    // The shown file's folder (with its "/"), where the Open and Paste dialogs start; "" when no
    // file is shown or its folder is gone.
    std::string ShownFolder() const;

    // The fiber's half of the copy (the click's half settles FPlan first).
    void CopyTextFormInFiber(TObject* Sender);

    // The stored font names a face this desktop may not have; use the desktop's own then.
    void UseDesktopFont();

    TtsHexquill* FHexquill = nullptr;
    TCommandNotice* FNotice = nullptr;
    std::unique_ptr<TCommandRunner> FRunner;
    std::unique_ptr<TWindowRestore> FRestore;
    // The files of the drop that is coming in, and the last one the drop control took.
    int FDropCount = 0;
    std::string FDropTaken;
    // While a drag-out settles its command: the folder the output goes to ("" for beside the file).
    std::string FOutputFolder;
    // What the convert or copy click settled for the command its fiber runs.
    struct TConvertPlan {
        std::string File;
        std::string Output;
        int32_t LineLength = 32;
        bool Overwrite = false;
    } FPlan;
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
