#include "DialogsTestUtil.h"

#include <QTest>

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
