// The text form through the clipboard: copy, then paste to restore, byte for byte; a file on the
// clipboard is shown as if dropped; text that is no text form is refused.

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <random>

#include "CheckedHeader.h"
#include "MainFormFixture.h"
#include "app/CommandNotice.h"

using namespace app_test;

namespace {

class ClipboardActions : public MainFormTest {
protected:
    void Run(const std::function<void()>& Action)
    {
        Action();
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        QCoreApplication::processEvents();
    }
};

TEST_F(ClipboardActions, CopyThenPasteGivesTheSameBytesBack)
{
    std::string bytes(70000, '\0');
    std::mt19937 random(7);
    for (char& b : bytes)
        b = static_cast<char>(random());
    const std::string bin = Folder + "photo.jpeg";
    WriteFile(bin, bytes);
    Form->ShowFile(bin);
    Form->Sp_LineLength->SetValue(40);
    Run([this] { Form->CopyTextForm(); });
    EXPECT_TRUE(Boxes.empty());
    const std::string copied = FromQ(QGuiApplication::clipboard()->text());
    ASSERT_EQ(copied.rfind(CheckedHeader("photo.jpeg||70000", bytes) + "\r\n", 0), 0u) << "as the convert writes it";
    EXPECT_EQ(Listing(Folder), std::vector<std::string>{"photo.jpeg"}) << "nothing written beside the file";

    QDir().mkpath(ToQ(Folder + "out"));
    std::string offeredFolder, offeredName;
    TMainForm::SaveDialogHook = [&](const std::string& F, const std::string& N) {
        offeredFolder = F;
        offeredName = N;
        return Folder + "out/" + N;
    };
    Run([this] { Form->PasteToRestore(); });
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(offeredFolder, Folder) << "the shown file's folder";
    EXPECT_EQ(offeredName, "photo.jpeg") << "the header's name";
    EXPECT_EQ(ReadFile(Folder + "out/photo.jpeg"), bytes);
    EXPECT_EQ(Form->Notice()->Path(), Folder + "out/photo.jpeg");

    // Again, over the file just written: asked first, No keeps it.
    WriteFile(Folder + "out/photo.jpeg", "mine");
    Answers = {QMessageBox::No};
    Run([this] { Form->PasteToRestore(); });
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(ReadFile(Folder + "out/photo.jpeg"), "mine");
    EXPECT_EQ(Listing(Folder + "out"), std::vector<std::string>{"photo.jpeg"});
}

// A text as a mail program hands it back (inside a message, quoted, its header and pairs re-wrapped
// at 75 with trailing spaces) restores exactly under its name.
TEST_F(ClipboardActions, PasteTakesATextAsMailHandsItBack)
{
    std::string bytes(5000, '\0');
    std::mt19937 random(26);
    for (char& b : bytes)
        b = static_cast<char>(random());
    WriteFile(Folder + "report.pdf", bytes);
    Form->ShowFile(Folder + "report.pdf");
    Run([this] { Form->CopyTextForm(); });
    std::string all;
    for (char c : FromQ(QGuiApplication::clipboard()->text()))
        if (c != '\r' && c != '\n')
            all += c;
    std::string mail = "Hi Bob,\n\nthe report:\n\n";
    for (size_t at = 0; at < all.size(); at += 75)
        mail += "> " + all.substr(at, 75) + " \n";
    mail += "\n-- \nAlice\n";
    QGuiApplication::clipboard()->setText(ToQ(mail));
    std::remove((Folder + "report.pdf").c_str());
    TMainForm::SaveDialogHook = [&](const std::string&, const std::string& N) { return Folder + N; };
    Run([this] { Form->PasteToRestore(); });
    EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0].Text);
    EXPECT_TRUE(ReadFile(Folder + "report.pdf") == bytes);
}

TEST_F(ClipboardActions, PasteTakesAFileAsADropAndRefusesOtherText)
{
    const std::string bin = Folder + "copied in a file manager.bin";
    WriteFile(bin, "x");
    Form->ProgressBar->SetPartsComplete(3);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(ToQ(bin))});
    QGuiApplication::clipboard()->setMimeData(mime);
    Run([this] { Form->PasteToRestore(); });
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), bin);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    EXPECT_TRUE(Boxes.empty());

    bool asked = false;
    TMainForm::SaveDialogHook = [&](const std::string&, const std::string&) {
        asked = true;
        return std::string();
    };
    for (const char* text : {"hello", "4142\r\n43\r\n\r\n"}) {
        QGuiApplication::clipboard()->setText(text);
        Boxes.clear();
        Run([this] { Form->PasteToRestore(); });
        ASSERT_EQ(Boxes.size(), 1u) << text;
        EXPECT_EQ(Boxes[0].Text.rfind("剪贴板中没有文本形式.", 0), 0u) << Boxes[0].Text;
    }
    EXPECT_FALSE(asked);
    EXPECT_EQ(Listing(Folder), std::vector<std::string>{"copied in a file manager.bin"});
}

TEST_F(ClipboardActions, TheDropControlsMenuOffersWhatCanBeDone)
{
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(Form->CreateDropMenu());
    QList<QAction*> actions = menu->actions();
    actions.removeIf([](QAction* a) { return a->isSeparator(); });
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "复制文本形式");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(actions[1]->text(), "粘贴以还原");
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(actions[2]->text(), "打开所在文件夹");
    for (QAction* a : actions)
        EXPECT_FALSE(a->isEnabled()) << FromQ(a->text()) << ": no file, nothing to paste";

    const std::string bin = Folder + "m.bin";
    WriteFile(bin, "m");
    Form->ShowFile(bin);
    QGuiApplication::clipboard()->setText("x");
    menu.reset(Form->CreateDropMenu());
    actions = menu->actions();
    actions.removeIf([](QAction* a) { return a->isSeparator(); });
    for (QAction* a : actions)
        EXPECT_TRUE(a->isEnabled()) << FromQ(a->text());
    TUrlRecorder opened;
    actions[2]->trigger();
    EXPECT_EQ(opened.Urls, QList<QUrl>{QUrl::fromLocalFile(QDir(ToQ(Folder)).absolutePath())});
}

} // namespace
