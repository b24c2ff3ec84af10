// The desktop's message box, the standard message dialog and the input dialog on Qt.
#include <QInputDialog>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>
#include <QStyle>

#include <thread>

#include "DialogsTestUtil.h"
#include "ui/MessageDialogs.h"
#include "ui/Messages.h"

using namespace dialogs_test;

namespace {

// One message-box case: the style passed in, the icon, buttons and default expected on screen, the
// button pressed (or <Esc>) and the expected return value.
struct TBoxCase {
    const char* Name;
    uint32_t Style;
    QStringList Buttons;  // sorted raw captions
    QMessageBox::Icon Icon;
    const char* Default;
    const char* Press;
    int Expected;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TBoxCase& c, std::ostream* os) { *os << c.Name; }

class MessageBoxButtons : public testing::TestWithParam<TBoxCase> {};

TEST_P(MessageBoxButtons, ShowTheSetIconAndDefaultAndAnswerTheButtonPressed)
{
    const TBoxCase& c = GetParam();
    int result = -1;
    // AnswerBox runs the call, answers the box with Press and returns what the box showed.
    const TSeenBox seen = AnswerBox([&] { result = MessageBoxW(0, "Some text", "Some caption", c.Style); },
                                    QString::fromUtf8(c.Press));
    EXPECT_EQ(seen.Title, "Some caption");
    EXPECT_EQ(seen.Text, "Some text");
    EXPECT_EQ(seen.Buttons, c.Buttons);
    EXPECT_EQ(seen.Icon, c.Icon);
    // Expected defaults are written without the & marks that the raw captions carry, so the
    // default is compared through Plain.
    EXPECT_EQ(Plain(seen.Default), c.Default);
    EXPECT_EQ(result, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxButtons,
    testing::Values(
        TBoxCase{"Ok", MB_OK | MB_ICONINFORMATION, {"OK"}, QMessageBox::Information, "OK", "OK", IDOK},
        TBoxCase{"OkEscape", MB_OK, {"OK"}, QMessageBox::NoIcon, "OK", "<Esc>", IDOK},
        TBoxCase{"OkCancelDef2", MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2, {"Cancel", "OK"},
                 QMessageBox::Critical, "Cancel", "OK", IDOK},
        TBoxCase{"AbortRetryIgnoreDef3", MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON3,
                 {"Abort", "Ignore", "Retry"}, QMessageBox::Warning, "Ignore", "Abort", IDABORT},
        TBoxCase{"AbortRetryIgnoreRetry", MB_ABORTRETRYIGNORE, {"Abort", "Ignore", "Retry"}, QMessageBox::NoIcon,
                 "Abort", "Retry", IDRETRY},
        TBoxCase{"AbortRetryIgnoreIgnore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"Abort", "Ignore", "Retry"},
                 QMessageBox::NoIcon, "Retry", "Ignore", IDIGNORE},
        TBoxCase{"YesNoCancelDef2", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, {"&No", "&Yes", "Cancel"},
                 QMessageBox::Question, "No", "Yes", IDYES},
        TBoxCase{"YesNoCancelEscape", MB_YESNOCANCEL, {"&No", "&Yes", "Cancel"}, QMessageBox::NoIcon, "Yes", "<Esc>",
                 IDCANCEL},
        TBoxCase{"YesNoDefBeyondTheSet", MB_YESNO | MB_DEFBUTTON4, {"&No", "&Yes"}, QMessageBox::NoIcon, "Yes", "No",
                 IDNO},
        TBoxCase{"YesNoEscape", MB_YESNO, {"&No", "&Yes"}, QMessageBox::NoIcon, "Yes", "<Esc>", IDNO},
        TBoxCase{"RetryCancel", MB_RETRYCANCEL, {"Cancel", "Retry"}, QMessageBox::NoIcon, "Retry", "Cancel", IDCANCEL},
        TBoxCase{"CancelTryContinue", MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, {"&Continue", "&Try Again", "Cancel"},
                 QMessageBox::NoIcon, "Continue", "Try Again", IDTRYAGAIN},
        TBoxCase{"HelpCountsLastForTheDefault", MB_OK | MB_HELP | MB_DEFBUTTON2, {"Help", "OK"}, QMessageBox::NoIcon,
                 "Help", "OK", IDOK}),
    [](const testing::TestParamInfo<TBoxCase>& info) { return std::string(info.param.Name); });

TEST(MessageBox, TextIsNeverMarkup)
{
    // Plain-text format keeps the tags literal instead of rendering bold text.
    const TSeenBox seen = AnswerBox([] { MessageBoxW(0, "<b>a.txt</b>", "", MB_OK); }, "OK");
    EXPECT_EQ(seen.Format, Qt::PlainText);
    EXPECT_EQ(seen.Text, "<b>a.txt</b>");
}

TEST(MessageBox, HelpSendsWmHelpToTheOwnerAndKeepsTheBoxOpen)
{
    std::vector<uint32_t> received;
    auto onMessage = [&](TMessage& m) { received.push_back(m.Msg); };
    // Messages sent to this window land in the lambda; the window must be released with
    // DeallocateHWnd.
    const HWND owner = AllocateHWnd(TWndMethod::OfCallable(&onMessage));
    int result = 0;
    TModalAnswer answer([&](QWidget* box) {
        // Each Help press is expected to post WM_HELP to the owner while the box stays visible;
        // two presses give two messages before Cancel closes the box.
        Press(box, "Help");
        EXPECT_EQ(received, std::vector<uint32_t>{WM_HELP});
        EXPECT_TRUE(box->isVisible());
        Press(box, "Help");
        Press(box, "Cancel");
    });
    result = MessageBoxW(owner, "t", "c", MB_OKCANCEL | MB_HELP);
    DeallocateHWnd(owner);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(result, IDCANCEL);
}

TEST(MessageBox, CannotBeShownAnswersZeroAtOnce)
{
    EXPECT_EQ(MessageBoxW(0, "t", "c", 0x7), 0) << "no such button set";
    MSGBOXPARAMSW params;
    // A cbSize that does not match the structure is refused without showing anything.
    params.cbSize = 40;
    EXPECT_EQ(MessageBoxIndirectW(&params), 0) << "wrong size";
    EXPECT_EQ(MessageBoxIndirectW(nullptr), 0);
    int offMain = -1;
    bool input = true;
    int dlg = -1;
    // Off the GUI thread all three calls must fail at once with their failure values, 0, false and
    // mrNone, instead of blocking the join.
    std::thread worker([&] {
        offMain = MessageBoxW(0, "t", "c", MB_OK);
        std::string s;
        input = InputQuery("c", "p", s);
        dlg = MessageDlg("t", mtError, MsgDlgButtons(mbOK), 0);
    });
    worker.join();
    EXPECT_EQ(offMain, 0);
    EXPECT_FALSE(input);
    EXPECT_EQ(dlg, mrNone);
}

TEST(MessageBox, WindowGoingAwayWhileTheBoxIsUpEndsItSafely)
{
    auto* window = new QWidget;
    window->show();
    // The box is expected to parent itself to the active window, which the callback then deletes
    // while the box is still up.
    QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window);
    bool parented = false;
    TModalAnswer answer([&](QWidget* box) {
        parented = box->parentWidget() == window;
        delete window;
    });
    // A box whose parent vanished ends with 0, not with one of its buttons.
    EXPECT_EQ(MessageBoxW(0, "t", "c", MB_OKCANCEL), 0);
    EXPECT_TRUE(answer.Answered());
    EXPECT_TRUE(parented);
}

class UserIcon : public testing::Test {
protected:
    void SetUp() override
    {
        // A 64 by 48 icon has a 4:3 shape, which is why the expected size is size by size * 3 / 4.
        QPixmap icon(64, 48);
        icon.fill(Qt::red);
        RegisterResourceIcon("HqTestIcon", icon);
    }
    void TearDown() override { UnregisterResourceIcon("HqTestIcon"); }

    // Shows a box through MessageBoxIndirectW with the given icon name and style, answers it with
    // Cancel, and returns the result; the caption is left null on purpose.
    static int Show(const char* Icon, uint32_t Style, TSeenBox& Seen)
    {
        int result = -1;
        Seen = AnswerBox(
            [&] {
                MSGBOXPARAMSW params;
                params.hInstance = HInstance;
                params.lpszText = "text";
                params.lpszCaption = nullptr;
                params.dwStyle = Style;
                params.lpszIcon = Icon;
                result = MessageBoxIndirectW(&params);
            },
            "Cancel");
        return result;
    }
};

TEST_F(UserIcon, ComesFromTheResourcesByNameInAnyCaseAndFitsTheBox)
{
    TSeenBox seen;
    // The icon was registered as "HqTestIcon", so lookup by name ignores case.
    EXPECT_EQ(Show("HQTESTICON", MB_USERICON | MB_OKCANCEL, seen), IDCANCEL);
    EXPECT_TRUE(seen.HasPixmap);
    EXPECT_EQ(seen.Title, "Error") << "a missing caption";
    EXPECT_EQ(seen.Text, "text");
    const int size = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    EXPECT_EQ(seen.PixmapSize, QSize(size, size * 3 / 4)) << "scaled down, keeping its shape";
}

TEST_F(UserIcon, UnknownNameShowsNoIcon)
{
    // An unknown name, an empty name and a null pointer each still show the box, just without an
    // icon.
    for (const char* name : {"NoSuchIcon", "", static_cast<const char*>(nullptr)}) {
        TSeenBox seen;
        EXPECT_EQ(Show(name, MB_USERICON | MB_OKCANCEL, seen), IDCANCEL);
        EXPECT_FALSE(seen.HasPixmap) << (name ? name : "nullptr");
        EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
    }
    EXPECT_TRUE(ResourceIcon("NoSuchIcon").isNull());
}

// Unlike TBoxCase, Default here is compared raw, & marks included.
struct TDlgCase {
    const char* Name;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    const char* Title;
    QMessageBox::Icon Icon;
    QStringList Captions;
    const char* Default;
    const char* Press;
    int Expected;
};

void PrintTo(const TDlgCase& c, std::ostream* os) { *os << c.Name; }

class StandardDialog : public testing::TestWithParam<TDlgCase> {};

TEST_P(StandardDialog, ShowsTheTypesTitleIconAndButtons)
{
    const TDlgCase& c = GetParam();
    int result = -1;
    const TSeenBox seen = AnswerBox([&] { result = MessageDlg("message", c.Type, c.Buttons, 0); },
                                    QString::fromUtf8(c.Press));
    EXPECT_EQ(seen.Title, c.Title);
    EXPECT_EQ(seen.Text, "message");
    EXPECT_EQ(seen.Icon, c.Icon);
    EXPECT_EQ(seen.Buttons, c.Captions);
    EXPECT_EQ(seen.Default, c.Default);
    EXPECT_EQ(result, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, StandardDialog,
    testing::Values(
        TDlgCase{"Information", mtInformation, MsgDlgButtons(mbOK), "Information", QMessageBox::Information, {"OK"},
                 "OK", "OK", mrOk},
        TDlgCase{"Error", mtError, MsgDlgButtons(mbOK), "Error", QMessageBox::Critical, {"OK"}, "OK", "<Esc>", mrOk},
        TDlgCase{"Warning", mtWarning, MsgDlgButtons(mbOK), "Warning", QMessageBox::Warning, {"OK"}, "OK", "OK", mrOk},
        TDlgCase{"ConfirmYes", mtConfirmation, mbYesNo, "Confirm", QMessageBox::Question, {"&No", "&Yes"}, "&Yes",
                 "Yes", mrYes},
        TDlgCase{"ConfirmNo", mtConfirmation, mbYesNo, "Confirm", QMessageBox::Question, {"&No", "&Yes"}, "&Yes",
                 "No", mrNo},
        TDlgCase{"EscapeIsCancel", mtWarning, mbYesNoCancel, "Warning", QMessageBox::Warning,
                 {"&No", "&Yes", "Cancel"}, "&Yes", "<Esc>", mrCancel},
        TDlgCase{"NoButtonsGiveOk", mtError, 0, "Error", QMessageBox::Critical, {"OK"}, "OK", "OK", mrOk},
        TDlgCase{"AllAndToAll", mtConfirmation, MsgDlgButtons(mbAll, mbNoToAll, mbYesToAll, mbAbort),
                 "Confirm", QMessageBox::Question, {"&All", "Abort", "N&o to All", "Yes to &All"}, "Abort",
                 "No to All", mrNoToAll}),
    [](const testing::TestParamInfo<TDlgCase>& info) { return std::string(info.param.Name); });

TEST(StandardDialog, HelpKeepsItOpen)
{
    int result = -1;
    TModalAnswer answer([](QWidget* box) {
        // Help leaves the dialog open, and the answer comes from the next button pressed.
        Press(box, "Help");
        EXPECT_TRUE(box->isVisible());
        Press(box, "Retry");
    });
    result = MessageDlg("m", mtError, MsgDlgButtons(mbRetry, mbHelp), 0);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(result, mrRetry);
}

// Titles and buttons speak the application's language: Qt's translations give the standard
// buttons, the layer's own the titles and its other buttons.
TEST(StandardDialog, SpeaksTheApplicationsLanguage)
{
    QTranslator qt, own;
    // The standard buttons take Qt's own translation; the layer's file gives the titles and the
    // remaining captions.
    ASSERT_TRUE(qt.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << "Qt's translations are not installed (scripts/deps installs them)";
    ASSERT_TRUE(own.load(":/translations/hq_ui_zh_CN.qm"));
    QCoreApplication::installTranslator(&qt);
    QCoreApplication::installTranslator(&own);
    struct TCase {
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        const char* Title;
        QStringList Captions;
    };
    const TCase cases[] = {
        {mtWarning, MsgDlgButtons(mbOK), "警告", {"确定"}},
        {mtError, MsgDlgButtons(mbOK), "错误", {"确定"}},
        {mtInformation, MsgDlgButtons(mbOK), "信息", {"确定"}},
        {mtConfirmation, MsgDlgButtons(mbYes, mbNo, mbAll), "确认", {"全部(&A)", "否(&N)", "是(&Y)"}},
    };
    for (const TCase& c : cases) {
        // Labels any failure with the case's title, since all cases run in one test.
        SCOPED_TRACE(c.Title);
        const TSeenBox seen = AnswerBox([&] { MessageDlg("m", c.Type, c.Buttons, 0); }, "<Esc>");
        EXPECT_EQ(seen.Title, QString::fromUtf8(c.Title));
        QStringList expected;
        for (const QString& caption : c.Captions)
            expected << caption;
        // Sorted because the captions seen on the box are compared in sorted order.
        expected.sort();
        EXPECT_EQ(seen.Buttons, expected);
    }
    // Translators are removed so later tests see untranslated English captions.
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&qt);
}

// Typed is what the user enters, or nullptr to leave the shown text alone; After is the value the
// variable must hold afterwards.
struct TQueryCase {
    const char* Name;
    const char* Typed;  // nullptr: leave the entry as it is
    const char* Press;
    bool Expected;
    const char* After;
};

void PrintTo(const TQueryCase& c, std::ostream* os) { *os << c.Name; }

class InputQueryDialog : public testing::TestWithParam<TQueryCase> {};

TEST_P(InputQueryDialog, ConfirmTakesTheEntryAndCancelKeepsTheValue)
{
    const TQueryCase& c = GetParam();
    // A non-ASCII start value checks that the text reaches the dialog and comes back without
    // damage.
    std::string value = "start 值";
    QString title, prompt, shown;
    QStringList buttons;
    TModalAnswer answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        prompt = dialog->labelText();
        shown = dialog->textValue();
        buttons = Captions(dialog);
        if (c.Typed)
            dialog->setTextValue(QString::fromUtf8(c.Typed));
        Press(dialog, c.Press);
    });
    const bool result = InputQuery("标题", "Name:", value);
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(title, "标题");
    EXPECT_EQ(prompt, "Name:");
    EXPECT_EQ(shown, "start 值");
    EXPECT_EQ(buttons, (QStringList{"Cancel", "OK"}));
    EXPECT_EQ(result, c.Expected);
    // OK stores whatever the entry holds, even an empty string; Cancel leaves the start value even
    // after typing.
    EXPECT_EQ(value, c.After);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InputQueryDialog,
    testing::Values(TQueryCase{"OkAsShown", nullptr, "OK", true, "start 值"},
                    TQueryCase{"OkTyped", "new", "OK", true, "new"},
                    TQueryCase{"OkEmpty", "", "OK", true, ""},
                    TQueryCase{"CancelTyped", "new", "Cancel", false, "start 值"}),
    [](const testing::TestParamInfo<TQueryCase>& info) { return std::string(info.param.Name); });

}  // namespace
