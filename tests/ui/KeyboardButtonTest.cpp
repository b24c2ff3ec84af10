// The painted buttons by keyboard: focusable, pressed by Enter or Space (and by nothing else),
// not at all while disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>

#include "pack/ToolButton.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"
#include "ui/UiQt.h"

namespace {

TEST(KeyboardButtonTest, EnterAndSpacePressAFocusedButton)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    auto* speed = new TSpeedButton(&form);
    speed->SetParent(&form);
    speed->SetBounds(0, 0, 90, 21);
    auto* tool = new TtsToolButton(&form);
    tool->SetParent(&form);
    tool->SetBounds(100, 0, 23, 22);
    tool->SetFlat(true);
    form.Show();
    // The form is made active so that setFocus and the simulated keys reach the buttons.
    QApplication::setActiveWindow(form.Widget());

    struct TKey {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        int Presses;
    };
    // Return, keypad Enter and Space each press the button once; a letter and Ctrl+Space must not
    // press it.
    const TKey keys[] = {
        {Qt::Key_Return, Qt::NoModifier, 1}, {Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 1},  {Qt::Key_A, Qt::NoModifier, 0},
        {Qt::Key_Space, Qt::ControlModifier, 0},
    };
    for (TControl* button : std::initializer_list<TControl*>{speed, tool}) {
        int clicks = 0;
        // clicks restarts at 0 for each button, so the final check counts only that button's
        // presses.
        std::function<void(TObject*)> onClick = [&](TObject*) { ++clicks; };
        // The cast picks the button type whose OnClick gets the handler.
        if (auto* s = dynamic_cast<TSpeedButton*>(button))
            s->OnClick = TNotifyEvent::OfCallable(&onClick);
        else
            static_cast<TtsToolButton*>(button)->OnClick = TNotifyEvent::OfCallable(&onClick);
        QWidget* w = button->Widget();
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0) << "reachable with Tab";
        w->setFocus();
        for (const TKey& k : keys) {
            SCOPED_TRACE(FromQ(QKeySequence(k.Key | k.Mods).toString()));
            const int before = clicks;
            QTest::keyClick(w, k.Key, k.Mods);
            EXPECT_EQ(clicks - before, k.Presses);
        }
        // The table's three pressing keys gave three clicks; a disabled button must add none, so
        // clicks stays 3.
        button->SetEnabled(false);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Space);
        EXPECT_EQ(clicks, 3) << "a disabled button is not pressed";
    }
}

}  // namespace
