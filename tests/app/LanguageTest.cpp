// The window's language follows the desktop's: the Chinese texts by default, English ones when
// the desktop's language is English.

#include <QFontMetrics>
#include <algorithm>
#include <regex>
#include <cstdlib>

#include "MainFormFixture.h"
#include "app/Language.h"

using namespace app_test;

namespace {

// Tests with this fixture build their own window. TearDown returns to LANG=C with no LANGUAGE and
// applies it, which gives the Chinese texts to the tests that follow.
class Language : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetLanguage(nullptr, "C");
        UseDesktopLanguage();
    }

    // LANGUAGE, LC_ALL and LC_MESSAGES would take precedence over LANG, so all three are cleared
    // first; LANGUAGE is set again only when one is given.
    static void SetLanguage(const char* Language, const char* Lang)
    {
        for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            unsetenv(n);
        if (Language)
            setenv("LANGUAGE", Language, 1);
        setenv("LANG", Lang, 1);
    }
};

// The first entry of LANGUAGE wins over LANG: "en:zh_CN" with a Chinese LANG gives English, and
// "zh_CN" with an English LANG gives Chinese; "C" is not English.
TEST_F(Language, CaptionsFollowTheDesktop)
{
    struct TCase {
        const char* Language;
        const char* Lang;
        bool English;
    };
    const TCase cases[] = {
        {nullptr, "en_US.UTF-8", true},    {nullptr, "C", false},
        {nullptr, "zh_CN.UTF-8", false},   {nullptr, "zh_CN", false},
        {"en:zh_CN", "zh_CN.UTF-8", true}, {"zh_CN", "en_US.UTF-8", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Language ? c.Language : "-") + " / " + c.Lang);
        SetLanguage(c.Language, c.Lang);
        // DesktopWantsEnglish only reports the choice, while UseDesktopLanguage applies it and
        // must return the same answer.
        EXPECT_EQ(DesktopWantsEnglish(), c.English);
        EXPECT_EQ(UseDesktopLanguage(), c.English);
        // The window is built only after the language is applied, and it is freed at the end of
        // each case.
        auto* form = new TMainForm(nullptr);
        form->AfterConstruction();
        TtsGroupButtons* banner = form->tsGroupBox->Buttons();
        if (c.English) {
            EXPECT_EQ(form->Btn_ToTextFile->Caption(), "Convert to text");
            EXPECT_EQ(form->Btn_ToFile->Caption(), "Restore to file");
            EXPECT_EQ(form->Label1->Caption(), "Bytes per line: ");
            EXPECT_EQ(form->tsGroupBox->Caption(), "Drop a file here");
            EXPECT_EQ(banner->GetItem(0)->Hint(), "About.");
            EXPECT_EQ(banner->GetItem(1)->Hint(), "Open file.");
            EXPECT_EQ(form->Btn_ToTextFile->Widget()->toolTip(), "Convert to text (Ctrl+T)");
            EXPECT_EQ(TMainForm::AboutText().rfind("Software: Hexquill\r\nVersion: 1.0.0.2\r\n", 0), 0u);
            EXPECT_EQ(Tr(SFileNotFound), "The file does not exist.");
            EXPECT_EQ(form->tsMessageBox->MessageLanguage(), MlEnglish);
        } else {
            EXPECT_EQ(form->Btn_ToTextFile->Caption(), "转换为文本");
            EXPECT_EQ(form->Btn_ToFile->Caption(), "还原到文件");
            EXPECT_EQ(form->Label1->Caption(), "每行字符串长度: ");
            EXPECT_EQ(form->tsGroupBox->Caption(), "拖放文件到此");
            EXPECT_EQ(banner->GetItem(0)->Hint(), "关于.");
            EXPECT_EQ(banner->GetItem(1)->Hint(), "打开文件.");
            EXPECT_EQ(TMainForm::AboutText().rfind("软件: Hexquill\r\n版本: 1.0.0.2\r\n", 0), 0u);
            EXPECT_EQ(Tr(SFileNotFound), SFileNotFound);
            EXPECT_EQ(form->tsMessageBox->MessageLanguage(), MlChinese);
        }
        // Either language fits the stored layout.
        for (TControl* control : std::initializer_list<TControl*>{form->Btn_ToFile, form->Btn_ToTextFile}) {
            // A caption needs 4 pixels to spare: a caption 90 pixels wide fits only a button at
            // least 94 wide.
            const QFontMetrics fm(control->Font()->ToQFont());
            EXPECT_LE(fm.horizontalAdvance(ToQ(control->Caption())) + 4, control->Width()) << control->Name();
        }
        const QFontMetrics fm(form->Label1->Font()->ToQFont());
        // The label's caption, measured from its left edge, must end at or before the spinner's
        // left edge.
        EXPECT_LE(form->Label1->Left() + fm.horizontalAdvance(ToQ(form->Label1->Caption())),
                  form->Sp_LineLength->Left());
        TComponent::Free(form);
    }
}

// Qt's own texts (the boxes' standard buttons, the file dialog) follow the window's language.
TEST_F(Language, QtsOwnTextsFollowTheWindow)
{
    // A fresh box on each call, so the button text reflects the translations installed at that
    // moment.
    const auto yes = [] {
        QMessageBox box(QMessageBox::Question, "Hexquill", "?", QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    };
    SetLanguage(nullptr, "zh_CN.UTF-8");
    UseDesktopLanguage();
    // Without Qt's translation files the Chinese checks cannot hold, so the test stops here.
    ASSERT_TRUE(QtTextsTranslated()) << "Qt's translations are not installed (scripts/deps installs them)";
    EXPECT_EQ(yes(), QString::fromUtf8("是(&Y)"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");

    SetLanguage(nullptr, "en_US.UTF-8");
    UseDesktopLanguage();
    // English needs no Qt translation, so none is installed.
    EXPECT_FALSE(QtTextsTranslated());
    EXPECT_EQ(yes(), "&Yes");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// Every box the window shows speaks the window's language in its title and buttons: Qt's
// translations and the platform layer's give them, not the English defaults.
class BoxLanguage : public MainFormTest {
protected:
    // The base TearDown frees the window before the language goes back to LANG=C.
    void TearDown() override
    {
        MainFormTest::TearDown();
        unsetenv("LANGUAGE");
        setenv("LANG", "C", 1);
        UseDesktopLanguage();
    }
};

// "是(&Y)" becomes "是", which has no Latin letter, while "&Yes" keeps its letters.
bool HasLatinLetter(const std::string& S)
{
    // A mnemonic's letter in brackets, "确定(&O)", is the platform's way in Chinese.
    const std::string plain = std::regex_replace(S, std::regex(R"(\(&[A-Za-z]\))"), "");
    return std::any_of(plain.begin(), plain.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Any byte from 0xE3 up counts, which also covers other characters whose UTF-8 forms begin that
// high.
bool HasChinese(const std::string& S)
{
    // Every CJK character's UTF-8 form begins with a byte from E3 up.
    return std::any_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE3; });
}

TEST_F(BoxLanguage, MissingFileTooLargeAndAboutSpeakTheWindowsLanguage)
{
    const std::string large = Folder + "large.bin";
    // One byte over MaxConvertFileSize, so the convert is refused as too large.
    WriteFile(large, std::string(MaxConvertFileSize + 1, 'x'));
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        unsetenv("LANGUAGE");
        setenv("LANG", english ? "en_US.UTF-8" : "zh_CN.UTF-8", 1);
        ASSERT_EQ(UseDesktopLanguage(), english);
        // The window is rebuilt after each language change so it is made under that language.
        TComponent::Free(Form);
        Form = new TMainForm(nullptr);
        Form->AfterConstruction();
        Form->Show();
        QApplication::setActiveWindow(Form->Widget());
        Boxes.clear();

        Form->ShowStartFile(Folder + "missing.bin");  // the start-up warning
        // The test waits for the start-up warning alone, so it is Boxes[0] and the later boxes
        // keep their order.
        ASSERT_TRUE(RunUntil([this] { return Boxes.size() == 1; }));
        Press(Form->Btn_ToTextFile);                   // the convert's error
        Press(Form->Btn_ToFile);                       // the restore's error
        Drop(large);
        Press(Form->Btn_ToTextFile);                   // too large
        Form->tsGroupBoxButtons0Click(Form);           // About (F1)
        // Start warning, convert error, restore error, too large and About make five boxes, so
        // About is Boxes[4].
        ASSERT_TRUE(RunUntil([this] { return Boxes.size() == 5; }));
        for (const TBoxSeen& box : Boxes) {
            SCOPED_TRACE(box.Text);
            EXPECT_FALSE(box.Buttons.empty());
            std::vector<std::string> shownTexts = box.Buttons;
            shownTexts.push_back(box.Title);
            // The title and every button are checked, and none may show the other language's
            // script.
            for (const std::string& shown : shownTexts) {
                if (english)
                    EXPECT_FALSE(HasChinese(shown)) << shown;
                else
                    EXPECT_FALSE(HasLatinLetter(shown)) << shown;
            }
        }
        EXPECT_EQ(Boxes[4].Title, english ? "Information" : "信息");
    }
}

} // namespace
