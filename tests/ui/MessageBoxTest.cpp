// The message box component: its boxes, captions by language, results, events, Help, the custom
// icon with its sound, the input boxes and its stored form.
#include <QInputDialog>
#include <QPixmap>

#include <cstring>
#include <memory>

#include "audio/VirtualWaveOut.h"
#include "DialogsTestUtil.h"
#include "pack/MessageBox.h"
#include "rtl/Classes.h"
#include "ui/Filer.h"
#include "ui/MessageDialogs.h"

using namespace dialogs_test;

namespace {

// A short RIFF WAVE: 8 kHz, mono, 8-bit PCM.
std::unique_ptr<TMemoryStream> SmallWave(uint32_t Samples)
{
    // Fields are written little-endian, as RIFF stores them.
    auto put32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [](std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field: 36 header bytes plus one byte per
    // sample.
    put32(b, 36 + Samples);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // A 16-byte fmt chunk: PCM, one channel, 8000 samples a second, 8000 bytes a second, and
    // 1-byte frames of 8 bits.
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 8000);
    put16(b, 1);
    put16(b, 8);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, Samples);
    // 0x80 is the midpoint of unsigned 8-bit PCM, so the sound is silence.
    b.insert(b.end(), Samples, 0x80);
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    // Rewound so that LoadFromStream reads from the header.
    stream->SetPosition(0);
    return stream;
}

// Every test's box reports to OnAfter, so Results holds one sender and one result for each
// AfterExecute call.
class MessageBoxComponent : public testing::Test {
protected:
    TtsMessageBox Box{nullptr};
    std::vector<std::pair<TObject*, int>> Results;
    std::function<void(TObject*, TMessageExecResult)> OnAfter = [this](TObject* s, TMessageExecResult r) {
        Results.emplace_back(s, static_cast<int>(r));
    };

    void SetUp() override { Box.SetAfterExecute(TAfterExecuteEvent::OfCallable(&OnAfter)); }
};

// A box made in the test itself, checked before any setter runs.
TEST_F(MessageBoxComponent, StartsChineseWithAnEmptyWave)
{
    TtsMessageBox box(nullptr);
    EXPECT_EQ(box.About(), "关于.");
    EXPECT_EQ(box.MessageLanguage(), MlChinese);
    EXPECT_EQ(box.BoxIcon(), mbiNone);
    EXPECT_EQ(box.BoxButton(), mdbButton1);
    EXPECT_EQ(box.BoxType(), mbtOk);
    EXPECT_FALSE(box.ShowHelpButton());
    ASSERT_NE(box.Wave(), nullptr);
    EXPECT_EQ(box.Wave()->FileSize(), 0u);
    EXPECT_EQ(box.ClassName(), "TtsMessageBox");
}

struct TStyleCase {
    TMessageBoxIcon Icon;
    TMessageDefButton Button;
    TMessageBoxType Type;
    uint32_t Style;
};

// Each argument sets its own hex digit: the default button sets the third, the icon the second and
// the box type the first. For example, 0x232 is button 3, the warning icon and abort/retry/ignore.
// mdbButton1, mbtOk and mbiNone add 0, and the custom icon adds nothing either, as 0x305 shows.
TEST(MessageBoxStyle, IsTheSumOfIconDefaultButtonAndSet)
{
    const TStyleCase cases[] = {
        {mbiNone, mdbButton1, mbtOk, 0x000},
        {mbiInformation, mdbButton1, mbtYesNoCancel, 0x043},
        {mbiQuestion, mdbButton1, mbtYesNo, 0x024},
        {mbiWarning, mdbButton3, mbtAbortRetryIgnore, 0x232},
        {mbiError, mdbButton2, mbtOkCancel, 0x111},
        {mbCustom, mdbButton4, mbtRetryCancel, 0x305},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxStyle(c.Icon, c.Button, c.Type), c.Style) << "icon " << int(c.Icon) << " button "
                                                                      << int(c.Button) << " type " << int(c.Type);
}

TEST_F(MessageBoxComponent, ExecuteShowsThePropertiesAndAnswersTheButtonToAfterExecute)
{
    Box.SetBoxType(mbtYesNoCancel);
    Box.SetBoxIcon(mbiWarning);
    Box.SetBoxButton(mdbButton2);
    Box.SetBoxText("Save changes?");
    Box.SetBoxCaption("Title");
    TMessageExecResult result = merNone;
    // AnswerBox runs Execute, presses the named button while the box is up and returns what it
    // saw.
    const TSeenBox seen = AnswerBox([&] { result = Box.Execute(); }, "Cancel");
    EXPECT_EQ(seen.Title, "Title");
    EXPECT_EQ(seen.Text, "Save changes?");
    EXPECT_EQ(seen.Icon, QMessageBox::Warning);
    EXPECT_EQ(seen.Buttons, (QStringList{"&No", "&Yes", "Cancel"}));
    // mdbButton2 makes No, the second button of the Yes/No/Cancel set, the default.
    EXPECT_EQ(Plain(seen.Default), "No");
    EXPECT_EQ(static_cast<int>(result), IDCANCEL);
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].first, &Box);
    EXPECT_EQ(Results[0].second, IDCANCEL);

    // A second Execute adds a second result, so each call reports exactly once.
    AnswerBox([&] { result = Box.Execute(); }, "Yes");
    EXPECT_EQ(static_cast<int>(result), IDYES);
    EXPECT_EQ(Results.size(), 2u);
}

struct TOneButtonCase {
    const char* Name;
    void (TtsMessageBox::*Method)(const std::string&);
    TMessageLanguage Language;
    const char* Caption;
    TMessageBoxIcon Icon;
    QMessageBox::Icon Shown;
};

void PrintTo(const TOneButtonCase& c, std::ostream* os) { *os << c.Name; }

class OneButtonBoxes : public MessageBoxComponent, public testing::WithParamInterface<TOneButtonCase> {};

// The one-button methods overwrite icon, type, text, caption and Handle for good but keep
// BoxButton and BoxResIcon, and they still fire AfterExecute with IDOK. Handle 77 is set only to
// see it reset to 0.
TEST_P(OneButtonBoxes, SetThePropertiesForGoodAndKeepTheRest)
{
    const TOneButtonCase& c = GetParam();
    Box.SetMessageLanguage(c.Language);
    Box.SetBoxType(mbtYesNoCancel);
    Box.SetBoxButton(mdbButton2);
    Box.SetBoxResIcon("Kept");
    Box.SetHandle(77);
    // Calls the case's method through its member pointer.
    const TSeenBox seen = AnswerBox([&] { (Box.*c.Method)("the message"); }, "OK");
    EXPECT_EQ(seen.Title, QString::fromUtf8(c.Caption));
    EXPECT_EQ(seen.Text, "the message");
    EXPECT_EQ(seen.Icon, c.Shown);
    EXPECT_EQ(seen.Buttons, QStringList{"OK"});
    EXPECT_EQ(Box.BoxIcon(), c.Icon);
    EXPECT_EQ(Box.BoxType(), mbtOk);
    EXPECT_EQ(Box.BoxText(), "the message");
    EXPECT_EQ(Box.BoxCaption(), c.Caption);
    EXPECT_EQ(Box.Handle(), 0u) << "the application's window";
    EXPECT_EQ(Box.BoxButton(), mdbButton2);
    EXPECT_EQ(Box.BoxResIcon(), "Kept");
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].second, IDOK);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, OneButtonBoxes,
    testing::Values(
        TOneButtonCase{"InformationEnglish", &TtsMessageBox::InformationBox, MlEnglish, "Information", mbiInformation,
                       QMessageBox::Information},
        TOneButtonCase{"InformationChinese", &TtsMessageBox::InformationBox, MlChinese, "信息", mbiInformation,
                       QMessageBox::Information},
        TOneButtonCase{"ErrorEnglish", &TtsMessageBox::ErrorBox, MlEnglish, "Error", mbiError, QMessageBox::Critical},
        TOneButtonCase{"ErrorChinese", &TtsMessageBox::ErrorBox, MlChinese, "错误", mbiError, QMessageBox::Critical},
        TOneButtonCase{"WarningEnglish", &TtsMessageBox::WarningBox, MlEnglish, "Warning", mbiWarning,
                       QMessageBox::Warning},
        TOneButtonCase{"WarningChinese", &TtsMessageBox::WarningBox, MlChinese, "警告", mbiWarning,
                       QMessageBox::Warning}),
    [](const testing::TestParamInfo<TOneButtonCase>& info) { return std::string(info.param.Name); });

// QuestionBox shows its caption by language, a question icon and only No and Yes, with Yes as the
// default. It changes no property and does not fire AfterExecute, and Esc counts as No.
TEST_F(MessageBoxComponent, QuestionBoxAnswersYesAndTouchesNothing)
{
    struct {
        TMessageLanguage Language;
        const char* Caption;
        const char* Press;
        bool Expected;
    } const cases[] = {
        {MlEnglish, "Question", "Yes", true},
        {MlChinese, "询问", "No", false},
        {MlChinese, "询问", "<Esc>", false},
    };
    Box.SetShowHelpButton(true);
    Box.SetBoxButton(mdbButton2);
    Box.SetBoxCaption("unchanged");
    for (const auto& c : cases) {
        Box.SetMessageLanguage(c.Language);
        // answer starts opposite the expected value, so a call that never assigns it would fail.
        bool answer = !c.Expected;
        const TSeenBox seen = AnswerBox([&] { answer = Box.QuestionBox("Go on?"); }, c.Press);
        EXPECT_EQ(answer, c.Expected) << c.Press;
        EXPECT_EQ(seen.Title, QString::fromUtf8(c.Caption));
        EXPECT_EQ(seen.Text, "Go on?");
        EXPECT_EQ(seen.Icon, QMessageBox::Question);
        EXPECT_EQ(seen.Buttons, (QStringList{"&No", "&Yes"})) << "no Help";
        EXPECT_EQ(Plain(seen.Default), "Yes") << "BoxButton is not used";
    }
    EXPECT_EQ(Box.BoxCaption(), "unchanged");
    EXPECT_EQ(Box.BoxIcon(), mbiNone);
    EXPECT_TRUE(Results.empty());
}

TEST_F(MessageBoxComponent, HelpCallsOnHelpButtonClickAndLeavesTheBoxOpen)
{
    std::vector<TObject*> helpSenders;
    auto onHelp = [&](TObject* sender) { helpSenders.push_back(sender); };
    Box.SetOnHelpButtonClick(TNotifyEvent::OfCallable(&onHelp));
    Box.SetShowHelpButton(true);
    Box.SetBoxType(mbtOkCancel);

    TMessageExecResult result = merNone;
    // Help runs the handler with the box as sender while the message box stays open; only OK
    // closes it.
    TModalAnswer answer([&](QWidget* box) {
        EXPECT_EQ(Captions(box), (QStringList{"Cancel", "Help", "OK"}));
        Press(box, "Help");
        EXPECT_EQ(helpSenders, std::vector<TObject*>{&Box});
        EXPECT_TRUE(box->isVisible());
        Press(box, "OK");
    });
    result = Box.Execute();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(static_cast<int>(result), IDOK);

    // The one-button boxes keep ShowHelpButton; without it the Help button is gone.
    TModalAnswer again([&](QWidget* box) {
        EXPECT_EQ(Captions(box), (QStringList{"Help", "OK"}));
        Press(box, "Help");
        Press(box, "OK");
    });
    // ErrorBox keeps ShowHelpButton, so its Help button calls the handler a second time.
    Box.ErrorBox("e");
    EXPECT_TRUE(again.Answered());
    EXPECT_EQ(helpSenders.size(), 2u);
    Box.SetShowHelpButton(false);
    const TSeenBox seen = AnswerBox([&] { Box.Execute(); }, "OK");
    EXPECT_EQ(seen.Buttons, QStringList{"OK"});
    EXPECT_EQ(helpSenders.size(), 2u);
}

// With no handler, Help does nothing: the box stays up until OK, and AfterExecute still fires
// once.
TEST_F(MessageBoxComponent, HelpWithoutAHandlerIsHarmless)
{
    Box.SetShowHelpButton(true);
    TModalAnswer answer([](QWidget* box) {
        Press(box, "Help");
        Press(box, "OK");
    });
    Box.Execute();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(Results.size(), 1u);
}

// The custom icon is a blue 32 by 32 pixmap registered under a name; TearDown removes it so no
// later test finds it.
class CustomIcon : public MessageBoxComponent {
protected:
    TVirtualWaveOut Device;

    void SetUp() override
    {
        MessageBoxComponent::SetUp();
        QPixmap icon(32, 32);
        icon.fill(Qt::blue);
        RegisterResourceIcon("HqBoxIcon", icon);
        Box.SetBoxIcon(mbCustom);
        Box.SetBoxResIcon("HqBoxIcon");
        Box.SetBoxType(mbtOkCancel);
    }
    void TearDown() override { UnregisterResourceIcon("HqBoxIcon"); }
};

TEST_F(CustomIcon, LoadedWavePlaysWhileTheBoxIsUp)
{
    // 4000 samples at 8000 a second last half a second, long enough to still be playing while the
    // box is inspected.
    auto data = SmallWave(4000);
    Box.Wave()->LoadFromStream(*data);
    ASSERT_GT(Box.Wave()->FileSize(), 0u);

    TtsWavePlayingState during = wpStopped;
    int devicesDuring = 0;
    TMessageExecResult result = merNone;
    TSeenBox seen;
    // State and device count are sampled while the box is modal; once it closes, the player must
    // be stopped and the device closed.
    TModalAnswer answer([&](QWidget* box) {
        seen = Describe(qobject_cast<QMessageBox*>(box));
        during = Box.Wave()->Player().State();
        devicesDuring = Device.OpenDevices();
        Press(box, "Cancel");
    });
    result = Box.Execute();
    ASSERT_TRUE(answer.Answered());
    EXPECT_TRUE(seen.HasPixmap);
    EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(during, wpPlaying);
    EXPECT_EQ(devicesDuring, 1);
    EXPECT_EQ(Box.Wave()->Player().State(), wpStopped);
    EXPECT_EQ(Device.OpenDevices(), 0);
    EXPECT_EQ(static_cast<int>(result), IDCANCEL);
    EXPECT_EQ(Results.size(), 1u);
}

TEST_F(CustomIcon, EmptyWaveOrUnknownIconShowsTheBoxQuietly)
{
    // No wave was loaded in this test, so no device is opened.
    TSeenBox seen = AnswerBox([&] { Box.Execute(); }, "OK");
    EXPECT_TRUE(seen.HasPixmap);
    EXPECT_EQ(Device.OpenCount(), 0);

    // An unknown name shows the box with neither a pixmap nor a standard icon, and AfterExecute
    // still fires.
    Box.SetBoxResIcon("NoSuchIcon");
    seen = AnswerBox([&] { Box.Execute(); }, "OK");
    EXPECT_FALSE(seen.HasPixmap);
    EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Results.size(), 2u);
}

// A loaded wave plays only with the custom icon; InformationBox opens no device.
TEST_F(MessageBoxComponent, StandardIconsPlayNoSound)
{
    TVirtualWaveOut device;
    auto data = SmallWave(4000);
    Box.Wave()->LoadFromStream(*data);
    AnswerBox([&] { Box.InformationBox("i"); }, "OK");
    EXPECT_EQ(device.OpenCount(), 0);
}

// SetWave copies the content into the box's own object, so the pointer stays the same and the data
// outlives other.
TEST_F(MessageBoxComponent, SettingTheWaveCopiesItAndTheCallerKeepsItsOwn)
{
    TtsWave* own = Box.Wave();
    {
        TtsWave other;
        auto data = SmallWave(100);
        other.LoadFromStream(*data);
        Box.SetWave(&other);
        EXPECT_EQ(Box.Wave(), own);
        EXPECT_EQ(Box.Wave()->FileSize(), other.FileSize());
    }
    EXPECT_GT(Box.Wave()->FileSize(), 0u);
}

struct TInputCase {
    const char* Name;
    bool WithVar;
    const char* Start;
    const char* Typed;
    const char* Press;
    bool Expected;
    const char* After;  // S after the call (the var form), and what the event hears
};

void PrintTo(const TInputCase& c, std::ostream* os) { *os << c.Name; }

class InputBoxes : public MessageBoxComponent, public testing::WithParamInterface<TInputCase> {};

// Each input box calls the event once with the text and the result, and never fires AfterExecute.
TEST_P(InputBoxes, AnswerAndTellTheEvent)
{
    const TInputCase& c = GetParam();
    std::vector<std::pair<std::string, bool>> heard;
    auto onInput = [&](const std::string& put, bool ret) { heard.emplace_back(put, ret); };
    Box.SetOnInputDlgExecute(TOnInputDlgExecute::OfCallable(&onInput));
    Box.SetBoxCaption("输入");
    Box.SetBoxText("Your name:");

    QString title, prompt, shown;
    TModalAnswer answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        prompt = dialog->labelText();
        shown = dialog->textValue();
        dialog->setTextValue(QString::fromUtf8(c.Typed));
        Press(dialog, c.Press);
    });
    std::string s = c.Start;
    const bool result = c.WithVar ? Box.InputBox(s) : Box.InputBox();
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(title, "输入");
    EXPECT_EQ(prompt, "Your name:");
    // The var form shows S as the starting text, while the plain form starts empty.
    EXPECT_EQ(shown, c.WithVar ? QString::fromUtf8(c.Start) : QString());
    EXPECT_EQ(result, c.Expected);
    if (c.WithVar) {
        EXPECT_EQ(s, c.After);
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, c.After);
    EXPECT_EQ(heard[0].second, c.Expected);
    EXPECT_TRUE(Results.empty());
}

// The var form returns true only for OK with a non-empty text; an empty OK still empties S, and
// Cancel keeps S. The plain form returns true for any OK, and on Cancel the event hears "".
INSTANTIATE_TEST_SUITE_P(
    Forms, InputBoxes,
    testing::Values(TInputCase{"VarTyped", true, "old", "李雷", "OK", true, "李雷"},
                    TInputCase{"VarConfirmedEmpty", true, "old", "", "OK", false, ""},
                    TInputCase{"VarCancelled", true, "old", "new", "Cancel", false, "old"},
                    TInputCase{"PlainTyped", false, "", "abc", "OK", true, "abc"},
                    TInputCase{"PlainConfirmedEmpty", false, "", "", "OK", true, ""},
                    TInputCase{"PlainCancelled", false, "", "abc", "Cancel", false, ""}),
    [](const testing::TestParamInfo<TInputCase>& info) { return std::string(info.param.Name); });

// The Dlg methods use fixed English titles whatever MessageLanguage and BoxCaption say, and they
// fire no AfterExecute; QuestionDlg returns true only for Yes.
TEST_F(MessageBoxComponent, DlgMethodsUseTheStandardDialogAndNoProperty)
{
    Box.SetBoxCaption("unused");
    Box.SetMessageLanguage(MlChinese);
    struct {
        void (TtsMessageBox::*Method)(const std::string&);
        const char* Title;
        QMessageBox::Icon Icon;
    } const cases[] = {
        {&TtsMessageBox::InformationDlg, "Information", QMessageBox::Information},
        {&TtsMessageBox::ErrorDlg, "Error", QMessageBox::Critical},
        {&TtsMessageBox::WarningDlg, "Warning", QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        const TSeenBox seen = AnswerBox([&] { (Box.*c.Method)("文件不存在"); }, "OK");
        EXPECT_EQ(seen.Title, c.Title);
        EXPECT_EQ(seen.Text, "文件不存在");
        EXPECT_EQ(seen.Icon, c.Icon);
        EXPECT_EQ(seen.Buttons, QStringList{"OK"});
    }
    for (const char* press : {"Yes", "No", "<Esc>"}) {
        bool answer = false;
        const TSeenBox seen = AnswerBox([&] { answer = Box.QuestionDlg("?"); }, press);
        EXPECT_EQ(seen.Title, "Confirm");
        EXPECT_EQ(seen.Icon, QMessageBox::Question);
        EXPECT_EQ(seen.Buttons, (QStringList{"&No", "&Yes"}));
        EXPECT_EQ(answer, std::strcmp(press, "Yes") == 0) << press;
    }
    EXPECT_EQ(Box.BoxCaption(), "unused");
    EXPECT_TRUE(Results.empty());
}

// Reads each listed property from text, then writes a fresh box: BoxType and MessageLanguage
// appear at their defaults, while BoxIcon and BoxButton do not.
TEST(MessageBoxForm, ReadsAndWritesItsPublishedProperties)
{
    RegisterTsDialogs();
    // The unique_ptr frees the component, which is created with no owner.
    std::unique_ptr<TComponent> box(CreateComponentFromText(
        "object tsMessageBox: TtsMessageBox\n"
        "  BoxType = mbtYesNoCancel\n"
        "  BoxIcon = mbCustom\n"
        "  BoxButton = mdbButton3\n"
        "  BoxText = 'text'\n"
        "  BoxCaption = 'caption'\n"
        "  BoxResIcon = 'ICON1'\n"
        "  ShowHelpButton = True\n"
        "  Handle = 0\n"
        "  MessageLanguage = MlEnglish\n"
        "  About = '关于...'\n"
        "end\n",
        nullptr));
    auto* b = dynamic_cast<TtsMessageBox*>(box.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Name(), "tsMessageBox");
    EXPECT_EQ(b->BoxType(), mbtYesNoCancel);
    EXPECT_EQ(b->BoxIcon(), mbCustom);
    EXPECT_EQ(b->BoxButton(), mdbButton3);
    EXPECT_EQ(b->BoxText(), "text");
    EXPECT_EQ(b->BoxCaption(), "caption");
    EXPECT_EQ(b->BoxResIcon(), "ICON1");
    EXPECT_TRUE(b->ShowHelpButton());
    EXPECT_EQ(b->MessageLanguage(), MlEnglish);
    EXPECT_EQ(b->About(), "关于...");

    TtsMessageBox fresh(nullptr);
    const std::string text = WriteComponentText(&fresh);
    EXPECT_NE(text.find("BoxType = mbtOk"), std::string::npos) << text;
    EXPECT_NE(text.find("MessageLanguage = MlChinese"), std::string::npos) << text;
    EXPECT_EQ(text.find("BoxIcon"), std::string::npos) << "the default is not written\n" << text;
    EXPECT_EQ(text.find("BoxButton"), std::string::npos) << "the default is not written\n" << text;
}

}  // namespace
