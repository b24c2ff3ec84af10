#pragma once
// The message box component: information, error, warning and question boxes with English or
// Chinese captions, a general box built from its properties, and input boxes.

#include <cstdint>
#include <memory>
#include <string>

#include "pack/WavePlayer.h"
#include "rtl/WindowHandles.h"
#include "ui/Components.h"

// Button set of the general box: OK; Yes, No; OK, Cancel; Abort, Retry, Ignore; Yes, No, Cancel;
// Retry, Cancel.
enum TMessageBoxType : uint8_t { mbtOk, mbtYesNo, mbtOkCancel, mbtAbortRetryIgnore, mbtYesNoCancel, mbtRetryCancel };
// mbCustom shows the icon resource named by BoxResIcon (and plays Wave while the box is up).
enum TMessageBoxIcon : uint8_t { mbiNone, mbiInformation, mbiQuestion, mbiWarning, mbiError, mbCustom };
enum TMessageDefButton : uint8_t { mdbButton1, mdbButton2, mdbButton3, mdbButton4 };
enum TMessageLanguage : uint8_t { MlEnglish, MlChinese };

// What Execute answers. The value is the desktop's identifier of the button pressed, kept as it
// is, so the names do not describe it: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No,
// 10 Try Again, 11 Continue, 0 when the box could not be shown. Compare its integer value with
// IDOK ... IDCONTINUE of MessageDialogs.h.
enum TMessageExecResult : uint8_t {
    merNone, merCancel, merAbort, merRetry, merIgnore, merYes, merNo, merClose, merTryAgain, merContinue,
};

using TAfterExecuteEvent = TClosure<void(TObject* Sender, TMessageExecResult ExecutionResult)>;
using TOnInputDlgExecute = TClosure<void(const std::string& put, bool Return)>;

// The flags a general box is shown with: icon + default button + button set. mbCustom adds no
// icon flag (the icon comes by name).
uint32_t MessageBoxStyle(TMessageBoxIcon Icon, TMessageDefButton DefButton, TMessageBoxType Type);

// The box with the icon resource IconName of the program (MB_USERICON is added to Style).
int ShowIndirectMessageBox(HWND Owner, const std::string& Text, const std::string& Caption,
                           const std::string& IconName, uint32_t Style);

// Makes TtsMessageBox known to the form reader. Call it before reading a stored form that names
// it (making one also does it); repeating it does nothing.
void RegisterTsDialogs();

// Every call is modal and belongs to the main thread.
class TtsMessageBox : public TComponent {
public:
    explicit TtsMessageBox(TComponent* AOwner);
    ~TtsMessageBox() override;

    // Shows the general box from the properties; calls AfterExecute with the answer.
    TMessageExecResult Execute();
    // One-button general boxes with the caption of the language. They set BoxIcon, BoxType,
    // Handle, BoxText and BoxCaption for good; BoxButton, BoxResIcon and ShowHelpButton stay.
    void InformationBox(const std::string& MText);
    void ErrorBox(const std::string& MText);
    void WarningBox(const std::string& MText);
    // A Yes/No box; true for Yes. Changes no property and calls no event.
    bool QuestionBox(const std::string& MText);
    // The input dialog under BoxCaption with the prompt BoxText. True when confirmed with a
    // non-empty entry, which S then holds; OnInputDlgExecute hears the entry and the result.
    bool InputBox(std::string& S);
    // As above from an empty entry; true when confirmed, even empty. The entry reaches the
    // caller only through OnInputDlgExecute.
    bool InputBox();
    // The standard message dialogs; they use no property.
    void InformationDlg(const std::string& MText);
    void ErrorDlg(const std::string& MText);
    void WarningDlg(const std::string& MText);
    bool QuestionDlg(const std::string& MText);

    TMessageBoxType BoxType() const noexcept { return FMessageBoxType; }
    void SetBoxType(TMessageBoxType V) noexcept { FMessageBoxType = V; }
    TMessageBoxIcon BoxIcon() const noexcept { return FMessageBoxIcon; }
    void SetBoxIcon(TMessageBoxIcon V) noexcept { FMessageBoxIcon = V; }
    TMessageDefButton BoxButton() const noexcept { return FMessageDefButton; }
    void SetBoxButton(TMessageDefButton V) noexcept { FMessageDefButton = V; }
    const std::string& BoxText() const noexcept { return FMessageText; }
    void SetBoxText(const std::string& V) { FMessageText = V; }
    const std::string& BoxCaption() const noexcept { return FMessageCaption; }
    void SetBoxCaption(const std::string& V) { FMessageCaption = V; }
    const std::string& BoxResIcon() const noexcept { return FResIcon; }
    void SetBoxResIcon(const std::string& V) { FResIcon = V; }
    bool ShowHelpButton() const noexcept { return FShowHelpButton; }
    void SetShowHelpButton(bool V) noexcept { FShowHelpButton = V; }
    // Kept for the form; the boxes are owned by the application's window whatever it holds.
    HWND Handle() const noexcept { return FMessageHandle; }
    void SetHandle(HWND V) noexcept { FMessageHandle = V; }
    TMessageLanguage MessageLanguage() const noexcept { return FMessageLanguage; }
    void SetMessageLanguage(TMessageLanguage V) noexcept { FMessageLanguage = V; }
    const std::string& About() const noexcept { return FAbout; }
    void SetAbout(const std::string& V) { FAbout = V; }

    TAfterExecuteEvent AfterExecute() const noexcept { return FAfterExecute; }
    void SetAfterExecute(TAfterExecuteEvent V) noexcept { FAfterExecute = V; }
    // Called when the user presses Help in a general box; the box stays open.
    TNotifyEvent OnHelpButtonClick() const noexcept { return FOnHelpButtonClick; }
    void SetOnHelpButtonClick(TNotifyEvent V) noexcept { FOnHelpButtonClick = V; }
    TOnInputDlgExecute OnInputDlgExecute() const noexcept { return FOnInputdlg; }
    void SetOnInputDlgExecute(TOnInputDlgExecute V) noexcept { FOnInputdlg = V; }

    // The sound played while a box with mbCustom is shown (when it holds data).
    TtsWave* Wave() const noexcept { return FWave.get(); }
    // Copies Value's data into the component's own wave; the caller keeps Value.
    void SetWave(TtsWave* Value);

protected:
    // Owner window of the boxes: the application's window.
    HWND FHandle = 0;

private:
    void HelpWndProc(TMessage& Message);
    void OneButtonBox(TMessageBoxIcon Icon, const std::string& MText, const char* English, const char* Chinese);
    const char* Caption(const char* English, const char* Chinese) const noexcept;

    TMessageBoxIcon FMessageBoxIcon = mbiNone;
    std::string FResIcon;
    std::string FAbout;
    std::string FMessageCaption;
    std::string FMessageText;
    TAfterExecuteEvent FAfterExecute;
    TMessageDefButton FMessageDefButton = mdbButton1;
    TMessageBoxType FMessageBoxType = mbtOk;
    HWND FMessageHandle = 0;
    TNotifyEvent FOnHelpButtonClick;
    bool FShowHelpButton = false;
    TMessageLanguage FMessageLanguage = MlChinese;
    TOnInputDlgExecute FOnInputdlg;
    std::unique_ptr<TtsWave> FWave;
};
