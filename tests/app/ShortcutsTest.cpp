// The window's keys: each does what its button does, wherever the focus is (the spinner's edit
// field included), and the tooltips and accessible names tell about them.

#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QSpinBox>

#include "CheckedHeader.h"
#include "MainFormFixture.h"
#include "app/CommandNotice.h"

using namespace app_test;

namespace {

class WindowKeys : public MainFormTest {
protected:
    // Sends Keys to whatever has the focus, as a keyboard would.
    void Type(const QKeySequence& Keys, QWidget* Focus)
    {
        // A box closed before leaves no active window on the offscreen platform.
        QApplication::setActiveWindow(Form->Widget());
        Focus->setFocus();
        QCoreApplication::processEvents();
        const QKeyCombination k = Keys[0];
        QTest::keyClick(Focus, k.key(), k.keyboardModifiers());
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowKeys, EachKeyDoesWhatItsButtonDoesWhereverTheFocusIs)
{
    const std::string bin = Folder + "k.bin", txt = Folder + "k.txt";
    auto* spinEdit = Form->Sp_LineLength->Widget()->findChild<QLineEdit*>();
    ASSERT_NE(spinEdit, nullptr);
    for (QWidget* focus : {Form->Widget(), static_cast<QWidget*>(spinEdit), Form->tsFileDragDrop->Widget(),
                           Form->Btn_ToFile->Widget()}) {
        SCOPED_TRACE(FromQ(focus->accessibleName()) + " has the focus");
        QDir(ToQ(Folder)).removeRecursively();
        QDir().mkpath(ToQ(Folder));
        WriteFile(bin, "ABC");
        Form->tsFileDragDrop->SetFilename("");

        // Ctrl+O: the open dialog, as the banner's open button.
        TOpenDialog::ExecuteHook = [&](TOpenDialog& d) {
            d.SetFileName(bin);
            return true;
        };
        Type(QKeySequence(Qt::CTRL | Qt::Key_O), focus);
        EXPECT_EQ(Form->tsFileDragDrop->Filename(), bin);

        // Ctrl+T: convert.
        Form->Sp_LineLength->SetValue(2);
        Type(QKeySequence(Qt::CTRL | Qt::Key_T), focus);
        EXPECT_EQ(ReadFile(txt), CheckedHeader("k.bin||3", "ABC") + "\r\n4142\r\n43\r\n\r\n");

        // Ctrl+R: restore.
        std::remove(bin.c_str());
        Form->ShowFile(txt);
        Type(QKeySequence(Qt::CTRL | Qt::Key_R), focus);
        EXPECT_EQ(ReadFile(bin), "ABC");

        // F1: the About box.
        Boxes.clear();
        Type(QKeySequence(Qt::Key_F1), focus);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(ToQ(Boxes[0].Text).remove('\r'), ToQ(TMainForm::AboutText()).remove('\r'));

        // Ctrl+C: the shown file's text form, not the spinner's number.
        Form->ShowFile(bin);
        Boxes.clear();
        Type(QKeySequence(Qt::CTRL | Qt::Key_C), focus);
        EXPECT_TRUE(Boxes.empty()) << Boxes.front().Text;
        EXPECT_EQ(FromQ(QGuiApplication::clipboard()->text()), ReadFile(txt));
    }
    EXPECT_EQ(Form->Sp_LineLength->Value(), 2) << "the keys never reached the spinner";
}

TEST_F(WindowKeys, TooltipsNameTheKeysAndEveryControlHasAnAccessibleName)
{
    const std::pair<TControl*, const char*> keyed[] = {
        {Form->Btn_ToTextFile, "Ctrl+T"},
        {Form->Btn_ToFile, "Ctrl+R"},
        {Form->tsGroupBox->Buttons()->GetItem(0)->Button(), "F1"},
        {Form->tsGroupBox->Buttons()->GetItem(1)->Button(), "Ctrl+O"},
        {Form->ProgressBar, "Esc"},
    };
    for (const auto& [control, key] : keyed)
        EXPECT_TRUE(control->Widget()->toolTip().contains(key))
            << control->Name() << ": " << FromQ(control->Widget()->toolTip());
    EXPECT_EQ(Form->Btn_ToTextFile->Widget()->toolTip(), "转换为文本 (Ctrl+T)");

    for (TControl* c : std::initializer_list<TControl*>{
             Form, Form->Btn_ToFile, Form->Btn_ToTextFile, Form->tsGroupBox, Form->tsFileDragDrop, Form->Label1,
             Form->Sp_LineLength, Form->ProgressBar, Form->tsGroupBox->Buttons()->GetItem(0)->Button(),
             Form->tsGroupBox->Buttons()->GetItem(1)->Button()})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(c->Widget())->text(QAccessible::Name).isEmpty()) << c->Name();
    EXPECT_TRUE(Form->tsFileDragDrop->Widget()->accessibleDescription().contains("Ctrl+V"));
}

// A screen reader sees the painted buttons as buttons and can press them; the press returns
// before the box it brings up, so the reader is never held up by a question.
TEST_F(WindowKeys, ButtonsAreAccessibleButtonsThatCanBePressed)
{
    QAccessibleInterface* about =
        QAccessible::queryAccessibleInterface(Form->tsGroupBox->Buttons()->GetItem(0)->Button()->Widget());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->role(), QAccessible::Button);
    EXPECT_EQ(about->text(QAccessible::Name), "关于.");
    ASSERT_NE(about->actionInterface(), nullptr);
    about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(Boxes.empty()) << "the press returned before the box";
    ASSERT_TRUE(RunUntil([this] { return !Boxes.empty(); }));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(ToQ(Boxes[0].Text).remove('\r'), ToQ(TMainForm::AboutText()).remove('\r'));

    QAccessibleInterface* convert = QAccessible::queryAccessibleInterface(Form->Btn_ToTextFile->Widget());
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->role(), QAccessible::Button);
    EXPECT_EQ(convert->text(QAccessible::Name), "转换为文本");
    EXPECT_FALSE(convert->state().disabled);
    Form->Btn_ToTextFile->SetEnabled(false);
    EXPECT_TRUE(convert->state().disabled);
    Form->Btn_ToTextFile->SetEnabled(true);
}

// The window is a frame named by its title, the strip is named after the shown file, and the
// notice is an alert whose name is its text.
TEST_F(WindowKeys, TheWindowTheStripAndTheNoticeTellAScreenReaderWhatTheyShow)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Form->Widget());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), Form->Widget()->windowTitle());
    EXPECT_EQ(window->text(QAccessible::Name), "Hexquill");

    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(Form->tsFileDragDrop->Widget());
    EXPECT_EQ(strip->text(QAccessible::Name), "文件: 未选择文件");
    WriteFile(Folder + "n.bin", "x");
    Form->ShowFile(Folder + "n.bin");
    EXPECT_EQ(strip->text(QAccessible::Name), ToQ("文件: " + Folder + "n.bin"));
    EXPECT_EQ(strip->text(QAccessible::Value), ToQ(Folder + "n.bin"));

    Form->Notice()->ShowNotice("已取消", "");
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(Form->Notice());
    EXPECT_EQ(notice->role(), QAccessible::AlertMessage);
    EXPECT_EQ(notice->text(QAccessible::Name), "已取消");
}

} // namespace
