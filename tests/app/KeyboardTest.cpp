// The window by keyboard alone: Tab reaches every control in reading order, the painted controls
// show where the focus is, Enter and Space press the focused button, and the Menu key or
// Shift+F10 opens the focused control's own menu.

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

#include "MainFormFixture.h"
#include "app/CommandNotice.h"

using namespace app_test;

namespace {

class Keyboard : public MainFormTest {
protected:
    QWidget* OpenButton() const { return Form->tsGroupBox->Buttons()->GetItem(1)->Button()->Widget(); }
    QWidget* AboutButton() const { return Form->tsGroupBox->Buttons()->GetItem(0)->Button()->Widget(); }

    void Focus(QWidget* W)
    {
        QApplication::setActiveWindow(Form->Widget());
        W->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    // The focus after each of Count presses of Key, starting from From.
    std::vector<QWidget*> Walk(QWidget* From, Qt::Key Key, Qt::KeyboardModifiers Mods, int Count)
    {
        Focus(From);
        std::vector<QWidget*> seen{QApplication::focusWidget()};
        for (int i = 0; i < Count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Key, Mods);
            seen.push_back(QApplication::focusWidget());
        }
        return seen;
    }

    // The texts of the menu that Keys open with the focus on Focused ("" for a separator).
    std::vector<std::string> MenuOpenedBy(QWidget* Focused, Qt::Key Key, Qt::KeyboardModifiers Mods)
    {
        Focus(Focused);
        std::vector<std::string> texts;
        bool seen = false;
        // Some menus run their own loop: read and close whatever pops up.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || seen)
                return;
            seen = true;
            for (QAction* a : menu->actions())
                texts.push_back(FromQ(a->text()));
            menu->close();
        });
        poll.start();
        QTest::keyClick(QApplication::focusWidget(), Key, Mods);
        RunUntil([&] { return seen; });
        return texts;
    }
};

TEST_F(Keyboard, TabVisitsEveryControlInReadingOrderAndShiftTabGoesBack)
{
    QWidget* strip = Form->tsFileDragDrop->Widget();
    const std::vector<QWidget*> round = {strip, OpenButton(), AboutButton(), Form->Sp_LineLength->Widget(),
                                         Form->Btn_ToTextFile->Widget(), Form->Btn_ToFile->Widget(), strip};
    EXPECT_EQ(Walk(strip, Qt::Key_Tab, Qt::NoModifier, 6), round);
    const std::vector<QWidget*> back(round.rbegin(), round.rend());
    EXPECT_EQ(Walk(strip, Qt::Key_Backtab, Qt::ShiftModifier, 6), back);

    // While the notice shows, its button is the last stop, and it stays while it has the focus.
    Form->Notice()->ShowNotice("x", Folder + "x.txt");
    const std::vector<QWidget*> withNotice = {Form->Btn_ToFile->Widget(), Form->Notice()->FolderButton(), strip};
    EXPECT_EQ(Walk(Form->Btn_ToFile->Widget(), Qt::Key_Tab, Qt::NoModifier, 2), withNotice);
    Focus(Form->Notice()->FolderButton());
    // Its time runs out now: any of its timers still running fires at once.
    for (QTimer* t : Form->Notice()->findChildren<QTimer*>())
        if (t->isActive())
            t->start(0);
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    ASSERT_TRUE(RunUntil([&] { return fired; }));
    EXPECT_TRUE(Form->Notice()->isVisible()) << "no notice hides under the keyboard's focus";
}

TEST_F(Keyboard, ThePaintedControlsShowTheFocus)
{
    WriteFile(Folder + "f.bin", "x");
    Form->ShowFile(Folder + "f.bin");
    for (QWidget* w : {Form->tsFileDragDrop->Widget(), OpenButton(), Form->Btn_ToTextFile->Widget()}) {
        SCOPED_TRACE(FromQ(w->accessibleName()));
        Focus(Form->Sp_LineLength->Widget());
        const QImage without = w->grab().toImage();
        Focus(w);
        ASSERT_TRUE(w->hasFocus());
        EXPECT_NE(w->grab().toImage(), without) << "a focus mark is painted";
        Focus(Form->Sp_LineLength->Widget());
        EXPECT_EQ(w->grab().toImage(), without) << "and goes with the focus";
    }
}

TEST_F(Keyboard, EnterAndSpacePressTheFocusedButton)
{
    const std::string bin = Folder + "k.bin";
    WriteFile(bin, "ABC");
    int opened = 0;
    TOpenDialog::ExecuteHook = [&](TOpenDialog& d) {
        ++opened;
        d.SetFileName(bin);
        return true;
    };
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(FromQ(QKeySequence(key).toString()));
        Boxes.clear();
        Focus(AboutButton());
        QTest::keyClick(AboutButton(), key);
        ASSERT_TRUE(RunUntil([this] { return !Boxes.empty(); }));
        EXPECT_EQ(ToQ(Boxes[0].Text).remove('\r'), ToQ(TMainForm::AboutText()).remove('\r'));

        const int before = opened;
        Focus(OpenButton());
        QTest::keyClick(OpenButton(), key);
        EXPECT_EQ(opened, before + 1);

        std::remove((Folder + "k.txt").c_str());
        Focus(Form->Btn_ToTextFile->Widget());
        QTest::keyClick(Form->Btn_ToTextFile->Widget(), key);
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        EXPECT_TRUE(Exists(Folder + "k.txt"));
        EXPECT_EQ(QApplication::focusWidget(), Form->Btn_ToTextFile->Widget()) << "the focus is back on the button";
    }
    // The notice's button as well.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        TUrlRecorder opened;
        Form->Notice()->ShowNotice("x", Folder + "k.txt");
        Focus(Form->Notice()->FolderButton());
        QTest::keyClick(Form->Notice()->FolderButton(), key);
        EXPECT_EQ(opened.Urls, QList<QUrl>{QUrl::fromLocalFile(QDir(ToQ(Folder)).absolutePath())});
    }
    // A disabled button takes the key without a press.
    Form->Btn_ToFile->SetEnabled(false);
    Form->Btn_ToFile->Widget()->setFocus();
    Boxes.clear();
    QTest::keyClick(Form->Btn_ToFile->Widget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Boxes.empty());
    Form->Btn_ToFile->SetEnabled(true);
}

TEST_F(Keyboard, MenuKeysOpenTheFocusedControlsOwnMenu)
{
    WriteFile(Folder + "m.bin", "x");
    Form->ShowFile(Folder + "m.bin");
    struct TCase {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
    };
    const TCase keys[] = {{"Menu", Qt::Key_Menu, Qt::NoModifier}, {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};
    for (const TCase& k : keys) {
        SCOPED_TRACE(k.Name);
        const std::vector<std::string> strip = MenuOpenedBy(Form->tsFileDragDrop->Widget(), k.Key, k.Mods);
        EXPECT_NE(std::find(strip.begin(), strip.end(), "打开所在文件夹"), strip.end()) << "the strip's own menu";
        const std::vector<std::string> spinner = MenuOpenedBy(Form->Sp_LineLength->Widget(), k.Key, k.Mods);
        EXPECT_FALSE(spinner.empty()) << "the spinner keeps its edit menu";
        EXPECT_EQ(std::find(spinner.begin(), spinner.end(), "打开所在文件夹"), spinner.end());
    }
}

}  // namespace
