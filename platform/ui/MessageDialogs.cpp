/*
 * Desktop-style message boxes, the standard message dialog and the one-line input dialog, built on
 * Qt widgets. MessageBoxW and MessageBoxIndirectW both go through ShowBox, which builds a
 * QMessageBox from the style bits: ButtonSet picks the buttons, StandardIcon or a pixmap from
 * ResourceIcon gives the picture, and the flags set the default and escape buttons. MessageDlg
 * builds its box from a table keyed by button bits instead. Both run the box through TModalDialog,
 * so a parent window that goes away mid-dialog yields 0 or mrNone. Both also map the pressed
 * button back to an identifier through Answer. Named icons live in one process-wide registry keyed
 * by the upper-cased name.
 */
#include "ui/MessageDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "rtl/Threads.h"
#include "ui/Controls.h"
#include "ui/Messages.h"

namespace {

// The dialogs' own words in the application's language (Qt's standard buttons are translated by
// Qt's own translations).
QString Translated(const char* Text)
{
    return QCoreApplication::translate("MessageDlg", Text);
}

// Widgets exist only in a QApplication, and only on its thread.
bool CanShowDialogs()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// A dialog lives on the heap: a window that goes while the dialog runs (its parent) takes the
// dialog with it, which a dialog on the stack would not survive. Exec answers false then.
template <class D>
class TModalDialog {
public:
    explicit TModalDialog(QWidget* Parent) : FDialog(new D(Parent)) {}
    // If the parent has already destroyed the dialog, the QPointer reads null and this delete does
    // nothing; otherwise the dialog is freed here.
    ~TModalDialog() { delete FDialog.data(); }
    TModalDialog(const TModalDialog&) = delete;
    TModalDialog& operator=(const TModalDialog&) = delete;

    D* operator->() const { return FDialog.data(); }
    D& operator*() const { return *FDialog; }
    bool Exec()
    {
        FDialog->exec();
        // exec() also returns when the dialog was deleted under it; the QPointer then reads null,
        // which is how callers learn not to touch the dialog.
        return !FDialog.isNull();
    }

private:
    QPointer<D> FDialog;
};

QWidget* OwnerWidget(HWND Owner)
{
    // A control's handle resolves to its top-level window; 0, or a handle with no control or no
    // widget, falls back to the active window, which may be none.
    if (Owner)
        if (TControl* control = FindControl(Owner))
            if (QWidget* widget = control->Widget())
                return widget->window();
    return QApplication::activeWindow();
}

// The desktop sends WM_HELP to the owner while the box stays up. Hidden windows take their
// messages from the main thread's queue, so it is run here and the owner sees the message before
// the click returns, as with a sent message.
void SendHelp(HWND Owner)
{
    if (!Owner)
        return;
    if (PostMessageW(Owner, WM_HELP, 0, 0)) {
        CheckSynchronize();
        return;
    }
    // If posting fails, the message goes straight to the control instead, so WM_HELP still arrives
    // when the handle belongs to one.
    if (TControl* control = FindControl(Owner))
        control->Perform(WM_HELP, 0, 0);
}

// Turns a Help button into one that reports and keeps the dialog open: the dialog would close on
// any button of its button box.
void KeepOpenOnClick(QAbstractButton* Button, std::function<void()> OnClick)
{
    // Every existing handler of clicked is removed, including the one through which the box learns
    // of the press, so pressing no longer ends the box.
    QObject::disconnect(Button, &QAbstractButton::clicked, nullptr, nullptr);
    // The button is the connection's context, so the handler goes away with the button; an empty
    // OnClick leaves a button that does nothing.
    QObject::connect(Button, &QAbstractButton::clicked, Button, [OnClick = std::move(OnClick)] {
        if (OnClick)
            OnClick();
    });
}

using TAnswers = std::vector<std::pair<QPushButton*, int>>;

// The answer of the button pressed; a box taken down without one (by the desktop or the program)
// answers as its escape button would.
int Answer(const QMessageBox& Box, const TAnswers& Buttons, int Otherwise)
{
    // The clicked button is tried first, then the escape button; the wanted check skips a null
    // one. Otherwise is returned only when neither matches an entry of Buttons.
    for (const QAbstractButton* wanted : {Box.clickedButton(), Box.escapeButton()})
        for (const auto& [button, id] : Buttons)
            if (wanted && button == wanted)
                return id;
    return Otherwise;
}

// One button of a message-box set: Id is what the box answers for it; Standard is the Qt button to
// add, or Text and Role are used where Qt has no standard button.
struct TBoxButton {
    int Id;
    QMessageBox::StandardButton Standard;  // NoButton: a button of our own with Text
    const char* Text;
    QMessageBox::ButtonRole Role;
};

// The buttons of each set, in the order the default-button flags count them.
std::vector<TBoxButton> ButtonSet(uint32_t Type)
{
    const TBoxButton ok{IDOK, QMessageBox::Ok, nullptr, QMessageBox::AcceptRole};
    const TBoxButton cancel{IDCANCEL, QMessageBox::Cancel, nullptr, QMessageBox::RejectRole};
    const TBoxButton abort{IDABORT, QMessageBox::Abort, nullptr, QMessageBox::RejectRole};
    const TBoxButton retry{IDRETRY, QMessageBox::Retry, nullptr, QMessageBox::AcceptRole};
    const TBoxButton ignore{IDIGNORE, QMessageBox::Ignore, nullptr, QMessageBox::AcceptRole};
    const TBoxButton yes{IDYES, QMessageBox::Yes, nullptr, QMessageBox::YesRole};
    const TBoxButton no{IDNO, QMessageBox::No, nullptr, QMessageBox::NoRole};
    // Qt has no standard Try Again or Continue button, so these carry their own texts, marked for
    // translation and translated when added.
    const TBoxButton tryAgain{IDTRYAGAIN, QMessageBox::NoButton, QT_TRANSLATE_NOOP("MessageDlg", "&Try Again"),
                              QMessageBox::AcceptRole};
    const TBoxButton cont{IDCONTINUE, QMessageBox::NoButton, QT_TRANSLATE_NOOP("MessageDlg", "&Continue"),
                          QMessageBox::AcceptRole};
    // Only the low four bits choose the set; a value of 7 or more gives no buttons, and ShowBox
    // then answers 0 without showing anything.
    switch (Type & MB_TYPEMASK) {
    case MB_OK: return {ok};
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    case MB_CANCELTRYCONTINUE: return {cancel, tryAgain, cont};
    default: return {};
    }
}

QMessageBox::Icon StandardIcon(uint32_t Style)
{
    // MB_USERICON and other icon bits fall to NoIcon here; ShowBox calls this only when no
    // user-icon pixmap was passed.
    switch (Style & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Icons larger than the style's message-box icon are scaled down to it.
QPixmap FitIcon(QPixmap Icon, const QStyle* Style)
{
    // Without a style the limit is 32: a 64x48 icon becomes 32x24 with its aspect kept, while an
    // icon within the limit is left as it is.
    const int size = Style ? Style->pixelMetric(QStyle::PM_MessageBoxIconSize) : 32;
    if (size > 0 && (Icon.width() > size || Icon.height() > size))
        Icon = Icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return Icon;
}

int ShowBox(HWND Owner, const QString& Text, const QString& Caption, uint32_t Style, const QPixmap* UserIcon)
{
    if (!CanShowDialogs())
        return 0;
    const std::vector<TBoxButton> set = ButtonSet(Style);
    if (set.empty())
        return 0;

    TModalDialog<QMessageBox> box(OwnerWidget(Owner));
    box->setWindowTitle(Caption);
    box->setTextFormat(Qt::PlainText);  // file names and messages are never markup
    box->setText(Text);
    // A non-null UserIcon means a user icon was asked for; a null pixmap then shows no icon at all
    // rather than a standard one.
    if (UserIcon) {
        if (!UserIcon->isNull())
            box->setIconPixmap(FitIcon(*UserIcon, box->style()));
    } else {
        box->setIcon(StandardIcon(Style));
    }

    TAnswers buttons;
    for (const TBoxButton& b : set) {
        // Buttons are appended in set order, so an index into buttons matches the default-button
        // count, with Help, added afterwards, counted last.
        QPushButton* button = b.Standard != QMessageBox::NoButton
                                  ? box->addButton(b.Standard)
                                  : box->addButton(Translated(b.Text), b.Role);
        buttons.emplace_back(button, b.Id);
    }
    if (Style & MB_HELP) {
        QPushButton* help = box->addButton(QMessageBox::Help);
        KeepOpenOnClick(help, [Owner] { SendHelp(Owner); });
        buttons.emplace_back(help, IDHELP);
    }

    // Bits 8 to 11 give a zero-based index: MB_DEFBUTTON2 (0x100) gives 1, the second button. With
    // MB_YESNO and MB_DEFBUTTON3 the index 2 lies past both buttons, so Yes becomes the default.
    const size_t defIndex = (Style & MB_DEFMASK) >> 8;
    box->setDefaultButton(buttons[defIndex < buttons.size() ? defIndex : 0].first);
    // The escape button is chosen by priority: MB_YESNO escapes to No, MB_ABORTRETRYIGNORE to
    // Abort and MB_OK to OK; Help is never chosen.
    for (int id : {IDCANCEL, IDNO, IDABORT, IDOK}) {
        auto it = std::find_if(buttons.begin(), buttons.end(), [id](auto& b) { return b.second == id; });
        if (it != buttons.end()) {
            box->setEscapeButton(it->first);
            break;
        }
    }

    // A box whose parent window went away answers 0 without reading the destroyed dialog.
    if (!box.Exec())
        return 0;
    return Answer(*box, buttons, IDCANCEL);
}

std::map<std::string, QPixmap>& IconRegistry()
{
    // A function-local static is built on first use, so registering works from any point without
    // relying on the order of static initialisation.
    static std::map<std::string, QPixmap> icons;
    return icons;
}

std::string IconKey(const std::string& Name)
{
    // Upper-casing through QString makes the lookup case-insensitive, so "app" and "APP" share one
    // entry.
    return QString::fromStdString(Name).toUpper().toStdString();
}

}  // namespace

int MessageBoxW(HWND hWnd, const std::string& Text, const std::string& Caption, uint32_t Style)
{
    // A user icon needs a name, which only the indirect box carries.
    if ((Style & MB_ICONMASK) == MB_USERICON) {
        // The empty pixmap marks the box as a user-icon box, so StandardIcon is skipped and the
        // box shows no icon.
        const QPixmap none;
        return ShowBox(hWnd, QString::fromStdString(Text), QString::fromStdString(Caption), Style, &none);
    }
    return ShowBox(hWnd, QString::fromStdString(Text), QString::fromStdString(Caption), Style, nullptr);
}

int MessageBoxIndirectW(const MSGBOXPARAMSW* Params)
{
    // cbSize defaults to sizeof(MSGBOXPARAMSW), so a block built with default member values
    // passes; any other value answers 0 before anything is shown.
    if (!Params || Params->cbSize != sizeof(MSGBOXPARAMSW))
        return 0;
    const QString text = QString::fromUtf8(Params->lpszText ? Params->lpszText : "");
    const QString caption = QString::fromUtf8(Params->lpszCaption ? Params->lpszCaption : "Error");
    if ((Params->dwStyle & MB_ICONMASK) == MB_USERICON) {
        QPixmap icon;
        // Only the program's own module is searched; another hInstance, or no name, leaves the
        // pixmap null, and the box shows no icon.
        if (Params->hInstance == HInstance && Params->lpszIcon)
            icon = ResourceIcon(Params->lpszIcon);
        return ShowBox(Params->hwndOwner, text, caption, Params->dwStyle, &icon);
    }
    return ShowBox(Params->hwndOwner, text, caption, Params->dwStyle, nullptr);
}

void RegisterResourceIcon(const std::string& Name, const QPixmap& Icon)
{
    // Assigning replaces any icon already registered under the same name, whatever its case.
    IconRegistry()[IconKey(Name)] = Icon;
}

void UnregisterResourceIcon(const std::string& Name)
{
    IconRegistry().erase(IconKey(Name));
}

QPixmap ResourceIcon(const std::string& Name)
{
    if (Name.empty())
        return {};
    auto& icons = IconRegistry();
    if (auto it = icons.find(IconKey(Name)); it != icons.end())
        return it->second;
    // The resource paths use Name as given, not the upper-cased key; the bare name is tried before
    // the name with ".png".
    const QString base = QStringLiteral(":/icons/") + QString::fromStdString(Name);
    for (const QString& path : {base, base + QStringLiteral(".png")})
        if (QFile::exists(path)) {
            QPixmap icon(path);
            // A file that exists but does not load as a pixmap is skipped, so the ".png" variant
            // still gets its turn.
            if (!icon.isNull())
                return icon;
        }
    return {};
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/)
{
    if (!CanShowDialogs())
        return mrNone;

    // Qt's standard buttons wherever Qt has one: their texts are the platform's, in the
    // application's language.
    struct TDlgButton {
        // One row per dialog button; the order of the table is the order in which buttons are
        // added to the box.
        TMsgDlgBtn Btn;
        QMessageBox::StandardButton Standard;  // NoButton: Text with Role
        const char* Text;
        QMessageBox::ButtonRole Role;
        TModalResult Result;
    };
    static const TDlgButton table[] = {
        {mbYes, QMessageBox::Yes, nullptr, QMessageBox::YesRole, mrYes},
        {mbNo, QMessageBox::No, nullptr, QMessageBox::NoRole, mrNo},
        {mbOK, QMessageBox::Ok, nullptr, QMessageBox::AcceptRole, mrOk},
        {mbCancel, QMessageBox::Cancel, nullptr, QMessageBox::RejectRole, mrCancel},
        {mbAbort, QMessageBox::Abort, nullptr, QMessageBox::RejectRole, mrAbort},
        {mbRetry, QMessageBox::Retry, nullptr, QMessageBox::AcceptRole, mrRetry},
        {mbIgnore, QMessageBox::Ignore, nullptr, QMessageBox::AcceptRole, mrIgnore},
        {mbAll, QMessageBox::NoButton, QT_TRANSLATE_NOOP("MessageDlg", "&All"), QMessageBox::YesRole, mrAll},
        {mbNoToAll, QMessageBox::NoToAll, nullptr, QMessageBox::NoRole, mrNoToAll},
        {mbYesToAll, QMessageBox::YesToAll, nullptr, QMessageBox::YesRole, mrYesToAll},
        {mbHelp, QMessageBox::Help, nullptr, QMessageBox::HelpRole, mrHelp},
        {mbClose, QMessageBox::Close, nullptr, QMessageBox::RejectRole, mrClose},
    };
    struct TDlgKind {
        const char* Title;
        QMessageBox::Icon Icon;
    };
    // Indexed by TMsgDlgType, so the rows must keep the enum's order: mtWarning first, and
    // mtCustom last with no title.
    static const TDlgKind kinds[] = {
        {QT_TRANSLATE_NOOP("MessageDlg", "Warning"), QMessageBox::Warning},
        {QT_TRANSLATE_NOOP("MessageDlg", "Error"), QMessageBox::Critical},
        {QT_TRANSLATE_NOOP("MessageDlg", "Information"), QMessageBox::Information},
        {QT_TRANSLATE_NOOP("MessageDlg", "Confirm"), QMessageBox::Question},
        {nullptr, QMessageBox::NoIcon},
    };

    // A type beyond mtCustom is treated as mtCustom, which keeps the index inside kinds.
    const TDlgKind& kind = kinds[DlgType <= mtCustom ? DlgType : mtCustom];
    TModalDialog<QMessageBox> box(QApplication::activeWindow());
    box->setWindowTitle(kind.Title ? Translated(kind.Title) : QGuiApplication::applicationDisplayName());
    box->setIcon(kind.Icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(Msg));

    // The mask covers bits 0 to mbClose (11). A set with none of them, such as 0 or only bit 12,
    // gets a lone OK, which also keeps results non-empty for the default below.
    if ((Buttons & ((1u << (mbClose + 1)) - 1)) == 0)
        Buttons = MsgDlgButtons(mbOK);
    std::map<TMsgDlgBtn, QPushButton*> made;
    TAnswers results;
    for (const TDlgButton& b : table) {
        if (!(Buttons & MsgDlgButtons(b.Btn)))
            continue;
        QPushButton* button = b.Standard != QMessageBox::NoButton ? box->addButton(b.Standard)
                                                                  : box->addButton(Translated(b.Text), b.Role);
        // Help keeps the box open, so it can never be the answer; pressing it does nothing.
        if (b.Btn == mbHelp)
            KeepOpenOnClick(button, {});  // no help file to open
        made[b.Btn] = button;
        results.emplace_back(button, b.Result);
    }
    // Gives the first listed button that the dialog actually has, or nullptr when it has none of
    // them.
    auto first = [&made](std::initializer_list<TMsgDlgBtn> order) -> QPushButton* {
        for (TMsgDlgBtn b : order)
            if (auto it = made.find(b); it != made.end())
                return it->second;
        return nullptr;
    };
    QPushButton* def = first({mbOK, mbYes});
    box->setDefaultButton(def ? def : results.front().first);
    // Example: with mbYesNoCancel, Yes is the default and Cancel the escape. With
    // mbAbortRetryIgnore, Abort is the default as the first button added, and no escape button is
    // set.
    if (QPushButton* esc = first({mbCancel, mbNo, mbOK}))
        box->setEscapeButton(esc);

    if (!box.Exec())
        return mrNone;
    // mrCancel comes back only when neither the clicked button nor an escape button is among
    // results.
    return Answer(*box, results, mrCancel);
}

bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value)
{
    if (!CanShowDialogs())
        return false;
    TModalDialog<QInputDialog> dialog(QApplication::activeWindow());
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(QString::fromStdString(ACaption));
    dialog->setLabelText(QString::fromStdString(APrompt));
    dialog->setTextValue(QString::fromStdString(Value));
    // Both checks are needed: Exec answers false when the dialog is gone, and a live dialog closed
    // by Cancel or by its close button has a result other than Accepted.
    if (!dialog.Exec() || dialog->result() != QDialog::Accepted)
        return false;
    // Value changes only on OK.
    Value = dialog->textValue().toStdString();
    return true;
}
