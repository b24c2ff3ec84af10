#pragma once
// The Hexquill window under the offscreen platform, for the window's tests. Message boxes are
// answered as they come up (with the planned answers, else their first button) and recorded;
// the commands run on the real worker pool.

#include <QAbstractButton>
#include <QDesktopServices>
#include <QList>
#include <QUrl>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ExceptionBox.h"
#include "app/MainForm.h"
#include "fibers/Fiber.h"
#include "rtl/Threads.h"
#include "shell/DropFiles.h"
#include "ui/Messages.h"
#include "ui/UiQt.h"

namespace app_test {

struct TBoxSeen {
    std::string Title;
    std::string Text;
    bool ButtonsEnabled;  // both command buttons, while the box was up
    bool InFiber;         // shown with a fiber's frames on the stack (its nested loop there)
    std::vector<std::string> Buttons;  // the buttons' texts as shown
};

// Takes the desktop's opening of file URLs while it lives.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    TUrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~TUrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& Url) { Urls.push_back(Url); }
};

inline void WriteFile(const std::string& Path, const std::string& Bytes)
{
    std::ofstream f(Path, std::ios::binary | std::ios::trunc);
    f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::string ReadFile(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary | std::ios::ate);
    if (!f)
        return {};
    std::string bytes(static_cast<size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline bool Exists(const std::string& Path)
{
    return QFileInfo::exists(ToQ(Path));
}

inline std::vector<std::string> Listing(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const QString& n : QDir(ToQ(Folder)).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
        names.push_back(FromQ(n));
    std::sort(names.begin(), names.end());
    return names;
}

// The text form of the three bytes 41 42 43 of a.bin at two bytes a line.
inline const std::string ExampleHeaderDigits =
    "00111100011000010010111001100010011010010110111001111100011111000011001100111110";

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Folder = FromQ(FDir.path()) + "/";
        SetApplicationExceptionHandler(&ShowApplicationException);
        FAnswerer.setInterval(5);
        QObject::connect(&FAnswerer, &QTimer::timeout, [this] { AnswerBox(); });
        FAnswerer.start();
        Form = new TMainForm(nullptr);
        Form->AfterConstruction();
        Form->Show();
        QApplication::setActiveWindow(Form->Widget());
    }

    void TearDown() override
    {
        if (Form)
            TComponent::Free(Form);
        FAnswerer.stop();
        TOpenDialog::ExecuteHook = nullptr;
        TMainForm::SaveDialogHook = nullptr;
        SetApplicationExceptionHandler(nullptr);
    }

    void AnswerBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        std::vector<std::string> shownButtons;
        for (const QAbstractButton* b : box->buttons())
            shownButtons.push_back(FromQ(b->text()));
        Boxes.push_back({FromQ(box->windowTitle()), FromQ(box->text()),
                         Form && Form->Btn_ToFile->Enabled() && Form->Btn_ToTextFile->Enabled(),
                         TFiber::Current() != nullptr, shownButtons});
        EXPECT_FALSE(Boxes.back().InFiber) << "a box on a fiber's stack: " << Boxes.back().Text;
        if (!Answers.empty()) {
            QAbstractButton* planned = box->button(Answers.front());
            Answers.pop_front();
            if (planned) {
                planned->click();
                return;
            }
        }
        const QList<QAbstractButton*> buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.front()->click();
        else
            box->reject();
    }

    // Keeps the event loop going until Done holds (false if it never does: a hang, not a time).
    static bool RunUntil(const std::function<bool()>& Done)
    {
        QElapsedTimer t;
        t.start();
        while (!Done()) {
            if (t.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // A real mouse click on a control, then the loop until the command (if any) is done.
    void Press(TControl* Control)
    {
        QWidget* w = Control->Widget();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        QCoreApplication::processEvents();
    }

    void Drop(const std::string& Path)
    {
        Form->tsFileDragDrop->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(DragCreateList({Path})), 0);
    }

    std::string TextForm(const std::string& HeaderText, const std::vector<std::string>& Lines)
    {
        std::string s = TextToBinDigits(HeaderText) + "\r\n";
        for (const std::string& l : Lines)
            s += l + "\r\n";
        return s + "\r\n";
    }

    TMainForm* Form = nullptr;
    std::string Folder;
    std::vector<TBoxSeen> Boxes;
    // The buttons to press in the next boxes, in order.
    std::deque<QMessageBox::StandardButton> Answers;

private:
    QTemporaryDir FDir;
    QTimer FAnswerer;
};


} // namespace app_test
