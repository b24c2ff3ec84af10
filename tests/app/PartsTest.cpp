// A file's text in numbered parts: one part dropped or opened restores the whole set from the
// parts beside it, a set short of a part is refused naming the part, a paste of all the parts
// restores as a whole text does, and parts of several files are each reported.

#include <QClipboard>
#include <random>

#include "MainFormFixture.h"
#include "app/CommandMessageTexts.h"
#include "app/CommandNotice.h"

using namespace app_test;

namespace {

std::string RandomBytes(size_t Count, unsigned Seed)
{
    std::string bytes(Count, '\0');
    std::mt19937 random(Seed);
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

class PartsTest : public MainFormTest {
protected:
    // Source's text in parts of at most 2000 characters, written beside it by the convert command;
    // Source itself is removed. Answers the parts' paths in order.
    std::vector<std::string> WriteParts(const std::string& Source, const std::string& Bytes, bool Checksum = false)
    {
        WriteFile(Source, Bytes);
        TConvertRequest request;
        request.Source = Source;
        request.PartSize = 2000;
        request.Checksum = Checksum;
        const std::vector<std::string> parts = ConvertToText(request).OutputPaths;
        std::remove(Source.c_str());
        return parts;
    }

    void Run(const std::function<void()>& Action)
    {
        Action();
        ASSERT_TRUE(RunUntil([this] { return !Form->CommandRunning(); }));
        QCoreApplication::processEvents();
    }

    // The parts' texts one after the other, as a mail or a chat would carry them.
    static std::string InProse(const std::vector<std::string>& Parts)
    {
        std::string all = "Hi Bob,\n\nthe photo, in pieces:\n\n";
        for (const std::string& p : Parts)
            all += ReadFile(p) + "\n(next)\n\n";
        return all + "-- \nAlice\n";
    }

    const std::string Bytes = RandomBytes(10000, 41);
};

// Whichever part comes in, by a drop, the Open button or a drag-out onto a folder, the whole set
// beside it is joined; an existing output is asked about first.
TEST_F(PartsTest, OnePartRestoresTheWholeSetBesideIt)
{
    const std::vector<std::string> parts = WriteParts(Folder + "photo.bin", Bytes);
    ASSERT_EQ(parts.size(), 15u);
    const std::string out = Folder + "out/";
    QDir().mkpath(ToQ(out));
    struct TCase {
        const char* What;
        size_t Part;        // the one shown
        bool Opened;        // through the Open button, else dropped
        bool DraggedOut;    // onto out/
        bool OutputExists;  // the answer is Yes
    };
    const TCase cases[] = {
        {"the first part dropped", 0, false, false, false},
        {"a middle part opened", 6, true, false, false},
        {"the last part dragged out onto a folder", 13, false, true, false},
        {"over an existing file", 3, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string output = (c.DraggedOut ? out : Folder) + "photo.bin";
        std::remove((Folder + "photo.bin").c_str());
        std::remove((out + "photo.bin").c_str());
        if (c.OutputExists)
            WriteFile(output, "OLD");
        Boxes.clear();
        Answers = {QMessageBox::Yes};
        if (c.Opened) {
            TOpenDialog::ExecuteHook = [&](TOpenDialog& d) {
                d.SetFileName(parts[c.Part]);
                return true;
            };
            Press(Form->tsGroupBox->Buttons()->GetItem(1)->Button());
        } else {
            Drop(parts[c.Part]);
        }
        if (c.DraggedOut)
            Run([&] { Form->tsFileDragDropDropPath(out); });
        else
            Press(Form->Btn_ToFile);
        ASSERT_EQ(Boxes.size(), c.OutputExists ? 1u : 0u) << (Boxes.empty() ? "" : Boxes[0].Text);
        if (c.OutputExists) {
            EXPECT_NE(Boxes[0].Text.find(output), std::string::npos) << "asked about it: " << Boxes[0].Text;
        }
        EXPECT_TRUE(ReadFile(output) == Bytes);
        EXPECT_EQ(Form->Notice()->Path(), output);
        EXPECT_EQ(Listing(Folder).size(), parts.size() + (c.DraggedOut ? 1 : 2)) << "the parts, out/, photo.bin";
        EXPECT_EQ(Listing(out).size(), c.DraggedOut ? 1u : 0u) << "nothing else written";
    }
}

// A part dropped is joined with its set beside it, found by what the texts hold: copies a browser
// renamed on download, not an older set of the same file under the plain names.
TEST_F(PartsTest, ADroppedPartFindsItsRenamedSetBesideAnOlderOne)
{
    const std::vector<std::string> olderParts = WriteParts(Folder + "photo.bin", RandomBytes(10000, 42), true);
    QDir().mkpath(ToQ(Folder + "new/"));
    const std::vector<std::string> newerParts = WriteParts(Folder + "new/photo.bin", Bytes, true);
    ASSERT_EQ(newerParts.size(), olderParts.size());
    std::vector<std::string> renamed;
    for (const std::string& p : newerParts) {
        std::string name = Folder + p.substr(p.rfind('/') + 1);
        name.insert(name.size() - 4, " (1)");
        ASSERT_EQ(std::rename(p.c_str(), name.c_str()), 0) << name;
        renamed.push_back(name);
    }
    Drop(renamed[6]);
    Press(Form->Btn_ToFile);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_TRUE(ReadFile(Folder + "photo.bin") == Bytes) << "the newer version";
    EXPECT_EQ(Form->Notice()->Path(), Folder + "photo.bin");
}

// A missing part stops the restore before anything is written, with the part's number in the
// message and an existing output as it was; no question is asked.
TEST_F(PartsTest, AMissingPartIsNamedAndNothingIsWritten)
{
    const std::vector<std::string> parts = WriteParts(Folder + "photo.bin", Bytes);
    for (size_t k : {4u, 8u})
        std::remove(parts[k].c_str());
    WriteFile(Folder + "photo.bin", "OLD");
    const std::vector<std::string> before = Listing(Folder);
    Drop(parts[0]);
    Answers = {QMessageBox::Yes};
    Press(Form->Btn_ToFile);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Title, "Hexquill");
    EXPECT_EQ(Boxes[0].Text.rfind(parts[0] + ": ", 0), 0u) << "names the text: " << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find(WindowText({TMessageId::PartsMissing, {"photo.bin", "2", "15", "5, 9"}})),
              std::string::npos)
        << Boxes[0].Text;
    EXPECT_EQ(ReadFile(Folder + "photo.bin"), "OLD");
    EXPECT_EQ(Listing(Folder), before) << "nothing left beside the parts";
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);
    EXPECT_TRUE(Form->Btn_ToFile->Enabled());
}

// All the parts pasted at once, in any order and with prose between them, restore where the user
// says; a paste short of a part is refused, naming the clipboard and the part, before any question.
TEST_F(PartsTest, APasteOfThePartsRestoresTheFile)
{
    std::vector<std::string> parts = WriteParts(Folder + "photo.bin", Bytes);
    std::reverse(parts.begin(), parts.end());
    int asked = 0;
    TMainForm::SaveDialogHook = [&](const std::string&, const std::string& Name) {
        ++asked;
        return Folder + "mine-" + Name;
    };
    QGuiApplication::clipboard()->setText(ToQ(InProse(parts)));
    Run([this] { Form->PasteToRestore(); });
    EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0].Text);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ReadFile(Folder + "mine-photo.bin") == Bytes);
    EXPECT_EQ(Form->Notice()->Path(), Folder + "mine-photo.bin");

    std::remove((Folder + "mine-photo.bin").c_str());
    parts.erase(parts.begin() + 2);
    QGuiApplication::clipboard()->setText(ToQ(InProse(parts)));
    asked = 0;
    Run([this] { Form->PasteToRestore(); });
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text.rfind("剪贴板: ", 0), 0u) << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find(WindowText({TMessageId::PartsMissing, {"photo.bin", "1", "15", "13"}})),
              std::string::npos)
        << Boxes[0].Text;
    EXPECT_EQ(asked, 0) << "a paste that cannot be restored asks nothing";
    EXPECT_FALSE(Exists(Folder + "mine-photo.bin"));
}

// Parts of two files in one text: each file is restored or refused on its own, the saved ones
// in the notice and the refused ones, with what is wrong, in one box.
TEST_F(PartsTest, PartsOfSeveralFilesAreEachReported)
{
    const std::string other = RandomBytes(3000, 42);
    const std::vector<std::string> photo = WriteParts(Folder + "photo.bin", Bytes);
    std::vector<std::string> notes = WriteParts(Folder + "notes.bin", other);
    std::vector<std::string> both = photo;
    both.insert(both.end(), notes.begin(), notes.end());
    const std::string text = Folder + "both.txt";

    WriteFile(text, InProse(both));
    Drop(text);
    // The second file's output exists: the question names it, and its answer is for it alone.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        std::remove((Folder + "photo.bin").c_str());
        WriteFile(Folder + "notes.bin", "OLD");
        Boxes.clear();
        Answers = {answer};
        Press(Form->Btn_ToFile);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].Text.find(Folder + "notes.bin"), std::string::npos) << Boxes[0].Text;
        EXPECT_TRUE(ReadFile(Folder + "photo.bin") == Bytes);
        EXPECT_TRUE(ReadFile(Folder + "notes.bin") == (answer == QMessageBox::Yes ? other : "OLD"));
        EXPECT_NE(Form->Notice()->Text().find("photo.bin"), std::string::npos) << Form->Notice()->Text();
        EXPECT_EQ(Form->Notice()->Text().find("notes.bin") != std::string::npos, answer == QMessageBox::Yes)
            << Form->Notice()->Text();
    }

    Boxes.clear();
    for (const char* name : {"photo.bin", "notes.bin"})
        std::remove((Folder + name).c_str());
    both.erase(both.begin() + 3);
    WriteFile(text, InProse(both));
    Press(Form->Btn_ToFile);
    EXPECT_FALSE(Exists(Folder + "photo.bin"));
    EXPECT_TRUE(ReadFile(Folder + "notes.bin") == other);
    EXPECT_EQ(Form->Notice()->Path(), Folder + "notes.bin");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find(text + ": " + WindowText({TMessageId::PartsMissing, {"photo.bin", "1", "15", "4"}})),
              std::string::npos)
        << Boxes[0].Text;

    // Both refused: one box says what is wrong with each, and nothing is written.
    Boxes.clear();
    std::remove((Folder + "notes.bin").c_str());
    std::vector<std::string> neither = both;
    neither.pop_back();
    WriteFile(text, InProse(neither));
    Press(Form->Btn_ToFile);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find("\"photo.bin\""), std::string::npos) << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find("\"notes.bin\""), std::string::npos) << Boxes[0].Text;
    EXPECT_EQ(Listing(Folder).size(), 1 + photo.size() + notes.size()) << "both.txt and the parts alone";
    EXPECT_EQ(Form->ProgressBar->PartsComplete(), 0u);

    // Pasted: each goes into the folder the user chose, under its own name.
    Boxes.clear();
    QDir().mkpath(ToQ(Folder + "pasted"));
    TMainForm::SaveDialogHook = [&](const std::string&, const std::string& Name) { return Folder + "pasted/" + Name; };
    QGuiApplication::clipboard()->setText(ToQ(InProse(both)));
    Run([this] { Form->PasteToRestore(); });
    EXPECT_TRUE(ReadFile(Folder + "pasted/notes.bin") == other);
    EXPECT_EQ(Listing(Folder + "pasted"), std::vector<std::string>{"notes.bin"});
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text.rfind("剪贴板: ", 0), 0u) << Boxes[0].Text;
}

} // namespace
