// Dialog tests run on Qt's offscreen platform unless another one is asked for.
#include <QApplication>
#include <QTest>

#include <cstdlib>

#include "DialogsTestUtil.h"

namespace dialogs_test {

TSeenBox AnswerBox(const std::function<void()>& Show, const QString& PressCaption)
{
    TSeenBox seen;
    TModalAnswer answer([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr) << "not a message box";
        seen = Describe(box);
        if (PressCaption == QLatin1String("<Esc>"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            Press(box, PressCaption);
    });
    Show();
    EXPECT_TRUE(answer.Answered()) << "no box was shown";
    return seen;
}

}  // namespace dialogs_test

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
