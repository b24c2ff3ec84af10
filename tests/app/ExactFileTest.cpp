// The window works on the very file the user gave: a name with spaces at either end is neither
// trimmed on a drop, a paste or the command line, nor mistaken for its namesake beside it.

#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>

#include "CheckedHeader.h"
#include "MainFormFixture.h"
#include "app/CommandNotice.h"

using namespace app_test;

namespace {

class ExactFile : public MainFormTest {
protected:
    // Gives File to the window the way Road does.
    void Give(const std::string& Road, const std::string& File)
    {
        if (Road == "start") {
            Form->ShowStartFile(File);
        } else if (Road == "drop") {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(ToQ(File))});
            // As a desktop drags: the drop goes where the drag entered.
            QDragEnterEvent enter(QPoint(100, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Form->Widget(), &enter);
            QDropEvent drop(QPointF(100, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Form->Widget(), &drop);
        } else {
            auto* mime = new QMimeData;
            mime->setUrls({QUrl::fromLocalFile(ToQ(File))});
            QGuiApplication::clipboard()->setMimeData(mime);
            Form->PasteToRestore();
        }
        QCoreApplication::processEvents();
    }
};

TEST_F(ExactFile, TheNamedFileIsConvertedNotItsNamesake)
{
    WriteFile(Folder + "sp.bin", "WRONG");
    for (const char* road : {"drop", "paste", "start"}) {
        for (const std::string name : {"sp.bin ", " sp.bin", "sp.bin  "}) {
            SCOPED_TRACE(std::string(road) + " '" + name + "'");
            const std::string file = Folder + name;
            WriteFile(file, "RIGHT");
            Give(road, file);
            EXPECT_EQ(Form->tsFileDragDrop->Filename(), file);
            Boxes.clear();
            Press(Form->Btn_ToTextFile);
            EXPECT_TRUE(Boxes.empty()) << Boxes.front().Text;
            const std::string output = Folder + (name[0] == ' ' ? " sp.txt" : "sp.txt");
            EXPECT_EQ(ReadFile(output).rfind(CheckedHeader(name + "||5", "RIGHT") + "\r\n", 0), 0u)
                << "the header records the name and size of the file given";
            std::remove(output.c_str());
            std::remove(file.c_str());
        }
    }
    EXPECT_EQ(ReadFile(Folder + "sp.bin"), "WRONG");
}

// What cannot be seen is shown escaped, in the strip, in a screen reader's name and in the
// messages, while the file itself is used as it is.
TEST_F(ExactFile, ANameEndingInASpaceIsShownEscaped)
{
    const std::string file = Folder + "gone.bin ";
    WriteFile(file, "x");
    Form->ShowFile(file);
    const std::string shown = Folder + "gone.bin\\x20";
    EXPECT_EQ(Form->tsFileDragDrop->ElidedFilename(10000), shown);
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(Form->tsFileDragDrop->Widget());
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->text(QAccessible::Name).endsWith(ToQ(shown))) << FromQ(strip->text(QAccessible::Name));

    std::remove(file.c_str());
    Press(Form->Btn_ToTextFile);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, shown + ": " + SFileNotFound);
}

}  // namespace
