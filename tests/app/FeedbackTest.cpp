// What the window tells its user: a failed command leaves no bar that looks like success, a
// cancel and a drop of several files are said in the notice, a missing start-up file is warned
// about, a saved output is named with its folder, and a bad pair's message gets plain words.

#include <QClipboard>
#include <cstdio>
#include <unistd.h>

#include "MainFormFixture.h"
#include "app/CommandMessageTexts.h"
#include "app/CommandNotice.h"
#include "app/ExceptionBox.h"

using namespace app_test;

namespace {

// Each case sets the bar to 100 parts before the command, so zero parts and zero percent
// afterwards show the failure reset the bar rather than leaving it partly filled; the notice must
// stay hidden as well.
TEST_F(MainFormTest, AFailedCommandLeavesTheBarEmpty)
{
    std::vector<std::string> lines(200, std::string(64, 'A'));
    lines.back() = "41ZZ";
    const std::string bad = Folder + "bad.txt";
    WriteFile(bad, TextForm("<bad.bin||6370>", lines));
    // An empty binary file is the third case's input; converting it must fail with a stream read
    // error.
    WriteFile(Folder + "empty.bin", "");
    // Any save dialog is answered with a path in the test folder; the listing at the end shows
    // that no such output was left by a failed command.
    TMainForm::SaveDialogHook = [this](const std::string&, const std::string& Name) { return Folder + "pasted-" + Name; };
    struct TCase {
        const char* Name;
        std::string File;
        std::function<void()> Run;
        const char* Said;
    };
    const TCase cases[] = {
        {"restore meets a bad pair", bad, [this] { Press(Form->Btn_ToFile); }, "ZZ 不是一对十六进制数字."},
        {"paste meets a bad pair", bad,
         [this, bad] {
             QGuiApplication::clipboard()->setText(ToQ(ReadFile(bad)));
             Form->PasteToRestore();
             // PasteToRestore is not started through Press, so this case waits for the command to
             // finish itself.
             ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
         },
         "剪贴板: 第 201 行: '$ZZ' is not a valid integer value\nZZ 不是一对十六进制数字."},
        {"convert of an empty file", Folder + "empty.bin", [this] { Press(Form->Btn_ToTextFile); }, "Stream read error"},
    };
    // The file is shown first so each command has its input, and Boxes is cleared so Boxes[0] is
    // this case's box.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Form->ShowFile(c.File);
        Form->ProgressBar->SetTotalParts(100);
        Boxes.clear();
        c.Run();
        // Boxes are recorded by the fixture's answering timer, so only the event loop can bring
        // the box in.
        ASSERT_TRUE(RunUntil([this] { return !Boxes.empty(); }));
        EXPECT_NE(Boxes[0].Text.find(c.Said), std::string::npos) << Boxes[0].Text;
        EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
        EXPECT_EQ(Form->ProgressBar->Percent(), 0);
        EXPECT_FALSE(Form->Notice()->isVisible());
    }
    // Listing sorts its names, and any file a failed command wrote would appear in it.
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"bad.txt", "empty.bin"}));
}

// Standard error, while a test runs: what the program writes there, its toolkit's warnings
// included.
class TStandardErrorCapture {
public:
    // The original standard error descriptor is kept so Stop can put it back, and stderr is
    // flushed before the swap so text buffered earlier goes to the real stream.
    TStandardErrorCapture() : FFile(std::tmpfile()), FSaved(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        ::dup2(::fileno(FFile), STDERR_FILENO);
    }
    // Stop runs here as well, so standard error is restored even when an assertion ends the test
    // early.
    ~TStandardErrorCapture()
    {
        Stop();
        std::fclose(FFile);
    }
    // Output is flushed first so buffered stdio text reaches the file before the descriptor is
    // swapped back; the whole file is then reread from its start.
    std::string Stop()
    {
        std::fflush(stderr);
        if (FSaved >= 0) {
            ::dup2(FSaved, STDERR_FILENO);
            ::close(FSaved);
            // A second call skips the restore because of this mark and only rereads the file.
            FSaved = -1;
        }
        std::string text;
        std::rewind(FFile);
        for (int c; (c = std::fgetc(FFile)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* FFile;
    int FSaved;
};

// The window's error cases write nothing to standard error: each is said in its box alone.
TEST_F(MainFormTest, ErrorCasesWriteNothingToStandardError)
{
    const std::string bad = Folder + "bad.txt", cut = Folder + "cut.txt", large = Folder + "large.bin";
    WriteFile(bad, TextForm("<b.bin||3>", {"4142", "4ZZ"}));
    WriteFile(cut, TextForm("<c.bin||9>", {"4142"}));
    // The first eight digits of the example header are replaced with seven, so the header no
    // longer reads correctly.
    WriteFile(Folder + "damaged.txt", "0011110" + ExampleHeaderDigits.substr(8) + "\r\n4142\r\n\r\n");
    WriteFile(Folder + "empty.txt", "");
    // One byte over MaxConvertFileSize, so the convert is refused as too large.
    WriteFile(large, std::string(MaxConvertFileSize + 1, 'x'));
    // Capture starts only after the files are written, so it holds just what the window's error
    // cases write.
    TStandardErrorCapture captured;
    const std::vector<std::string> restored = {bad, cut, Folder + "damaged.txt", Folder + "empty.txt",
                                               Folder + "missing.txt"};
    for (const std::string& file : restored) {
        Form->ShowFile(file);
        Press(Form->Btn_ToFile);
    }
    Form->ShowFile(large);
    Press(Form->Btn_ToTextFile);
    Form->ShowStartFile(Folder + "gone.bin");
    // Five restores, the large convert and the missing start file give 5 + 2 = 7 boxes.
    ASSERT_TRUE(RunUntil([this, &restored] { return Boxes.size() == restored.size() + 2; }));
    // The offscreen platform the tests run on says this of every box; a real display does not.
    std::string written = captured.Stop();
    // Each pass removes one occurrence of the platform's line, and the loop ends once find returns
    // npos.
    for (const std::string offscreen = "This plugin does not support propagateSizeHints()\n";
         written.find(offscreen) != std::string::npos;)
        written.erase(written.find(offscreen), offscreen.size());
    EXPECT_EQ(written, "");
    EXPECT_NE(Boxes[0].Text.find("第 3 行: "), std::string::npos) << "a line-numbered error: " << Boxes[0].Text;
}

// Only a BadPair message gets the extra sentence after a newline; a control character in the pair
// is shown written out as "\x1B".
TEST(PlainWordsTest, OnlyABadPairGetsASentence)
{
    struct TCase {
        const char* Name;
        std::exception_ptr Error;
        std::string Added;
    };
    const TCase cases[] = {
        {"bad pair", std::make_exception_ptr(ECommandError("/d/a.txt", {TMessageId::BadPair, {"ZZ"}}, 5)),
         "\nZZ 不是一对十六进制数字."},
        {"bad pair with a control character",
         std::make_exception_ptr(ECommandError("/d/a.txt", {TMessageId::BadPair, {"\x1B["}}, 3)),
         "\n\\x1B[ 不是一对十六进制数字."},
        {"damaged header", std::make_exception_ptr(ECommandError("/d/a.txt", {TMessageId::DamagedHeader, {"'x1'"}})), ""},
        {"text", std::make_exception_ptr(ECommandError("/d/a.txt", std::string("'$ZZ' is not a valid integer value"))), ""},
        {"not a command's", std::make_exception_ptr(Exception("Stream read error")), ""},
    };
    // The message itself is the window's wording of it (see CommandMessageTextsTest).
    const auto windowMessage = [](std::exception_ptr E) {
        // The expected base text uses WindowMessage for command errors and ExceptionMessage for
        // any other exception.
        try {
            std::rethrow_exception(E);
        } catch (const ECommandError& e) {
            return WindowMessage(e);
        } catch (...) {
            return ExceptionMessage(E);
        }
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WithPlainWords(c.Error), windowMessage(c.Error) + c.Added) << c.Name;
}

// One dropped file shows no notice; of three files the last is taken, and its space is kept in the
// name and in the notice.
TEST_F(MainFormTest, SeveralDroppedFilesSayWhichOneWasTaken)
{
    for (const char* n : {"a.bin", "b.bin", "c .bin"})
        WriteFile(Folder + n, n);
    Drop(Folder + "a.bin");
    QCoreApplication::processEvents();
    EXPECT_FALSE(Form->Notice()->isVisible()) << "one file: nothing to say";

    // Drop takes a single path, so the three-path list is built here directly.
    Form->tsFileDragDrop->Perform(
        WM_DROPFILES, reinterpret_cast<WPARAM>(DragCreateList({Folder + "a.bin", Folder + "b.bin", Folder + "c .bin"})), 0);
    // The file name is set during Perform itself, while the notice only appears through the event
    // loop.
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), Folder + "c .bin");
    ASSERT_TRUE(RunUntil([this] { return Form->Notice()->isVisible(); }));
    EXPECT_EQ(Form->Notice()->Text(), "放下了 3 个文件, 只取最后一个: c .bin");
}

TEST_F(MainFormTest, AMissingStartFileIsWarnedAboutOnceTheWindowIsUp)
{
    WriteFile(Folder + "here.bin", "x");
    Form->ShowStartFile(Folder + "here.bin");
    // A warning would come from the event loop's next round: let a call queued after it through.
    bool passed = false;
    // A call queued now runs after anything ShowStartFile queued, so passed being true with no box
    // shows an existing file draws no warning.
    QTimer::singleShot(0, Form->Widget(), [&] { passed = true; });
    ASSERT_TRUE(RunUntil([&] { return passed; }));
    EXPECT_TRUE(Boxes.empty());

    Form->ShowStartFile(Folder + "missing.bin");
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), Folder + "missing.bin") << "shown as asked";
    ASSERT_TRUE(RunUntil([this] { return !Boxes.empty(); }));
    // The warning is the path, ": " and SFileNotFound.
    EXPECT_EQ(Boxes[0].Text, Folder + "missing.bin: " + SFileNotFound);
}

}  // namespace
