/*
 * Implements TtsMessageBox, a component that shows Windows message boxes and input dialogs.
 * Execute turns the icon, default button and type into one style word, then shows either a plain
 * MessageBoxW or, for a custom icon, MessageBoxIndirectW with a resource icon. For a custom icon
 * it can play the wave and it can route Help through a private window, then passes the answer to
 * AfterExecute. The one-button helpers set the text fields and call Execute. The question and Dlg
 * helpers show their boxes directly. RegisterTsDialogs makes the class known to the form reader
 * once.
 */
#include "pack/MessageBox.h"

#include <mutex>

#include "ui/Filer.h"
#include "ui/Forms.h"
#include "ui/MessageDialogs.h"
#include "ui/Messages.h"

namespace {

HWND ApplicationHandle()
{
    // With no application object the box gets no owner window.
    return Application ? Application->Handle() : 0;
}

void RegisterDialogClasses()
{
    using C = TtsMessageBox;
    RegisterClass<C, TComponent>("TtsMessageBox")
        .Enum<TMessageBoxType>("BoxType", &C::BoxType, &C::SetBoxType,
                               {"mbtOk", "mbtYesNo", "mbtOkCancel", "mbtAbortRetryIgnore", "mbtYesNoCancel",
                                "mbtRetryCancel"})
        .Enum<TMessageBoxIcon>("BoxIcon", &C::BoxIcon, &C::SetBoxIcon,
                               {"mbiNone", "mbiInformation", "mbiQuestion", "mbiWarning", "mbiError", "mbCustom"})
        .Default(mbiNone)
        .Enum<TMessageDefButton>("BoxButton", &C::BoxButton, &C::SetBoxButton,
                                 {"mdbButton1", "mdbButton2", "mdbButton3", "mdbButton4"})
        .Default(mdbButton1)
        .String("BoxText", &C::BoxText, &C::SetBoxText)
        .String("BoxCaption", &C::BoxCaption, &C::SetBoxCaption)
        .String("BoxResIcon", &C::BoxResIcon, &C::SetBoxResIcon)
        .Bool("ShowHelpButton", &C::ShowHelpButton, &C::SetShowHelpButton)
        .Int("Handle", &C::Handle, [](C& o, int64_t v) { o.SetHandle(static_cast<HWND>(v)); })
        .Enum<TMessageLanguage>("MessageLanguage", &C::MessageLanguage, &C::SetMessageLanguage,
                                {"MlEnglish", "MlChinese"})
        .String("About", &C::About, &C::SetAbout)
        .Event<TAfterExecuteEvent>("AfterExecute", &C::AfterExecute, &C::SetAfterExecute)
        .Event<TNotifyEvent>("OnHelpButtonClick", &C::OnHelpButtonClick, &C::SetOnHelpButtonClick)
        .Event<TOnInputDlgExecute>("OnInputDlgExecute", &C::OnInputDlgExecute, &C::SetOnInputDlgExecute);
}

// Runs a step when the scope is left, also by an exception.
template <class F>
struct TFinally {
    F Step;
    // Runs Step from the destructor, so it also runs while an exception unwinds the scope.
    ~TFinally() { Step(); }
};
template <class F>
TFinally(F) -> TFinally<F>;

}  // namespace

void RegisterTsDialogs()
{
    static std::once_flag once;
    // Later calls return at once. Concurrent first callers wait until the registration has
    // finished.
    std::call_once(once, RegisterDialogClasses);
}

uint32_t MessageBoxStyle(TMessageBoxIcon Icon, TMessageDefButton DefButton, TMessageBoxType Type)
{
    // The tables are indexed by enum value. mbiNone and mbCustom add no icon flag, since a custom
    // icon is added through MB_USERICON instead.
    static constexpr uint32_t icons[] = {0, MB_ICONINFORMATION, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONERROR, 0};
    static constexpr uint32_t defButtons[] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3, MB_DEFBUTTON4};
    static constexpr uint32_t types[] = {MB_OK, MB_YESNO, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_RETRYCANCEL};
    uint32_t style = 0;
    if (Icon < std::size(icons))
        style += icons[Icon];
    if (DefButton < std::size(defButtons))
        style += defButtons[DefButton];
    if (Type < std::size(types))
        style += types[Type];
    return style;
}

int ShowIndirectMessageBox(HWND Owner, const std::string& Text, const std::string& Caption,
                           const std::string& IconName, uint32_t Style)
{
    MSGBOXPARAMSW params;
    params.hwndOwner = Owner;
    params.hInstance = HInstance;
    params.lpszText = Text.c_str();
    params.lpszCaption = Caption.c_str();
    // MB_USERICON makes Windows load lpszIcon as an icon resource of the module in hInstance.
    params.dwStyle = Style | MB_USERICON;
    params.lpszIcon = IconName.c_str();
    return MessageBoxIndirectW(&params);
}

TtsMessageBox::TtsMessageBox(TComponent* AOwner)
    : TComponent(AOwner), FHandle(ApplicationHandle()), FAbout("关于."), FWave(std::make_unique<TtsWave>())
{
    RegisterTsDialogs();
}

TtsMessageBox::~TtsMessageBox()
{
    // Cleared before the wave goes, so nothing reaches a half-destroyed wave through the field.
    std::unique_ptr<TtsWave> wave = std::move(FWave);
    wave.reset();
}

void TtsMessageBox::SetWave(TtsWave* Value)
{
    // The content of Value is copied into the box's own wave, and setting the box's own wave is a
    // no-op.
    if (Value != FWave.get())
        FWave->Assign(Value);
}

TMessageExecResult TtsMessageBox::Execute()
{
    uint32_t style = MessageBoxStyle(FMessageBoxIcon, FMessageDefButton, FMessageBoxType);
    const bool custom = FMessageBoxIcon == mbCustom;

    // The sound starts before the box and stops once it is gone, whatever way it went.
    TtsWave* sound = custom && FWave && FWave->FileSize() > 0 ? FWave.get() : nullptr;
    if (sound)
        sound->Play();
    TFinally stopSound{[&sound] {
        if (sound)
            sound->Stop();
    }};

    // Help reaches the box's owner, so a box with Help gets a window of its own for that one box.
    HWND owner = FHandle;
    HWND helpWnd = 0;
    if (FShowHelpButton) {
        // Windows sends WM_HELP to the box's owner when Help is pressed, so the hidden window
        // built here routes it to HelpWndProc.
        helpWnd = AllocateHWnd(TWndMethod::Of<&TtsMessageBox::HelpWndProc>(this));
        owner = helpWnd;
        style += MB_HELP;
    }
    int answer;
    {
        // The help window is released as soon as the box closes, before AfterExecute, and also
        // when showing the box throws.
        TFinally releaseHelp{[helpWnd] {
            if (helpWnd)
                DeallocateHWnd(helpWnd);
        }};
        answer = custom ? ShowIndirectMessageBox(owner, FMessageText, FMessageCaption, FResIcon, style)
                        : MessageBoxW(owner, FMessageText, FMessageCaption, style);
    }
    // For example, IDYES (6) becomes result 6.
    const auto result = static_cast<TMessageExecResult>(answer & 0xFF);

    // Clearing sound disarms stopSound, so Stop runs only once.
    if (sound) {
        sound = nullptr;  // stopped here, before AfterExecute, rather than on the way out
        FWave->Stop();
    }
    if (FAfterExecute)
        FAfterExecute(this, result);
    return result;
}

void TtsMessageBox::HelpWndProc(TMessage& Message)
{
    // Only WM_HELP with a handler set does anything.
    if (Message.Msg == WM_HELP && FOnHelpButtonClick)
        FOnHelpButtonClick(this);
}

const char* TtsMessageBox::Caption(const char* English, const char* Chinese) const noexcept
{
    // Any language value other than MlEnglish picks the Chinese caption.
    return FMessageLanguage == MlEnglish ? English : Chinese;
}

void TtsMessageBox::OneButtonBox(TMessageBoxIcon Icon, const std::string& MText, const char* English,
                                 const char* Chinese)
{
    FMessageBoxIcon = Icon;
    FMessageBoxType = mbtOk;
    FMessageHandle = FHandle;
    FMessageText = MText;
    FMessageCaption = Caption(English, Chinese);
    // The fields stay set after the call, so a later Execute shows the same text, caption and
    // icon. The answer is dropped, but AfterExecute still fires.
    Execute();
}

void TtsMessageBox::InformationBox(const std::string& MText)
{
    OneButtonBox(mbiInformation, MText, "Information", "信息");
}

void TtsMessageBox::ErrorBox(const std::string& MText)
{
    OneButtonBox(mbiError, MText, "Error", "错误");
}

void TtsMessageBox::WarningBox(const std::string& MText)
{
    OneButtonBox(mbiWarning, MText, "Warning", "警告");
}

bool TtsMessageBox::QuestionBox(const std::string& MText)
{
    const std::string caption = Caption("Question", "询问");
    // This box bypasses Execute: no sound, no Help window, no AfterExecute, and the component's
    // fields are left untouched.
    return MessageBoxW(FHandle, MText, caption, MB_ICONQUESTION + MB_YESNO) == IDYES;
}

bool TtsMessageBox::InputBox(std::string& S)
{
    // True only when the user confirms a non-empty text. The handler gets S and the result either
    // way.
    const bool result = InputQuery(FMessageCaption, FMessageText, S) && !S.empty();
    if (FOnInputdlg)
        FOnInputdlg(S, result);
    return result;
}

bool TtsMessageBox::InputBox()
{
    std::string s;
    // Unlike the other overload, an empty entry still counts. The text reaches only the handler.
    const bool result = InputQuery(FMessageCaption, FMessageText, s);
    if (FOnInputdlg)
        FOnInputdlg(s, result);
    return result;
}

void TtsMessageBox::InformationDlg(const std::string& MText)
{
    MessageDlg(MText, mtInformation, MsgDlgButtons(mbOK), 0);
}

void TtsMessageBox::ErrorDlg(const std::string& MText)
{
    MessageDlg(MText, mtError, MsgDlgButtons(mbOK), 0);
}

void TtsMessageBox::WarningDlg(const std::string& MText)
{
    MessageDlg(MText, mtWarning, MsgDlgButtons(mbOK), 0);
}

bool TtsMessageBox::QuestionDlg(const std::string& MText)
{
    // Any answer other than Yes, closing the dialog included, gives false.
    return MessageDlg(MText, mtConfirmation, mbYesNo, 0) == mrYes;
}
