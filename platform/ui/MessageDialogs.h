#pragma once
// The desktop's message boxes, the standard message dialog and the one-line input dialog, on Qt.
// Every call is modal and belongs to the main thread; elsewhere (or without a Qt application) a
// box cannot be shown and the call answers 0 / false at once.

#include <cstdint>
#include <string>

#include "audio/WaveOut.h"  // MB_ICONQUESTION and MessageBeep live with the sound service
#include "rtl/WindowHandles.h"            // HWND

class QPixmap;

// ---- The message box

// Button sets (the low four bits of the style). The desktop's layout places the buttons; the
// order of the name counts for the default button.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
inline constexpr uint32_t MB_TYPEMASK = 0xF;

// Icons (MB_ICONQUESTION, 0x20, comes from WaveOut.h).
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_USERICON = 0x80;  // MessageBoxIndirectW: the icon named in lpszIcon
inline constexpr uint32_t MB_ICONMASK = 0xF0;

// Default button: the first (the default), second, third or fourth of the box, Help counted last.
// A number beyond the buttons the box has picks the first.
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFBUTTON4 = 0x300;
inline constexpr uint32_t MB_DEFMASK = 0xF00;

// A Help button after the others. Pressing it sends WM_HELP to the owner window and leaves the
// box open.
inline constexpr uint32_t MB_HELP = 0x4000;

// What a box answers: the button pressed. Escape or the title bar's close presses Cancel, else No,
// else Abort, else OK, whichever the box has first.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Shows Text under Caption with the buttons, icon and default button of Style, centred over the
// owner's window (a control's handle; a hidden window or 0 centre it over the active window).
// Texts are plain text, never markup. Answers the identifier of the button pressed, 0 when the
// box cannot be shown or its window went away while it was up.
int MessageBoxW(HWND hWnd, const std::string& Text, const std::string& Caption, uint32_t Style);

// The program's module, for boxes that take an icon from its resources.
using HINSTANCE = std::uintptr_t;
inline constexpr HINSTANCE HInstance = 1;

using MSGBOXCALLBACK = void (*)(void* HelpInfo);

// The parameters of a box with an icon of the program's own.
struct MSGBOXPARAMSW {
    uint32_t cbSize = sizeof(MSGBOXPARAMSW);
    HWND hwndOwner = 0;
    HINSTANCE hInstance = 0;
    const char* lpszText = nullptr;     // UTF-8; nullptr is empty
    const char* lpszCaption = nullptr;  // UTF-8; nullptr gives "Error"
    uint32_t dwStyle = 0;
    const char* lpszIcon = nullptr;     // with MB_USERICON: the icon resource's name
    std::uintptr_t dwContextHelpId = 0;
    MSGBOXCALLBACK lpfnMsgBoxCallback = nullptr;  // not called: Help always goes to the owner
    uint32_t dwLanguageId = 0;
};

// MessageBoxW from a parameter block. With MB_USERICON the icon is looked up by name in the
// program's resources (ResourceIcon); a name it does not hold shows the box without an icon.
// A wrong cbSize answers 0.
int MessageBoxIndirectW(const MSGBOXPARAMSW* Params);

// The program's named icons. Names compare without regard to case. Registered icons come first;
// then the Qt resources ":/icons/<Name>" and ":/icons/<Name>.png" of any library linked in.
void RegisterResourceIcon(const std::string& Name, const QPixmap& Icon);
void UnregisterResourceIcon(const std::string& Name);
// The icon of that name; a null pixmap when there is none.
QPixmap ResourceIcon(const std::string& Name);

// ---- The standard message dialog

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose,
};
// A set of buttons: MsgDlgButtons(mbYes, mbNo), or bits 1 << button.
using TMsgDlgButtons = uint32_t;
template <class... B>
constexpr TMsgDlgButtons MsgDlgButtons(B... Buttons) noexcept
{
    return ((TMsgDlgButtons(1) << Buttons) | ... | 0u);
}
inline constexpr TMsgDlgButtons mbYesNo = MsgDlgButtons(mbYes, mbNo);
inline constexpr TMsgDlgButtons mbYesNoCancel = MsgDlgButtons(mbYes, mbNo, mbCancel);
inline constexpr TMsgDlgButtons mbOKCancel = MsgDlgButtons(mbOK, mbCancel);
inline constexpr TMsgDlgButtons mbAbortRetryIgnore = MsgDlgButtons(mbAbort, mbRetry, mbIgnore);

// What a modal dialog answers (the message box's identifiers, then the dialog's own).
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;
inline constexpr TModalResult mrCancel = IDCANCEL;
inline constexpr TModalResult mrAbort = IDABORT;
inline constexpr TModalResult mrRetry = IDRETRY;
inline constexpr TModalResult mrIgnore = IDIGNORE;
inline constexpr TModalResult mrYes = IDYES;
inline constexpr TModalResult mrNo = IDNO;
inline constexpr TModalResult mrClose = IDCLOSE;
inline constexpr TModalResult mrHelp = IDHELP;
inline constexpr TModalResult mrAll = 12;
inline constexpr TModalResult mrNoToAll = 13;
inline constexpr TModalResult mrYesToAll = 14;

// Shows Msg with the type's title ("Warning", "Error", "Information", "Confirm"; the application's
// title for mtCustom) and icon, and the buttons of the set (Qt's standard buttons, and "&All"),
// all in the application's language: Qt's translations give the buttons, the context
// "MessageDlg" (:/translations/hq_ui_zh_CN.qm) the titles. OK, else Yes, else the first button is the default; Escape answers Cancel, else No,
// else OK when the dialog has it. Help leaves the dialog open (there is no help file). No
// buttons at all gives an OK button. Answers the button's modal result; mrNone when the dialog
// cannot be shown.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);

// ---- The input dialog

// A one-line entry under ACaption with the prompt APrompt, holding Value, and Qt's OK and Cancel.
// OK answers true and puts the text into Value; Cancel (or closing) answers false and leaves
// Value as it was.
bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value);
