// What follows the shown file: the window's title and the folder the Open and Paste dialogs
// start in.

#include <QClipboard>
#include <QGuiApplication>

#include "MainFormFixture.h"

using namespace app_test;

namespace {

TEST_F(MainFormTest, TheTitleNamesTheShownFile)
{
    const std::string file = Folder + "report.final.pdf";
    WriteFile(file, "r");
    EXPECT_EQ(FromQ(Form->Widget()->windowTitle()), "Hexquill");

    Form->ShowFile(file);
    EXPECT_EQ(FromQ(Form->Widget()->windowTitle()), "report.final.pdf - Hexquill");

    const std::string dropped = Folder + "数据.bin";
    WriteFile(dropped, "d");
    Drop(dropped);
    EXPECT_EQ(FromQ(Form->Widget()->windowTitle()), "数据.bin - Hexquill");

    // A file too large to convert is taken off the window, and off its title.
    const std::string large = Folder + "large.bin";
    WriteFile(large, std::string(MaxConvertFileSize + 1, 'x'));
    Form->ShowFile(large);
    Press(Form->Btn_ToTextFile);
    EXPECT_EQ(FromQ(Form->Widget()->windowTitle()), "Hexquill");
}

TEST_F(MainFormTest, DialogsStartInTheShownFilesFolder)
{
    std::string openedIn = "(not asked)";
    TOpenDialog::ExecuteHook = [&openedIn](TOpenDialog& Dialog) {
        openedIn = Dialog.InitialDir();
        return false;
    };
    std::string pastedIn = "(not asked)";
    TMainForm::SaveDialogHook = [&pastedIn](const std::string& Start, const std::string&) {
        pastedIn = Start;
        return std::string();
    };
    const auto openAndPaste = [&] {
        openedIn = pastedIn = "(not asked)";
        Form->tsGroupBoxButtons1Click(Form);
        QGuiApplication::clipboard()->setText(ToQ(TextForm("<a.bin||3>", {"414243"})));
        Form->PasteToRestore();
        // The pasted text's header is read on a worker before the dialog is offered.
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
    };

    const std::string sub = Folder + "sub/";
    ASSERT_TRUE(QDir().mkpath(ToQ(sub)));
    WriteFile(sub + "a.bin", "abc");
    Form->ShowFile(sub + "a.bin");
    openAndPaste();
    EXPECT_EQ(openedIn, sub);
    EXPECT_EQ(pastedIn, sub);

    // The file went away, its folder stayed: still a good place to start.
    ASSERT_TRUE(QFile::remove(ToQ(sub + "a.bin")));
    openAndPaste();
    EXPECT_EQ(openedIn, sub);
    EXPECT_EQ(pastedIn, sub);

    // Nothing shown: the Open dialog starts where the toolkit likes, the Paste in the home folder.
    Form->ShowFile("");
    openAndPaste();
    EXPECT_EQ(openedIn, "");
    EXPECT_EQ(pastedIn, FromQ(QDir::homePath()) + "/");
}

} // namespace
