// The Hexquill window: its stored form, the convert and restore commands end to end, and what
// they refuse, under the offscreen platform.

#include <QFontMetrics>
#include <QImage>
#include <QScreen>

#include "CheckedHeader.h"
#include "MainFormFixture.h"
#include "app/Art.h"
#include "app/CommandMessageTexts.h"
#include "app/CommandNotice.h"

#include <QDesktopServices>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <unistd.h>

using namespace app_test;

namespace {

// Checks the window's stored layout and defaults control by control, so an edit to the form that
// moves, renames or re-parents any control shows up here before it shows on screen.
TEST_F(MainFormTest, OpensAsTheStoredDialog)
{
    QWidget* w = Form->Widget();
    EXPECT_EQ(w->windowTitle(), QString("Hexquill"));
    EXPECT_EQ(Form->BorderStyle(), bsDialog);
    EXPECT_EQ(w->size(), QSize(403, 120));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "a dialog frame is not resizable";
    EXPECT_EQ(Form->Color(), clWhite);
    // Centring is checked within one pixel, because halving an odd gap cannot be exact: for an
    // available width of 1920, (1920 - 403) / 2 is 758.5, and either 758 or 759 is accepted.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(w->x() - (area.x() + (area.width() - w->width()) / 2)), 1) << "centred across";
    EXPECT_LE(std::abs(w->y() - (area.y() + (area.height() - w->height()) / 2)), 1) << "centred down";

    // Each row pairs a control with the parent it must have and its rectangle in that parent's
    // coordinates; the drop control sits inside the group box, so its rectangle is relative to the
    // box, not to the window.
    struct TPlace {
        TControl* Control;
        TWinControl* Parent;
        TRect Bounds;
    };
    const TPlace places[] = {
        {Form->Btn_ToFile, Form, Bounds(305, 71, 90, 21)},
        {Form->Btn_ToTextFile, Form, Bounds(196, 71, 101, 21)},
        {Form->ProgressBar, Form, Bounds(8, 98, 387, 16)},
        {Form->tsGroupBox, Form, Bounds(0, 0, 403, 65)},
        {Form->tsFileDragDrop, Form->tsGroupBox, Bounds(0, 22, 403, 41)},
        {Form->Sp_LineLength, Form, Bounds(105, 71, 85, 21)},
    };
    // ASSERT rather than EXPECT, so a control that failed to load ends the test before the next
    // lines dereference it.
    for (const TPlace& p : places) {
        ASSERT_NE(p.Control, nullptr);
        EXPECT_EQ(p.Control->Parent(), p.Parent) << p.Control->Name();
        EXPECT_EQ(p.Control->BoundsRect(), p.Bounds) << p.Control->Name();
    }
    EXPECT_EQ(Form->Label1->Left(), 8);
    EXPECT_EQ(Form->Label1->Top(), 73);

    EXPECT_EQ(Form->Btn_ToFile->Caption(), "还原到文件");
    EXPECT_EQ(Form->Btn_ToTextFile->Caption(), "转换为文本");
    EXPECT_EQ(Form->Label1->Caption(), "每行字符串长度: ");
    EXPECT_EQ(Form->tsGroupBox->Caption(), "拖放文件到此");
    EXPECT_TRUE(Form->Btn_ToFile->Enabled());
    EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());

    // The spinner's range starts at 0, and another test shows that 0 means every pair goes on one
    // line.
    EXPECT_EQ(Form->Sp_LineLength->Value(), 32);
    EXPECT_EQ(Form->Sp_LineLength->Min(), 0);
    EXPECT_EQ(Form->Sp_LineLength->Max(), 100);
    EXPECT_EQ(Form->Sp_LineLength->Increment(), 1);
    EXPECT_EQ(Form->ProgressBar->TotalParts(), 0u);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), "");
    EXPECT_TRUE(Form->tsFileDragDrop->ShowFileIcon());
    // Only checks that a handler is attached; what it does on a received file is covered by the
    // drop tests below.
    EXPECT_TRUE(Form->tsFileDragDrop->OnReceiveFile);

    // The banner with its two buttons, pictures and colours.
    TtsGroupBox* box = Form->tsGroupBox;
    EXPECT_EQ(box->GroupStyle(), gsBanner);
    EXPECT_EQ(box->Images(), Form->ImageList);
    EXPECT_EQ(box->BannerColors()->Colors(), (TBannerColorArray{clBtnFace, 16773087}));  // button face down to a pale blue
    ASSERT_EQ(box->Buttons()->Count(), 2);
    EXPECT_EQ(box->Buttons()->GetItem(0)->Hint(), "关于.");
    EXPECT_EQ(box->Buttons()->GetItem(0)->ImageIndex(), 2);
    EXPECT_EQ(box->Buttons()->GetItem(1)->Hint(), "打开文件.");
    EXPECT_EQ(box->Buttons()->GetItem(1)->ImageIndex(), 0);
    // Item 0 sits to the right of item 1 on screen, so the collection's order is not the
    // left-to-right order; a test that picks a button by index must go by the item, not by
    // position.
    EXPECT_GT(box->Buttons()->GetItem(0)->Button()->Left(), box->Buttons()->GetItem(1)->Button()->Left());

    ASSERT_EQ(Form->ImageList->Count(), 3);
    EXPECT_EQ(Form->ImageList->ColorDepth(), cd32Bit);
    // Each picture must have both fully transparent pixels (alpha 0) and visible ones, which
    // catches a picture that lost its mask or came out blank.
    for (int i = 0; i < 3; ++i) {
        const QImage& img = Form->ImageList->Image(i);
        // deviceIndependentSize divides by the device pixel ratio, so a picture made for a
        // high-density screen still counts as 16 by 16.
        EXPECT_EQ(img.deviceIndependentSize().toSize(), QSize(16, 16)) << i;
        int clear = 0, solid = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ++(qAlpha(img.pixel(x, y)) == 0 ? clear : solid);
        EXPECT_GT(clear, 0) << "image " << i << " has a see-through background";
        EXPECT_GT(solid, 0) << "image " << i << " shows something";
    }

    EXPECT_EQ(Form->tsMessageBox->MessageLanguage(), MlChinese);
    EXPECT_EQ(Form->tsMessageBox->BoxType(), mbtOk);
    EXPECT_FALSE(Form->tsMessageBox->ShowHelpButton());
    ASSERT_NE(Form->OpenDialog, nullptr);
    EXPECT_EQ(Form->OpenDialog->Filter(), "");
    ASSERT_NE(Form->Hexquill(), nullptr);
}

// The stored font names a face Linux desktops rarely have; whatever face stands in, no text may
// be cut off.
TEST_F(MainFormTest, TextsFitTheirControls)
{
    // Each captioned control is paired with the width its text may use; for the label, the room is
    // the gap up to the spinner: 105 - 8 = 97 pixels.
    const std::pair<TControl*, int> captioned[] = {
        {Form->Btn_ToFile, Form->Btn_ToFile->Width()},
        {Form->Btn_ToTextFile, Form->Btn_ToTextFile->Width()},
        {Form->Label1, Form->Sp_LineLength->Left() - Form->Label1->Left()},
    };
    for (const auto& [control, room] : captioned) {
        const QFontMetrics fm(control->Font()->ToQFont());
        // Four pixels of slack are required beyond the measured text width, and the font comes
        // from the control itself, so whatever face the system substitutes is the one measured.
        EXPECT_LE(fm.horizontalAdvance(ToQ(control->Caption())) + 4, room) << control->Name();
        // The line height may exceed the control's height by at most two pixels.
        EXPECT_LE(fm.height(), control->Height() + 2) << control->Name();
    }
    // The label's own width must also end before the spinner starts, or the two would overlap.
    EXPECT_LE(Form->Label1->Left() + Form->Label1->Width(), Form->Sp_LineLength->Left());
}

// Both buttons, with no file chosen and with a chosen file that has since vanished, must give a
// single "file not found" box and touch nothing else.
TEST_F(MainFormTest, EitherCommandWithoutAFileSaysTheFileIsMissing)
{
    const std::string gone = Folder + "gone.bin";
    WriteFile(gone, "x");
    // The name is set while the file still exists and the file is removed afterwards, so the later
    // presses meet a name with nothing behind it.
    Form->tsFileDragDrop->SetFilename(gone);
    std::remove(gone.c_str());

    // Four rounds: for each button, first an empty name, then the vanished file; only the second
    // round's message starts with the path and ": ".
    for (bool chosen : {false, true})
        for (TSpeedButton* button : {Form->Btn_ToTextFile, Form->Btn_ToFile}) {
            Form->tsFileDragDrop->SetFilename(chosen ? gone : "");
            // The bar is set to 4 of 10 so that an unwanted reset or advance would show in the
            // check below.
            Form->ProgressBar->SetTotalParts(10);
            Form->ProgressBar->SetPartsComplete(4);
            Boxes.clear();
            Press(button);
            ASSERT_EQ(Boxes.size(), 1u) << button->Name();
            EXPECT_EQ(Boxes[0].Text, chosen ? gone + ": " + SFileNotFound : SFileNotFound) << "names the file";
            EXPECT_EQ(Form->ProgressBar->PartsComplete(), 4u) << "the bar stays as it was";
            EXPECT_TRUE(Form->Btn_ToFile->Enabled());
            EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());
        }
    // Neither command may leave any file behind, not even an empty output.
    EXPECT_TRUE(Listing(Folder).empty());
}

// The size limit is inclusive: exactly MaxConvertFileSize bytes converts, one byte more is refused
// with the path named, no text written and the drop control cleared.
TEST_F(MainFormTest, ConvertTakesTwoMillionBytesAndRefusesOneMore)
{
    struct TCase {
        uint64_t Size;
        bool Converts;
    };
    for (const TCase c : {TCase{MaxConvertFileSize, true}, TCase{MaxConvertFileSize + 1, false}}) {
        const std::string source = Folder + "big" + std::to_string(c.Size) + ".dat";
        const std::string text = Folder + "big" + std::to_string(c.Size) + ".txt";
        // The file is filled with one repeated byte; only its size matters here.
        WriteFile(source, std::string(c.Size, '\x5A'));
        Drop(source);
        Boxes.clear();
        Press(Form->Btn_ToTextFile);
        if (c.Converts) {
            EXPECT_TRUE(Boxes.empty());
            ASSERT_TRUE(Exists(text));
            // The bar counts in bytes: after a whole conversion, total and completed both equal
            // the source size.
            EXPECT_EQ(Form->ProgressBar->TotalParts(), c.Size);
            EXPECT_EQ(Form->ProgressBar->PartsComplete(), c.Size);
            EXPECT_EQ(Form->tsFileDragDrop->Filename(), source);
        } else {
            ASSERT_EQ(Boxes.size(), 1u);
            EXPECT_EQ(Boxes[0].Text, source + ": " + SFileTooLarge);
            EXPECT_FALSE(Exists(text));
            EXPECT_EQ(Form->tsFileDragDrop->Filename(), "") << "the drop control is emptied";
        }
    }
}

// Converts "ABC" at two bytes a line and back. Bytes 0x41, 0x42, 0x43 give the line "4142" and
// then "43", after a header recording the name and the size 3, and the text ends with an empty
// line.
TEST_F(MainFormTest, ConvertsAndRestoresTheThreeByteExample)
{
    const std::string bin = Folder + "a.bin", txt = Folder + "a.txt";
    WriteFile(bin, "ABC");
    Drop(bin);
    Form->Sp_LineLength->SetValue(2);
    Press(Form->Btn_ToTextFile);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(ReadFile(txt), CheckedHeader("a.bin||3", "ABC") + "\r\n4142\r\n43\r\n\r\n");
    EXPECT_EQ(Form->ProgressBar->TotalParts(), 3u);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 3u);

    // The source is removed before restoring, so the restore creates it afresh and no question
    // about replacing it is asked.
    std::remove(bin.c_str());
    Drop(txt);
    // Choosing a new file clears the completed count left by the conversion.
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    Form->Sp_LineLength->SetValue(7);  // restore does not care
    Press(Form->Btn_ToFile);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(ReadFile(bin), "ABC");
    EXPECT_EQ(Form->ProgressBar->TotalParts(), 3u);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 3u);
    // Listing returns the folder's names in order; only the source and the text may remain, so any
    // temporary file used while writing must be gone.
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"a.bin", "a.txt"})) << "no temporary file stays";
}

// At line length 0 no line breaks are inserted: 300 bytes of value 1 become a single line of 600
// digits.
TEST_F(MainFormTest, SpinnerAtZeroPutsAllPairsOnOneLine)
{
    const std::string bin = Folder + "a.bin";
    WriteFile(bin, std::string(300, '\x01'));
    Drop(bin);
    Form->Sp_LineLength->SetValue(0);
    Press(Form->Btn_ToTextFile);
    std::string pairs;
    for (int i = 0; i < 300; ++i)
        pairs += "01";
    EXPECT_EQ(ReadFile(Folder + "a.txt"), CheckedHeader("a.bin||300", std::string(300, '\x01')) + "\r\n" + pairs + "\r\n\r\n");
}

// An empty source is an error, and the box must appear only once both buttons work again; no text
// file is created.
TEST_F(MainFormTest, EmptySourceReportsStreamReadErrorAndEnablesTheButtons)
{
    const std::string empty = Folder + "empty.bin";
    WriteFile(empty, "");
    Drop(empty);
    Press(Form->Btn_ToTextFile);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Title, "Hexquill");
    // The system's own "Stream read error", the rest in the window's language.
    EXPECT_EQ(Boxes[0].Text, empty + ": Stream read error (文件是空的; 没有可转换的内容)");
    EXPECT_TRUE(Boxes[0].ButtonsEnabled) << "the error is shown once the buttons work again";
    EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());
    EXPECT_TRUE(Form->Btn_ToFile->Enabled());
    EXPECT_EQ(Listing(Folder), std::vector<std::string>{"empty.bin"});
}

// A restore writes the header's file name beside the text file, or nothing at all.
TEST_F(MainFormTest, RestoreWritesOnlyBesideTheTextFile)
{
    // Each text file lives in "in/", and the header names paths that try to leave it. A
    // parent-folder or absolute path is reduced to its last name and written beside the text; a
    // name equal to the text file, or ".." alone, is refused.
    QDir(ToQ(Folder)).mkdir("in");
    const std::string inner = Folder + "in/";
    struct TCase {
        const char* What;
        std::string Text;     // the text file's content
        const char* Written;  // the file expected in "in/", or null for an error box
    };
    const TCase cases[] = {
        {"parent folder", TextForm("<../x||1>", {"41"}), "x"},
        {"absolute path", TextForm("</etc/y||1>", {"41"}), "y"},
        {"the text file itself", TextForm("<t.txt||1>", {"41"}), nullptr},
        {"dot-dot alone", TextForm("<..||1>", {"41"}), nullptr},
    };
    for (const TCase& c : cases) {
        // The folder is emptied and rebuilt each round, so one case's output cannot satisfy the
        // next case's check.
        QDir(ToQ(inner)).removeRecursively();
        QDir(ToQ(Folder)).mkdir("in");
        const std::string t = inner + "t.txt";
        WriteFile(t, c.Text);
        Drop(t);
        Boxes.clear();
        Press(Form->Btn_ToFile);
        // Whatever the header says, nothing may appear next to "in/" in the outer folder.
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"in"})) << c.What << ": nothing outside the folder";
        EXPECT_EQ(ReadFile(t), c.Text) << c.What << ": the text file is never written";
        if (c.Written) {
            EXPECT_TRUE(Boxes.empty()) << c.What;
            // The expected names are sorted to compare in order with Listing: "t.txt" comes before
            // "x" and "y".
            std::vector<std::string> expected{c.Written, "t.txt"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Listing(inner), expected) << c.What;
            // Every case's single data pair is 41, one byte, so an accepted restore writes exactly
            // "A".
            EXPECT_EQ(ReadFile(inner + c.Written), "A") << c.What;
        } else {
            ASSERT_EQ(Boxes.size(), 1u) << c.What;
            EXPECT_EQ(Boxes[0].Title, "Hexquill");
            EXPECT_FALSE(Boxes[0].Text.empty());
            EXPECT_EQ(Listing(inner), std::vector<std::string>{"t.txt"}) << c.What;
        }
        EXPECT_TRUE(Form->Btn_ToFile->Enabled());
    }
}

// An empty text must be reported as empty, with the text named, and must not fall back on a file
// name read by an earlier restore.
TEST_F(MainFormTest, RestoringAnEmptyTextFileIsAnErrorNamingIt)
{
    // A header from an earlier restore must not name anything now.
    const std::string earlier = Folder + "earlier.txt";
    // The earlier restore writes old.bin, which is then removed, so its reappearance below would
    // show the stale name being reused.
    WriteFile(earlier, TextForm("<old.bin||1>", {"41"}));
    Drop(earlier);
    Press(Form->Btn_ToFile);
    std::remove((Folder + "old.bin").c_str());

    const std::string empty = Folder + "empty.txt";
    WriteFile(empty, "");
    Drop(empty);
    // The bar is set to 1 so the reset on this error can be seen.
    Form->ProgressBar->SetPartsComplete(1);
    Boxes.clear();
    Press(Form->Btn_ToFile);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find(empty + ": "), std::string::npos) << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find(WindowText({TMessageId::EmptyText, {}})), std::string::npos) << Boxes[0].Text;
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u) << "the bar is reset";
    // Only the two text files remain: no old.bin, no output of any other name.
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"earlier.txt", "empty.txt"}));
}

// A source already named .txt keeps its name and the output adds another ".txt", so converting
// never overwrites its own source.
TEST_F(MainFormTest, ConvertingATxtFileKeepsTheSource)
{
    const std::string source = Folder + "x.txt";
    WriteFile(source, "hello");
    Drop(source);
    Press(Form->Btn_ToTextFile);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(ReadFile(source), "hello");
    ASSERT_TRUE(Exists(Folder + "x.txt.txt"));
    // Only the first 80 characters are compared, which are enough to show that the header records
    // "x.txt" and the size 5.
    EXPECT_EQ(ReadFile(Folder + "x.txt.txt").substr(0, 80), CheckedHeader("x.txt||5", "hello").substr(0, 80));
}

TEST_F(MainFormTest, FailedRestoreLeavesTheOldOutputAndNoPartialFile)
{
    const std::string out = Folder + "out.bin", t = Folder + "t.txt";
    WriteFile(out, "OLD");
    WriteFile(t, TextForm("<out.bin||4>", {"4142", "4G43"}));
    Drop(t);
    // A Yes is queued in case a replace question comes; the single-box check shows it never does,
    // because the damaged text is refused first and the old "OLD" output stays.
    Answers = {QMessageBox::Yes};
    Press(Form->Btn_ToFile);
    ASSERT_EQ(Boxes.size(), 1u) << "the error alone: a damaged text is refused before any question";
    EXPECT_EQ(Boxes[0].Title, "Hexquill");
    EXPECT_NE(Boxes[0].Text.find("4G"), std::string::npos) << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find(t + ": 第 3 行: "), std::string::npos) << "names the file and the line: " << Boxes[0].Text;
    EXPECT_EQ(ReadFile(out), "OLD");
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"out.bin", "t.txt"}));
    EXPECT_TRUE(Form->Btn_ToFile->Enabled());
    EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());
}

// The converter is shared: while one command works, neither button takes a click, and the values
// read at the click are the ones used.
TEST_F(MainFormTest, OneCommandAtATime)
{
    // A source at the size limit keeps the worker busy long enough for the clicks and edits that
    // follow to land while it still runs.
    const std::string source = Folder + "s.bin";
    WriteFile(source, std::string(MaxConvertFileSize, '\x11'));
    Drop(source);
    Form->Sp_LineLength->SetValue(4);
    // The button is clicked directly so the test keeps control while the command runs; everything
    // up to the RunUntil below happens during the command.
    Form->Btn_ToTextFile->Click();
    // The click has returned and the work is off on a worker; the main thread has not yet run
    // anything queued to it, so the command cannot have come back.
    ASSERT_TRUE(Form->CommandRunning());
    EXPECT_FALSE(Form->Btn_ToTextFile->Enabled());
    EXPECT_FALSE(Form->Btn_ToFile->Enabled());
    // The second button is disabled and the converter is busy, so this click must start nothing;
    // the final listing shows no restore happened.
    Form->Btn_ToFile->Click();        // ignored: the converter is busy
    Form->Sp_LineLength->SetValue(50);  // too late for this command
    // A path with nothing behind it is not taken by the drop control, so the running command's
    // file stays chosen.
    Drop(Folder + "missing");          // not a file: ignored by the drop control
    ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());
    EXPECT_TRUE(Form->Btn_ToFile->Enabled());
    const std::string text = ReadFile(Folder + "s.txt");
    // The line length read at the click, 4, gives 4 bytes of 0x11, that is 8 digits, per line; the
    // later 50 would give 100. The find skips the header line and its CRLF.
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 10), "11111111\r\n");
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"s.bin", "s.txt"}));
}

// Choosing a file through the open dialog or by dropping it clears the completed count but keeps
// the total; a cancelled dialog changes neither the file nor the bar.
TEST_F(MainFormTest, OpenAndDropBothResetTheBar)
{
    const std::string first = Folder + "first.bin", second = Folder + "second.bin";
    WriteFile(first, "1");
    WriteFile(second, "2");
    Form->ProgressBar->SetTotalParts(10);
    Form->ProgressBar->SetPartsComplete(5);

    std::string seenName = "unset";
    // The hook answers the dialog: it records the name the dialog was opened with and hands back
    // the first file as the user's choice.
    TOpenDialog::ExecuteHook = [&](TOpenDialog& d) {
        seenName = d.FileName();
        d.SetFileName(first);
        return true;
    };
    // A name is left in the dialog beforehand, so the empty name recorded below proves the window
    // clears it before opening.
    Form->OpenDialog->SetFileName("stale");
    Press(Form->tsGroupBox->Buttons()->GetItem(1)->Button());
    EXPECT_EQ(seenName, "") << "the dialog opens without a name";
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), first);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    // Only the completed count is reset; the total stays at the 10 set above.
    EXPECT_EQ(Form->ProgressBar->TotalParts(), 10u);

    Form->ProgressBar->SetPartsComplete(5);
    // This time the dialog reports a cancel, so the window must keep the first file and the bar at
    // 5.
    TOpenDialog::ExecuteHook = [](TOpenDialog&) { return false; };
    Press(Form->tsGroupBox->Buttons()->GetItem(1)->Button());
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), first) << "a cancelled dialog changes nothing";
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 5u);

    Drop(second);
    EXPECT_EQ(Form->tsFileDragDrop->Filename(), second);
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    EXPECT_EQ(Form->ProgressBar->TotalParts(), 10u);
}

// Files dropped anywhere on the window count; folders are refused at the cursor.
TEST_F(MainFormTest, TheWholeWindowTakesFileDrops)
{
    // A folder is refused at drag-enter and changes nothing; a file is accepted wherever it is
    // dropped.
    const std::string file = Folder + "f.bin";
    WriteFile(file, "f");
    QDir(ToQ(Folder)).mkdir("dir");
    for (const std::string& dropped : {Folder + "dir", file}) {
        const bool isFile = dropped == file;
        Form->ProgressBar->SetPartsComplete(1);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(ToQ(dropped))});
        // The point (100, 110) lies over the progress bar (rows 98 to 113) and below the group box
        // (rows 0 to 64), so the drop lands outside the drop control itself.
        QDragEnterEvent enter(QPoint(100, 110), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form->Widget(), &enter);
        EXPECT_EQ(enter.isAccepted(), isFile) << dropped;
        QDropEvent drop(QPointF(100, 110), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form->Widget(), &drop);
        EXPECT_EQ(Form->tsFileDragDrop->Filename(), isFile ? file : "") << dropped;
        // A refused folder leaves the completed count at 1; an accepted file resets it to 0.
        EXPECT_EQ(Form->ProgressBar->PartsComplete(), isFile ? 0u : 1u) << dropped;
    }
}

// The banner's first item shows the about text in a box.
TEST_F(MainFormTest, AboutShowsFiveLines)
{
    Press(Form->tsGroupBox->Buttons()->GetItem(0)->Button());
    ASSERT_EQ(Boxes.size(), 1u);
    const std::string about = TMainForm::AboutText();
    // Four line feeds make five lines, and the text must not end with a line break.
    EXPECT_EQ(std::count(about.begin(), about.end(), '\n'), 4);
    EXPECT_EQ(about.rfind("软件: Hexquill\r\n版本: 1.0.0.2\r\n", 0), 0u);
    EXPECT_NE(about.back(), '\n');
    QString shown = ToQ(Boxes[0].Text);
    // Carriage returns are removed from both sides, so the box may show the CRLF breaks as it
    // likes.
    EXPECT_EQ(shown.remove('\r'), ToQ(about).remove('\r'));
}

// A worker blocked in the command's first progress report until the test has cancelled: the
// command is then surely mid-way, whatever the machine's speed.
struct TBlockedCommand {
    std::atomic<bool> Entered{false};
    void Hold(TMainForm* Form)
    {
        // Replaces the window's progress handler; the first call blocks until the cancel flag no
        // longer reads false, and exchange makes every later call return at once.
        Form->OnWorkerProgress = [this, Form](int64_t, int64_t) {
            if (Entered.exchange(true))
                return;
            Form->CancelFlag().wait(false);
        };
    }
};

// Esc stops a running convert or restore; no box appears, no output or temporary file is left, the
// bar is reset, and the notice says it was cancelled without naming a file.
TEST_F(MainFormTest, EscCancelsARunningCommandAndLeavesNothing)
{
    const std::string bin = Folder + "s.bin", txt = Folder + "s.txt";
    WriteFile(bin, std::string(MaxConvertFileSize, '\x33'));
    // A text form of the same file, made by the window itself.
    Drop(bin);
    Press(Form->Btn_ToTextFile);
    const std::string text = ReadFile(txt);
    // Each byte becomes two digits, so a whole text of a file at the limit is over twice its size.
    ASSERT_GT(text.size(), 2u * MaxConvertFileSize);
    // With s.bin gone, the restore case would create it, so its absence afterwards shows the
    // cancel left nothing.
    std::remove(bin.c_str());

    struct TCase {
        const char* Name;
        TSpeedButton* Button;
        std::string Shown;
        std::vector<std::string> Left;
    };
    // Both cases must leave exactly c.bin and s.txt: no c.txt from the convert and no s.bin from
    // the restore.
    const TCase cases[] = {
        {"convert", Form->Btn_ToTextFile, Folder + "c.bin", {"c.bin", "s.txt"}},
        {"restore", Form->Btn_ToFile, txt, {"c.bin", "s.txt"}},
    };
    WriteFile(Folder + "c.bin", std::string(MaxConvertFileSize, '\x44'));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBlockedCommand blocked;
        blocked.Hold(Form);
        Drop(c.Shown);
        Boxes.clear();
        c.Button->Click();
        // Waits until the worker is held inside its first report, so the Esc below certainly
        // arrives mid-command.
        ASSERT_TRUE(RunUntil([&] { return blocked.Entered.load(); }));
        EXPECT_FALSE(Form->Btn_ToTextFile->Enabled());
        QTest::keyClick(Form->Widget(), Qt::Key_Escape);
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        // Lets anything the worker queued to the main thread run before the checks, so a late box
        // or notice would be seen.
        QCoreApplication::processEvents();
        EXPECT_TRUE(Boxes.empty()) << "no box for a cancel the user asked for";
        EXPECT_EQ(Listing(Folder), c.Left) << "no output, no temporary file";
        // The restore only reads the text; it must stay byte for byte as made.
        EXPECT_EQ(ReadFile(txt), text);
        EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());
        EXPECT_TRUE(Form->Btn_ToFile->Enabled());
        EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u) << "the bar is reset";
        EXPECT_TRUE(Form->Notice()->isVisible()) << "the cancel is said";
        EXPECT_EQ(Form->Notice()->Text(), "已取消");
        EXPECT_EQ(Form->Notice()->Path(), "");
    }
}

// Freeing the window while a command runs must cancel it, ask nothing, run nothing later for the
// freed window, and leave the folder as it was.
TEST_F(MainFormTest, ClosingDuringACommandCancelsIt)
{
    const std::string source = Folder + "s.bin", text = Folder + "t.txt";
    WriteFile(source, std::string(MaxConvertFileSize, '\x22'));
    WriteFile(text, TextForm("<r.bin||2>", {"4142"}));
    // The restore's output is there: going on would ask about it.
    WriteFile(Folder + "r.bin", "OLD");
    struct TCase {
        const char* Name;
        std::string Shown;
        bool Restore;
        // The restore case is not held, so it is freed before its header has been read.
        bool Held;  // held at its first progress report; else closed at once, its header unread
    };
    const TCase cases[] = {
        {"convert, while it writes", source, false, true},
        {"restore, before its header is read", text, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first case freed the window, so a new one is built, completed and shown for the next
        // case.
        if (!Form) {
            Form = new TMainForm(nullptr);
            Form->AfterConstruction();
            Form->Show();
        }
        Drop(c.Shown);
        TBlockedCommand blocked;
        if (c.Held)
            blocked.Hold(Form);
        (c.Restore ? Form->Btn_ToFile : Form->Btn_ToTextFile)->Click();
        ASSERT_TRUE(Form->CommandRunning());
        if (c.Held) {
            ASSERT_TRUE(RunUntil([&] { return blocked.Entered.load(); }));
        }
        // Freeing the window cancels the command and waits until it has cleaned up.
        TComponent::Free(Form);
        Form = nullptr;
        // Nothing may be left queued for the main thread, since it would run against a freed
        // window.
        EXPECT_EQ(PendingMainThreadCalls(), 0u);
        EXPECT_TRUE(Boxes.empty()) << "no question once the window is closing";
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"r.bin", "s.bin", "t.txt"}));
        EXPECT_EQ(ReadFile(Folder + "r.bin"), "OLD");
    }
}

// An output that is there already is replaced only when the user says so.
TEST_F(MainFormTest, ReplacingAnOutputAsksFirst)
{
    const std::string bin = Folder + "r.bin", txt = Folder + "r.txt";
    WriteFile(bin, "NEW");
    Drop(bin);
    // Makes r.txt from r.bin once; each round rewrites both from the saved content.
    Press(Form->Btn_ToTextFile);
    const std::string text = ReadFile(txt);

    struct TCase {
        const char* Name;
        bool Restore;
        bool WriteProtected;
        QMessageBox::StandardButton Answer;
        bool Replaced;
    };
    const TCase cases[] = {
        {"convert, No", false, false, QMessageBox::No, false},
        {"convert, Yes", false, false, QMessageBox::Yes, true},
        {"restore, No", true, false, QMessageBox::No, false},
        {"restore, Yes", true, false, QMessageBox::Yes, true},
        {"restore over a write-protected file, No", true, true, QMessageBox::No, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string output = c.Restore ? bin : txt;
        const std::string old = "OLD CONTENT";
        // Each round first rewrites source and text, then puts OLD CONTENT in place of the output,
        // so the question is always about a file that really exists.
        WriteFile(bin, "NEW");
        WriteFile(txt, text);
        std::remove(output.c_str());
        WriteFile(output, old);
        // The output is made readable only by its owner; the question must then also say it is
        // write-protected.
        if (c.WriteProtected)
            QFile::setPermissions(ToQ(output), QFileDevice::ReadOwner);
        Drop(c.Restore ? txt : bin);
        Boxes.clear();
        Answers = {c.Answer};
        // One question is expected, naming the output; the queued answer decides whether the new
        // content or OLD CONTENT remains.
        Press(c.Restore ? Form->Btn_ToFile : Form->Btn_ToTextFile);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].Text.find(output), std::string::npos) << "names the file: " << Boxes[0].Text;
        EXPECT_EQ(Boxes[0].Text.find("写保护") != std::string::npos, c.WriteProtected) << Boxes[0].Text;
        if (c.Replaced)
            EXPECT_EQ(ReadFile(output), c.Restore ? "NEW" : text);
        else
            EXPECT_EQ(ReadFile(output), old);
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"r.bin", "r.txt"}));
        // Write permission is given back so the next round and the cleanup can rewrite the file.
        QFile::setPermissions(ToQ(output), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// A restore reads and checks the whole text before it asks about an existing output: a damaged
// text is refused with no question, the output as it was and nothing left beside it; a whole one
// asks once, and its Yes puts in place the file already restored.
TEST_F(MainFormTest, RestoreAsksAboutReplacingOnlyOnceTheTextIsKnownGood)
{
    const std::string bin = Folder + "a.bin", txt = Folder + "a.txt";
    struct TCase {
        const char* Name;
        std::string Text;
        bool Asks;
        std::string After;
    };
    // "cut" records 3 bytes but holds 2, "a bad pair" has ZZ, "a wrong checksum" records a zero
    // CRC, and only "whole" holds all three bytes with a good checksum.
    const TCase cases[] = {
        {"cut", TextForm("<a.bin||3>", {"4142"}), false, "OLD"},
        {"a bad pair", TextForm("<a.bin||3>", {"41ZZ43"}), false, "OLD"},
        {"a wrong checksum", TextForm("<a.bin||3|CRC32:00000000>", {"414243"}), false, "OLD"},
        {"whole", TextForm("<a.bin||3>", {"4142", "43"}), true, "ABC"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(bin, "OLD");
        WriteFile(txt, c.Text);
        Drop(txt);
        Boxes.clear();
        Answers = {QMessageBox::Yes};
        Press(Form->Btn_ToFile);
        ASSERT_EQ(Boxes.size(), 1u);
        // A refused text gets an error box starting with its path; only a whole text reaches the
        // question about the existing output.
        EXPECT_EQ(Boxes[0].Text.find("已存在") != std::string::npos, c.Asks) << Boxes[0].Text;
        if (!c.Asks) {
            EXPECT_EQ(Boxes[0].Text.rfind(txt + ": ", 0), 0u) << "the text is refused: " << Boxes[0].Text;
        }
        EXPECT_EQ(ReadFile(bin), c.After);
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"a.bin", "a.txt"}));
        // The notice appears only after a replace has been done.
        EXPECT_EQ(Form->Notice()->isVisible(), c.Asks);
    }
}

// A conversion that succeeds shows a notice beside the bar, naming the output and its folder; its
// folder button opens that folder and hides the notice, and choosing a new file hides it too.
TEST_F(MainFormTest, ASucceededCommandLeavesANoticeWithTheOutputsName)
{
    const std::string bin = Folder + "report.final.pdf";
    WriteFile(bin, "%PDF");
    Drop(bin);
    Press(Form->Btn_ToTextFile);
    TCommandNotice* notice = Form->Notice();
    ASSERT_TRUE(notice->isVisible());
    // The source report.final.pdf gives the output report.txt, and the folder is shown without its
    // trailing slash.
    EXPECT_EQ(notice->Text(), "已保存: report.txt, 在 " + Folder.substr(0, Folder.size() - 1));
    EXPECT_EQ(notice->Path(), Folder + "report.txt");
    const QRect bar = Form->ProgressBar->Widget()->geometry();
    EXPECT_TRUE(notice->geometry().intersects(bar)) << "shown by the bar";
    EXPECT_FALSE(QApplication::activeModalWidget()) << "not modal";

    // Records the URLs the window asks the desktop to open, so no file manager starts during the
    // test.
    TUrlRecorder opened;
    notice->FolderButton()->click();
    EXPECT_EQ(opened.Urls, QList<QUrl>{QUrl::fromLocalFile(QDir(ToQ(Folder)).absolutePath())});
    EXPECT_FALSE(notice->isVisible());

    // A new file hides it.
    Answers = {QMessageBox::Yes};
    Press(Form->Btn_ToTextFile);
    EXPECT_TRUE(notice->isVisible());
    Drop(bin);
    EXPECT_FALSE(notice->isVisible());
}

// ---- restoring: what the text holds decides, never a guess

// Answers the restore's save dialog with Chosen ("" cancels) and records how it was offered.
struct TSaveDialogSeen {
    // Number of times the dialog was offered, and the folder and name it was given the last time.
    int Offers = 0;
    std::string Folder;
    std::string Name;
    // True when the hook ran on a fiber's stack, checked by TFiber::Current().
    bool InFiber = false;
};

// Installs a hook that records each offer in Seen and answers with Chosen. Seen is captured by
// reference and must outlive every restore that may call the hook; Chosen is copied.
void AnswerSaveDialog(TSaveDialogSeen& Seen, const std::string& Chosen)
{
    TMainForm::SaveDialogHook = [&Seen, Chosen](const std::string& Folder, const std::string& Name) {
        ++Seen.Offers;
        Seen.Folder = Folder;
        Seen.Name = Name;
        Seen.InFiber = TFiber::Current() != nullptr;
        return Chosen;
    };
}

// A header names the output; a text that cannot be restored is refused, naming it, with nothing
// written and no dialog offered.
TEST_F(MainFormTest, RestoreTakesTheHeaderAfterBlankLinesAndRefusesWhatItCannotRestore)
{
    const std::string digits = TextToBinDigits("<a.bin||3>");
    const std::string body = "4142\r\n43\r\n\r\n";
    struct TCase {
        const char* What;
        std::string Text;
        bool OutputIsAFolder;
        const char* Written;  // "a.bin" holds ABC afterwards, or null for an error box
        TCommandMessage Error;  // in the box, after the text file's name
    };
    const TCase cases[] = {
        {"a header", digits + "\r\n" + body, false, "a.bin", {}},
        {"a blank line before the header", "\r\n" + digits + "\r\n" + body, false, "a.bin", {}},
        {"blank lines with LF ends before the header", "\n\n" + digits + "\n" + body, false, "a.bin", {}},
        {"an empty text", "", false, nullptr, {TMessageId::EmptyText, {}}},
        {"a header digit dropped", digits.substr(0, 30) + digits.substr(31) + "\r\n" + body, false, nullptr,
         {TMessageId::DamagedHeader, {}}},
        {"a header digit inserted", digits.substr(0, 30) + "1" + digits.substr(30) + "\r\n" + body, false, nullptr,
         {TMessageId::DamagedHeader, {}}},
        {"a header wrapped by a mail program", "> " + digits.substr(0, 40) + " \r\n> " + digits.substr(40) + "\r\n> " + body,
         false, "a.bin", {}},
        {"a stray space inside the header", digits.substr(0, 40) + " " + digits.substr(40) + "\r\n" + body, false,
         nullptr, {TMessageId::DamagedHeader, {}}},
        {"only the header line", digits + "\r\n\r\n", false, nullptr, {TMessageId::FewerBytes, {"0", "3"}}},
        {"an output that is a folder", digits + "\r\n" + body, true, nullptr, {TMessageId::OutputIsFolder, {}}},
    };
    TSaveDialogSeen dialog;
    AnswerSaveDialog(dialog, Folder + "chosen.bin");
    const std::string t = Folder + "t.txt", out = Folder + "a.bin";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Whatever the last case left at a.bin, a folder or a file, is removed along with any
        // chosen.bin.
        QDir(ToQ(out)).removeRecursively();
        std::remove(out.c_str());
        std::remove((Folder + "chosen.bin").c_str());
        dialog.Offers = 0;
        if (c.OutputIsAFolder) {
            // a.bin is made a folder holding one file, which the refused restore must leave alone.
            QDir().mkpath(ToQ(out));
            WriteFile(out + "/kept", "kept");
        }
        WriteFile(t, c.Text);
        Drop(t);
        Form->ProgressBar->SetPartsComplete(1);
        Boxes.clear();
        Press(Form->Btn_ToFile);
        // Every text here has a header or is refused, so the save dialog is never offered.
        EXPECT_EQ(dialog.Offers, 0) << "a text that is not headerless is never given a name by the user";
        EXPECT_EQ(ReadFile(t), c.Text);
        EXPECT_TRUE(Form->Btn_ToFile->Enabled());
        EXPECT_TRUE(Form->Btn_ToTextFile->Enabled());
        if (c.Written) {
            EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0].Text);
            EXPECT_EQ(ReadFile(out), "ABC");
            EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"a.bin", "t.txt"}));
            continue;
        }
        EXPECT_EQ(Boxes.size(), 1u) << "one error, no question";
        if (Boxes.size() != 1)
            continue;
        // An output that is a folder is named in the message; every other error names the text
        // file.
        const std::string about = c.OutputIsAFolder ? out : t;
        EXPECT_EQ(Boxes[0].Text.rfind(about + ": ", 0), 0u) << "names the file: " << Boxes[0].Text;
        EXPECT_NE(Boxes[0].Text.find(WindowText(c.Error)), std::string::npos) << Boxes[0].Text;
        // The advice to give the output a name must not appear when a text has a header.
        EXPECT_EQ(Boxes[0].Text.find(WindowText({TMessageId::NoHeaderName, {}})), std::string::npos)
            << "no advice the window cannot follow";
        EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
        if (c.OutputIsAFolder) {
            EXPECT_EQ(Listing(out), std::vector<std::string>{"kept"}) << "nothing written inside the folder";
            EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"a.bin", "t.txt"}));
        } else {
            EXPECT_EQ(Listing(Folder), std::vector<std::string>{"t.txt"});
        }
    }
}

// A text without a header names no file: the user names one, beside the text to start with, and
// that name gets every check an output gets.
TEST_F(MainFormTest, HeaderlessTextIsRestoredUnderTheNameTheUserGives)
{
    QDir().mkpath(ToQ(Folder + "in"));
    // sub is a folder the user may pick as the output, which must be refused without a question.
    QDir().mkpath(ToQ(Folder + "sub"));
    const std::string t = Folder + "in/data.txt", chosen = Folder + "out.bin";
    const std::string text = "4142\r\n43\r\n\r\n";
    WriteFile(t, text);
    Drop(t);
    struct TCase {
        const char* What;
        std::string Chosen;  // "" cancels the dialog
        std::string Before;  // what is at the chosen path first ("" for nothing)
        std::deque<QMessageBox::StandardButton> Answers;
        std::vector<std::string> Boxes;  // the start of each box's text
        std::string After;               // at the chosen path afterwards
    };
    // An empty Chosen cancels the dialog; Before puts OLD at the chosen path first; Boxes lists
    // how each box's text starts, and After is what the chosen path holds at the end.
    const TCase cases[] = {
        {"cancelled", "", "", {}, {}, ""},
        {"a new file", chosen, "", {}, {}, "ABC"},
        {"an existing file, kept", chosen, "OLD", {QMessageBox::No}, {chosen + " "}, "OLD"},
        {"an existing file, replaced", chosen, "OLD", {QMessageBox::Yes}, {chosen + " "}, "ABC"},
        {"a folder, refused without a question", Folder + "sub", "", {}, {Folder + "sub: "}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::remove(chosen.c_str());
        if (!c.Before.empty())
            WriteFile(chosen, c.Before);
        TSaveDialogSeen dialog;
        AnswerSaveDialog(dialog, c.Chosen);
        Boxes.clear();
        Answers = c.Answers;
        Press(Form->Btn_ToFile);
        // Exactly one offer per press, starting in the text's folder with the text's name minus
        // its extension.
        EXPECT_EQ(dialog.Offers, 1);
        EXPECT_EQ(dialog.Folder, Folder + "in/") << "starts in the text's folder";
        EXPECT_EQ(dialog.Name, "data");
        // Records where the dialog ran: it must be called off any fiber.
        EXPECT_FALSE(dialog.InFiber) << "a dialog's loop never runs on a fiber's stack";
        ASSERT_EQ(Boxes.size(), c.Boxes.size());
        for (size_t i = 0; i < Boxes.size(); ++i)
            EXPECT_EQ(Boxes[i].Text.rfind(c.Boxes[i], 0), 0u) << Boxes[i].Text;
        if (c.After.empty())
            EXPECT_FALSE(QFileInfo(ToQ(chosen)).isFile());
        else
            EXPECT_EQ(ReadFile(chosen), c.After);
        // Nothing may be written inside sub, even when it was chosen.
        EXPECT_TRUE(Listing(Folder + "sub").empty());
        EXPECT_EQ(Listing(Folder + "in"), std::vector<std::string>{"data.txt"});
        EXPECT_EQ(ReadFile(t), text);
        EXPECT_TRUE(Form->Btn_ToFile->Enabled());
    }
}

// The bytes k & 0xFF for k = 0 .. Size-1, 32 to a line, after a header recording HeaderSize.
std::string PatternText(const std::string& Name, uint64_t Size, uint64_t HeaderSize)
{
    std::string cycle;  // eight lines of 32 bytes: 256 bytes, then the pattern repeats
    for (int line = 0; line < 8; ++line) {
        for (int b = 0; b < 32; ++b) {
            char pair[3];
            // line * 32 + b runs from 0 to 255, so two hex digits plus the terminating zero fit
            // the three chars.
            std::snprintf(pair, sizeof pair, "%02X", line * 32 + b);
            cycle += pair;
        }
        cycle += "\r\n";
    }
    // The header records HeaderSize, not Size, so a header can claim a size the data does not
    // hold.
    std::string text = TextToBinDigits("<" + Name + "||" + std::to_string(HeaderSize) + ">") + "\r\n";
    text.reserve(text.size() + Size / 32 * 66 + 70);
    // For Size 300: one full cycle covers bytes 0 to 255, leaving rest 44; one whole 66-character
    // line follows, then 12 bytes as 24 digits from the cycle's second line, values 32 to 43,
    // which match k & 0xFF for k from 288 to 299.
    for (uint64_t full = Size / 256; full > 0; --full)
        text += cycle;
    const uint64_t rest = Size % 256;
    text += cycle.substr(0, rest / 32 * 66);
    if (rest % 32)
        text += cycle.substr(rest / 32 * 66, rest % 32 * 2) + "\r\n";
    // The text ends with an empty line after the last data line.
    return text + "\r\n";
}

// Same bytes as PatternText writes in digits, for comparing a restored file.
std::string PatternBytes(uint64_t Size)
{
    std::string bytes(Size, '\0');
    for (uint64_t k = 0; k < Size; ++k)
        bytes[k] = static_cast<char>(k & 0xFF);
    return bytes;
}

// A large text is read and written block by block: the same checks, the same questions, Esc, and
// the converter keeps what it held: its commands only feed its events.
TEST_F(MainFormTest, LargeTextIsRestoredAsItIsRead)
{
    // What the converter holds, which a restore must leave alone.
    const std::string small = Folder + "a.bin";
    // The converter is loaded with a.bin at two bytes a line; the restore below must leave its
    // line count and header as they are.
    WriteFile(small, "ABC");
    Form->Hexquill()->SetLineLength(2);
    Form->Hexquill()->LoadFromFile(small, false);
    const size_t lines = Form->Hexquill()->LineCount();
    ASSERT_GT(lines, 0u);
    std::remove(small.c_str());

    // More than the window converts in memory (twice as many digits as its largest file), and so
    // several of the reader's buffers: nothing here grows with the size past that.
    constexpr uint64_t LargeText = 2 * MaxConvertFileSize + 1000;
    // size is the whole 66-character lines fitting in LargeText, 32 bytes each, plus a 20-byte
    // tail of 42 characters; the ASSERT below confirms that the header and tail carry the file
    // past LargeText.
    const uint64_t size = (LargeText / 66) * 32 + 20;
    const std::string big = Folder + "big.txt", out = Folder + "big.bin";
    WriteFile(big, PatternText("big.bin", size, size));
    ASSERT_GT(QFileInfo(ToQ(big)).size(), static_cast<qint64>(LargeText));
    Drop(big);

    {
        SCOPED_TRACE("Esc");
        TBlockedCommand blocked;
        blocked.Hold(Form);
        Form->Btn_ToFile->Click();
        ASSERT_TRUE(RunUntil([&] { return blocked.Entered.load(); }));
        QTest::keyClick(Form->Widget(), Qt::Key_Escape);
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        // The hook is removed so the restores that follow run to the end.
        Form->OnWorkerProgress = nullptr;
        EXPECT_TRUE(Boxes.empty());
        // The cancelled restore leaves only the text; big.bin is not even started.
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"big.txt"}));
        EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    }
    {
        SCOPED_TRACE("restored");
        Press(Form->Btn_ToFile);
        EXPECT_TRUE(Boxes.empty());
        EXPECT_TRUE(ReadFile(out) == PatternBytes(size)) << "the bytes come back";
        EXPECT_GT(Form->ProgressBar->TotalParts(), 0u);
        EXPECT_EQ(Form->ProgressBar->PartsComplete(), Form->ProgressBar->TotalParts()) << "the bar followed it";
        EXPECT_EQ(Form->Notice()->Path(), out);
        // The restore ran without the converter: its line count and its header's file name are
        // still those of a.bin.
        EXPECT_EQ(Form->Hexquill()->LineCount(), lines) << "the converter was not used";
        EXPECT_EQ(Form->Hexquill()->Header().FileName, "a.bin");
    }
    {
        SCOPED_TRACE("replacing asks first");
        WriteFile(out, "OLD");
        Answers = {QMessageBox::No};
        Press(Form->Btn_ToFile);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].Text.find(out), std::string::npos) << Boxes[0].Text;
        EXPECT_EQ(ReadFile(out), "OLD");
    }
    {
        SCOPED_TRACE("a header recording one byte more, over an existing output: no question");
        Boxes.clear();
        WriteFile(out, "OLD");
        Answers = {QMessageBox::Yes};
        // Only the header changes, and it keeps its length.
        const std::string header = PatternText("big.bin", 0, size + 1);
        ASSERT_EQ(header.find("\r\n"), PatternText("big.bin", 0, size).find("\r\n"));
        // Opened for both reading and writing, so writing the header overwrites bytes without
        // cutting the file.
        std::fstream f(big, std::ios::binary | std::ios::in | std::ios::out);
        f.write(header.data(), static_cast<std::streamsize>(header.find("\r\n")));
        f.close();
        // The data holds size bytes but the header claims size + 1, so the text is refused before
        // any question; the queued Yes is never used and OLD stays.
        Press(Form->Btn_ToFile);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].Text.find(big + ": " + WindowText({TMessageId::FewerBytes,
                                                               {FormatByteCount(size), FormatByteCount(size + 1)}})),
                  std::string::npos)
            << Boxes[0].Text;
        EXPECT_EQ(ReadFile(out), "OLD");
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"big.bin", "big.txt"}));
    }
}

// Bytes the main thread has read so far (the kernel's count for that thread alone).
uint64_t MainThreadBytesRead()
{
    std::ifstream io("/proc/self/task/" + std::to_string(::getpid()) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no read count for the main thread";
    return 0;
}

// However long the text's first line, the main thread reads no more than a bounded start of it:
// the window never waits on a large text. About a second: texts of several MiB, restored whole.
TEST_F(MainFormTest, TheMainThreadReadsNoMoreThanTheStartOfTheText)
{
    // The task file is named by the process id, which is the main thread's id only when the window
    // runs on the first thread.
    ASSERT_EQ(::gettid(), ::getpid()) << "the window runs on the process's first thread";
    // Four MiB of "4" digits pair into 2 MiB of bytes 0x44, which the first two cases expect back.
    const std::string pairs(4 << 20, '4');  // "4444...": bytes 0x44
    const std::string headered = PatternText("h.bin", 3 << 20, 3 << 20);
    // The char conversion keeps only the low eight bits, as in PatternBytes.
    std::string pattern(3 << 20, '\0');
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i);
    struct TCase {
        const char* What;
        std::string Text;
        const char* Output;  // where it is restored
        std::string Bytes;
    };
    const TCase cases[] = {
        {"one line of 4 MiB, no header", pairs + "\r\n\r\n", "out.bin", std::string(2 << 20, 'D')},
        // A no-break space is layout, not a pair.
        {"a first line that is not ASCII", "\xC2\xA0" + pairs + "\r\n\r\n", "out.bin", std::string(2 << 20, 'D')},
        {"a header and 6 MiB of pairs", headered, "h.bin", pattern},
    };
    TSaveDialogSeen dialog;
    AnswerSaveDialog(dialog, Folder + "out.bin");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string t = Folder + "t.txt";
        WriteFile(t, c.Text);
        Drop(t);
        std::remove((Folder + "out.bin").c_str());
        std::remove((Folder + "h.bin").c_str());
        Boxes.clear();
        const uint64_t before = MainThreadBytesRead();
        Press(Form->Btn_ToFile);
        const uint64_t read = MainThreadBytesRead() - before;
        // Anything read between the press and its end on the main thread counts, which must stay
        // under 256 KiB whatever the text's size.
        EXPECT_LT(read, 256u * 1024) << "bytes read on the main thread";
        // The streamed Boxes[0] is evaluated only when the expectation fails, that is, when a box
        // is there.
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        EXPECT_TRUE(ReadFile(Folder + c.Output) == c.Bytes) << "the bytes restored";
    }
}

// A TMainUnit registers the drag-copy cursor while it lives; once it is gone the slot answers the
// arrow again, and an unknown resource loads as null.
TEST(MainUnitTest, RegistersTheDragCursorAndDestroysItAtTheEnd)
{
    const HCURSOR arrow = Screen->Cursors(crArrow);
    {
        TMainUnit unit;
        EXPECT_NE(Screen->Cursors(crCatDragCopy), nullptr);
        EXPECT_NE(Screen->Cursors(crCatDragCopy), arrow);
    }
    EXPECT_EQ(Screen->Cursors(crCatDragCopy), arrow) << "an empty slot answers the arrow";
    EXPECT_EQ(LoadCursorResource("NO_SUCH_CURSOR"), nullptr);

    // 32 x 32, drawn from the hot spot at the top-left corner, with a see-through rest.
    const TMonoCursorArt art = DragCopyCursorArt();
    ASSERT_EQ(art.AndMask.size(), 128u);
    ASSERT_EQ(art.XorMask.size(), 128u);
    // A cleared AND bit draws the pixel; all eight bits set in the last byte leave the
    // bottom-right pixels showing what is beneath.
    EXPECT_EQ(art.AndMask[0] & 0x80, 0) << "the hot spot pixel is drawn";
    EXPECT_EQ(art.AndMask[127], 0xFF) << "the bottom-right corner is see-through";
}

}  // namespace
