// A file's text in parts: written so that none is over its size, joined from any order and any
// mix of texts into the same bytes under the same name, or refused with nothing written and the
// missing or damaged parts named.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "engine/Commands.h"
#include "engine/HeaderProbe.h"
#include "engine/LinuxDisk.h"
#include "engine/TextParts.h"
#include "engine/TextFormWriter.h"
#include "engine/TextFormReader.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"

namespace {

// Lines as a mail reader quotes them, with a word before and after: a thread of messages.
std::string AsMessage(const std::string& Text, int N)
{
    std::string quoted = "From: Jane <jane@example.org>\r\nSubject: part " + std::to_string(N) + "\r\n\r\nHi Bob,\r\n\r\n";
    size_t start = 0;
    for (size_t end; (end = Text.find("\r\n", start)) != std::string::npos; start = end + 2)
        quoted += "> " + Text.substr(start, end - start) + "\r\n";
    return quoted + "\r\n-- \r\nJane\r\n\r\n";
}

} // namespace

class PartCommandsTest : public TempDirTest {
protected:
    // Writes Bytes as Name and its parts into the folder "parts" (or Folder); their paths in order.
    std::vector<std::string> Split(const std::string& Name, const std::string& Bytes, uint64_t PartSize, bool Checksum = false,
                                   std::string Folder = {})
    {
        WriteFile(Path(Name), Bytes);
        TConvertRequest request;
        request.Source = Path(Name);
        request.PartSize = PartSize;
        request.Checksum = Checksum;
        request.Output = Folder.empty() ? Parts : Folder;
        request.Overwrite = true;
        return ConvertToText(request).OutputPaths;
    }

    // Restores the parts First and More hold into the emptied folder "out".
    TCommandResult Join(const std::string& First, const std::vector<std::string>& More = {}, bool CheckOnly = false)
    {
        std::filesystem::remove_all(Out);
        std::filesystem::create_directory(Out);
        TRestoreRequest request;
        request.TextFile = First;
        request.MoreTexts = More;
        request.Output = Out;
        request.CheckOnly = CheckOnly;
        return RestoreToFile(request);
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        Parts = FScratchParts();
        Out = Path("out");
    }

    std::string Parts, Out;

private:
    std::string FScratchParts() const
    {
        std::filesystem::create_directory(Path("parts"));
        return Path("parts");
    }
};

TEST_F(PartCommandsTest, JoinsInAnyOrderFromFilesOneTextOrAnOpenInput)
{
    const std::string bytes = RandomBytes(10'000, 1);
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum ? "with the file's checksum" : "parts' checksums only");
        std::vector<std::string> parts = Split("report.pdf", bytes, 2000, checksum);
        ASSERT_GT(parts.size(), 4u);
        for (const std::string& p : parts)
            EXPECT_LE(ReadFile(p).size(), 2000u) << p;
        std::shuffle(parts.begin(), parts.end(), std::mt19937(7));

        // As files, the first given first and the rest after it.
        TCommandResult joined = Join(parts[0], std::vector<std::string>(parts.begin() + 1, parts.end()));
        EXPECT_EQ(ReadFile(joined.OutputPath), bytes);
        EXPECT_EQ(joined.OutputPath, Out + "/report.pdf");
        ASSERT_EQ(joined.Joined.size(), 1u);
        EXPECT_EQ(joined.Joined[0].Parts, parts.size());

        // In one text, each part quoted in a message of its own.
        std::string thread = "A thread of messages, as saved from the mail reader.\r\n\r\n";
        for (size_t i = 0; i < parts.size(); ++i)
            thread += AsMessage(ReadFile(parts[i]), static_cast<int>(i));
        WriteFile(Path("thread.txt"), thread);
        EXPECT_EQ(ReadFile(Join(Path("thread.txt")).OutputPath), bytes);

        // From an input that is read once, as it comes (standard input).
        std::filesystem::remove_all(Out);
        std::filesystem::create_directory(Out);
        const int fd = ::open(Path("thread.txt").c_str(), O_RDONLY | O_CLOEXEC);
        TFdSource input(fd);
        TRestoreRequest request;
        request.TextFile = "standard input";
        request.TextSource = &input;
        request.Output = Out;
        const TCommandResult piped = RestoreToFile(request);
        ::close(fd);
        EXPECT_EQ(ReadFile(piped.OutputPath), bytes);
    }
}

// Parts of the size a mail provider takes, of a file several times that. Each part's text is
// longer than the reader's buffer and the file spans several of the writer's blocks, so a part's
// end, a buffer's end and a block's end fall apart and together: that is what size shows here,
// and a megabyte shows it as well as the tens that mail providers take.
TEST_F(PartCommandsTest, LargeFileInMailSizedParts)
{
    constexpr uint64_t PartSize = 300'000;
    static_assert(PartSize > TTextFormReader::TextBytes && PartSize < 2 * TTextFormReader::TextBytes);
    const std::string bytes = RandomBytes(4 * StreamBlockBytes + 3, 25);
    WriteFile(Path("big.bin"), bytes);
    TConvertRequest one;
    one.Source = Path("big.bin");
    one.Output = Path("one.txt");
    ConvertToText(one);
    const uint64_t oneText = ReadFile(one.Output).size();
    std::filesystem::remove(one.Output);

    std::vector<std::string> parts = Split("big.bin", bytes, PartSize);
    EXPECT_EQ(parts.size(), (oneText + PartSize - 1) / PartSize);
    ASSERT_GT(parts.size(), 4u);
    std::string all;
    for (const std::string& p : parts) {
        const std::string text = ReadFile(p);
        EXPECT_LE(text.size(), PartSize) << p;
        all += "Next one:\r\n" + text + "\r\n";
    }
    std::reverse(parts.begin(), parts.end());
    EXPECT_EQ(ReadFile(Join(parts[0], std::vector<std::string>(parts.begin() + 1, parts.end())).OutputPath), bytes);
    WriteFile(Path("all.txt"), all);
    EXPECT_EQ(ReadFile(Join(Path("all.txt")).OutputPath), bytes);
}

// What is wrong with a set is named, and nothing is written: not by a restore, not by a check.
TEST_F(PartCommandsTest, MissingDamagedOrDifferingPartsAreNamedAndNothingIsWritten)
{
    const std::string bytes = RandomBytes(10'000, 2);
    const std::vector<std::string> parts = Split("data.bin", bytes, 2000);
    const std::string n = std::to_string(parts.size());
    // The same name and size with other bytes, as parts were written before they recorded the whole
    // file's checksum: nothing tells the two sets apart, and their parts differ.
    std::string changed = bytes;
    changed[5000] ^= 1;
    std::filesystem::create_directory(Path("other"));
    std::vector<std::string> otherParts = Split("data.bin", changed, 2000, false, Path("other"));
    std::filesystem::create_directory(Path("older"));
    const auto older = [&](const std::string& Part) {
        std::string t = ReadFile(Part);
        const size_t end = t.find("\r\n");
        std::string text = BinDigitsToText(t.substr(0, end));
        const size_t crc = text.find("|CRC32:");
        text.erase(crc, 15);
        const std::string path = Path("older/" + std::to_string(std::hash<std::string>()(Part)) + ".txt");
        WriteFile(path, TextToBinDigits(text) + t.substr(end));
        return path;
    };
    for (std::string& p : otherParts)
        p = older(p);
    std::vector<std::string> olderParts;
    for (const std::string& p : parts)
        olderParts.push_back(older(p));

    const auto without = [&](std::vector<size_t> Drop) {
        std::vector<std::string> v;
        for (size_t i = 0; i < parts.size(); ++i)
            if (std::find(Drop.begin(), Drop.end(), i + 1) == Drop.end())
                v.push_back(parts[i]);
        return v;
    };
    // A digit changed, or a line lost, in part 3.
    const auto damaged = [&](bool DropLine) {
        std::string t = ReadFile(parts[2]);
        if (DropLine) {
            const size_t line = t.find("\r\n", t.find("\r\n") + 2);
            t.erase(line, t.find("\r\n", line + 2) - line);
        } else {
            const size_t at = t.find("\r\n") + 40;
            t[at] = t[at] == 'A' ? 'B' : 'A';
        }
        const std::string path = Path(DropLine ? "part3-short.txt" : "part3-changed.txt");
        WriteFile(path, t);
        std::vector<std::string> v = parts;
        v[2] = path;
        return v;
    };
    const struct {
        const char* name;
        std::vector<std::string> texts;
        TMessageId id;
        std::string says;
    } rows[] = {
        {"one missing", without({2}), TMessageId::PartsMissing, "part 2 of " + n + " is missing"},
        {"two missing", without({2, 5}), TMessageId::PartsMissing, "parts 2 and 5 of " + n + " are missing"},
        {"a run missing", without({2, 3, 4}), TMessageId::PartsMissing, "parts 2-4 of " + n + " are missing"},
        {"a digit changed", damaged(false), TMessageId::PartDamaged, "part 3 of " + n + " is damaged at line 1"},
        {"a line lost", damaged(true), TMessageId::PartDamaged, "part 3 of " + n + " is damaged at line 1"},
        {"two copies that differ", [&] {
             std::vector<std::string> v = olderParts;
             for (size_t i = 0; i < parts.size(); ++i)
                 if (ReadFile(otherParts[i]) != ReadFile(olderParts[i]))
                     v.push_back(otherParts[i]);
             EXPECT_EQ(v.size(), parts.size() + 1);
             return v;
         }(), TMessageId::PartsDiffer, "is given twice with different bytes"},
    };
    for (const auto& r : rows) {
        for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (check ? ", checked" : ", restored"));
            try {
                Join(r.texts[0], std::vector<std::string>(r.texts.begin() + 1, r.texts.end()), check);
                ADD_FAILURE() << "joined";
            } catch (const ECommandError& e) {
                EXPECT_EQ(e.Id(), r.id);
                EXPECT_NE(e.Message().find(r.says), std::string::npos) << e.Message();
                EXPECT_NE(e.Message().find("nothing was written"), std::string::npos) << e.Message();
            }
            EXPECT_TRUE(std::filesystem::is_empty(Out));
        }
    }
}

TEST_F(PartCommandsTest, APartGivenTwiceIsUsedOnce)
{
    const std::string bytes = RandomBytes(10'000, 3);
    std::vector<std::string> parts = Split("twice.bin", bytes, 2000, true);
    std::string thread;
    for (const std::string& p : parts)
        thread += AsMessage(ReadFile(p), 0);
    thread += AsMessage(ReadFile(parts[1]), 1); // sent again
    WriteFile(Path("thread.txt"), thread);
    parts.push_back(parts[3]);
    EXPECT_EQ(ReadFile(Join(Path("thread.txt"), parts).OutputPath), bytes);
}

// A part given alone is joined with the parts beside it that hold its set, found by their headers
// whatever a browser made of their names on download: an older set of the same file and size
// under the plain names, texts that are no parts, parts of other files and what is no regular file
// are passed over, and so are files of another stem.
TEST_F(PartCommandsTest, APartGivenAloneIsJoinedWithItsSetBesideIt)
{
    // Two versions of one file and size, each with the whole file's checksum.
    const std::string older = RandomBytes(2000, 11), newer = RandomBytes(2000, 12);
    for (const char* folder : {"older", "newer", "notes"})
        std::filesystem::create_directory(Path(folder));
    const std::vector<std::string> olderParts = Split("doc.bin", older, 1700, true, Path("older"));
    const std::vector<std::string> newerParts = Split("doc.bin", newer, 1700, true, Path("newer"));
    ASSERT_EQ(olderParts.size(), 4u);
    ASSERT_EQ(newerParts.size(), 4u);
    const std::string notes = Split("notes.bin", RandomBytes(2000, 13), 1700, true, Path("notes"))[0];
    TConvertRequest whole;
    whole.Source = Path("doc.bin");
    whole.Output = Path("whole.txt");
    ConvertToText(whole);

    struct TPut {
        bool Newer;
        uint32_t Index; // 1-based
        std::string Name;
    };
    const std::vector<TPut> olderPlain{{false, 1, "doc.part1-of-4.txt"}, {false, 2, "doc.part2-of-4.txt"},
                                       {false, 3, "doc.part3-of-4.txt"}, {false, 4, "doc.part4-of-4.txt"}};
    const std::vector<TPut> newerRenamed{{true, 1, "doc.part1-of-4 (1).txt"}, {true, 2, "doc.part2-of-4-1.txt"},
                                         {true, 3, "doc.part3-of-4(2).txt"}, {true, 4, "doc.part4-of-4 (1).txt"}};
    const std::vector<TPut> newerPlain{{true, 1, "doc.part1-of-4.txt"}, {true, 2, "doc.part2-of-4.txt"},
                                       {true, 3, "doc.part3-of-4.txt"}, {true, 4, "doc.part4-of-4.txt"}};
    const std::vector<TPut> olderRenamed{{false, 1, "doc.part1-of-4 (1).txt"}, {false, 2, "doc.part2-of-4 (1).txt"},
                                         {false, 3, "doc.part3-of-4 (1).txt"}, {false, 4, "doc.part4-of-4 (1).txt"}};
    const auto with = [](std::vector<TPut> A, const std::vector<TPut>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    const struct {
        const char* What;
        std::vector<TPut> Puts;
        std::string Given;
    } rows[] = {
        {"a renamed part of the newer set", with(olderPlain, newerRenamed), "doc.part2-of-4-1.txt"},
        {"a plain-named part of the older set", with(olderPlain, newerRenamed), "doc.part3-of-4.txt"},
        {"the newer set plain-named, the older renamed", with(newerPlain, olderRenamed), "doc.part4-of-4.txt"},
        {"a part of the set held twice", with(with(olderPlain, newerRenamed), {{true, 3, "doc.part3-of-4 (2).txt"}}),
         "doc.part1-of-4 (1).txt"},
        {"the given part named as a whole text", with(olderPlain, {{true, 1, "doc.txt"}, {true, 2, "doc.part2-of-4 (1).txt"},
                                                                   {true, 3, "doc.part3-of-4 (1).txt"},
                                                                   {true, 4, "doc.part4-of-4 (1).txt"}}),
         "doc.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        const std::string folder = Path("beside") + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        std::vector<std::string> expected;
        bool newerGiven = false;
        for (const TPut& put : row.Puts)
            if (put.Name == row.Given)
                newerGiven = put.Newer;
        for (const TPut& put : row.Puts) {
            std::filesystem::copy_file((put.Newer ? newerParts : olderParts)[put.Index - 1], folder + put.Name);
            if (put.Newer == newerGiven && put.Name != row.Given)
                expected.push_back(folder + put.Name);
        }
        std::sort(expected.begin(), expected.end());
        // Beside them, none of the set: a file that is no text, a copy whose header is damaged,
        // one with more prose before its header than is read, another file's part, a whole text
        // of the file, a pipe, a folder; and a copy under another stem, never looked at.
        WriteFile(folder + "doc.part-notes.bin", RandomBytes(5000, 14));
        std::string damaged = ReadFile(newerParts[1]);
        // Two digits: one alone the header's check mends.
        for (const size_t at : {1u, 30u})
            damaged[at] = damaged[at] == '0' ? '1' : '0';
        WriteFile(folder + "doc.part2-of-4 (3).txt", damaged);
        std::string prose;
        while (prose.size() < 100'000)
            prose += "The parts of the report, as you asked.\r\n";
        WriteFile(folder + "doc.part2-of-4 (mail).txt", prose + ReadFile(newerParts[1]));
        std::filesystem::copy_file(notes, folder + "doc.part1-of-4 (4).txt");
        std::filesystem::copy_file(Path("whole.txt"), folder + "doc.part.txt");
        ASSERT_EQ(::mkfifo((folder + "doc.part3-of-4.fifo").c_str(), 0600), 0);
        std::filesystem::create_directory(folder + "doc.parts");
        std::filesystem::copy_file(newerParts[1], folder + "other.part2-of-4.txt");

        const std::string given = folder + row.Given;
        const std::vector<std::string> siblings = SiblingPartPaths(given, ReadTextHeader(given).Header);
        EXPECT_EQ(siblings, expected);
        // Given as further texts, and found by the restore itself.
        for (const bool beside : {false, true}) {
            std::filesystem::remove_all(Out);
            std::filesystem::create_directory(Out);
            TRestoreRequest request;
            request.TextFile = given;
            request.MoreTexts = beside ? std::vector<std::string>{} : siblings;
            request.PartsBeside = beside;
            request.Output = Out;
            std::vector<std::string> read;
            request.TextsRead = &read;
            const TCommandResult joined = RestoreToFile(request);
            ASSERT_EQ(joined.Joined.size(), 1u);
            EXPECT_FALSE(joined.Joined[0].Error) << joined.Joined[0].Error->Message();
            EXPECT_TRUE(ReadFile(joined.OutputPath) == (newerGiven ? newer : older)) << "the given part's version";
            EXPECT_EQ(read, expected);
        }
    }

    // A header that is no part of a set of several finds none, nor does a path that is no
    // regular file.
    const std::string folder = Path("beside") + "/";
    const THexquillHeader part = ReadTextHeader(folder + "doc.part1-of-4.txt").Header;
    THexquillHeader one = part;
    one.Part->Count = 1;
    THexquillHeader unparted = part;
    unparted.Part.reset();
    EXPECT_FALSE(SiblingPartPaths(folder + "doc.part1-of-4.txt", part).empty());
    EXPECT_TRUE(SiblingPartPaths(folder + "doc.part1-of-4.txt", one).empty());
    EXPECT_TRUE(SiblingPartPaths(folder + "doc.part1-of-4.txt", unparted).empty());
    EXPECT_TRUE(SiblingPartPaths(folder + "doc.part3-of-4.fifo", part).empty());
    EXPECT_TRUE(SiblingPartPaths(folder + "doc.part9-of-9.txt", part).empty());
}

// Parts of two files, and a whole text, in one thread: each file to its own output, each failure
// its own, none raised for another's.
TEST_F(PartCommandsTest, SeveralFilesInOneCallAreEachRestoredOnTheirOwn)
{
    const std::string a = RandomBytes(6000, 4), b = RandomBytes(7000, 5), c = RandomBytes(300, 6);
    const std::vector<std::string> aParts = Split("a.bin", a, 1500), bParts = Split("b.bin", b, 1500, true);
    WriteFile(Path("c.bin"), c);
    TConvertRequest whole;
    whole.Source = Path("c.bin");
    whole.Output = Path("c.txt");
    ConvertToText(whole);
    for (const bool bComplete : {true, false}) {
        SCOPED_TRACE(bComplete ? "both complete" : "one of b's parts missing");
        std::string thread;
        for (size_t i = 0; i < std::max(aParts.size(), bParts.size()); ++i) {
            if (i < aParts.size())
                thread += AsMessage(ReadFile(aParts[i]), 0);
            if (i < bParts.size() && (bComplete || i != 1))
                thread += AsMessage(ReadFile(bParts[i]), 1);
            if (i == 2)
                thread += AsMessage(ReadFile(whole.Output), 2);
        }
        WriteFile(Path("thread.txt"), thread);
        const TCommandResult result = Join(Path("thread.txt"));
        ASSERT_EQ(result.Joined.size(), 3u);
        EXPECT_FALSE(result.Joined[0].Error);
        EXPECT_EQ(ReadFile(Out + "/a.bin"), a);
        EXPECT_EQ(ReadFile(Out + "/c.bin"), c);
        EXPECT_EQ(result.Joined[2].Text.Header.FileName, "c.bin");
        if (bComplete) {
            EXPECT_EQ(ReadFile(Out + "/b.bin"), b);
        } else {
            ASSERT_TRUE(result.Joined[1].Error);
            EXPECT_EQ(result.Joined[1].Error->Id(), TMessageId::PartsMissing);
            EXPECT_FALSE(Exists(Out + "/b.bin"));
        }
    }
    // One output named (a file, or standard output) for the texts of several files: refused
    // before anything is written.
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
    for (const bool toStdout : {false, true}) {
        TRestoreRequest request;
        request.TextFile = Path("thread.txt");
        request.Output = toStdout ? "" : Out + "/one.bin";
        request.ToStandardOutput = toStdout;
        try {
            RestoreToFile(request);
            ADD_FAILURE() << "restored";
        } catch (const ECommandError& e) {
            EXPECT_EQ(e.Id(), TMessageId::SeveralFilesOneOutput);
            EXPECT_NE(e.Message().find("(\"a.bin\" and \"b.bin\")"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("nothing was written"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Out), {}), 0);
    }
}

TEST_F(PartCommandsTest, ACheckSaysWhatItFoundAndWritesNothing)
{
    const std::string bytes = RandomBytes(5000, 8);
    const std::vector<std::string> parts = Split("c.bin", bytes, 1000);
    const TCommandResult result = Join(parts.back(), parts, true);
    ASSERT_EQ(result.Joined.size(), 1u);
    EXPECT_EQ(result.Joined[0].Text.Bytes, bytes.size());
    EXPECT_EQ(result.Joined[0].Parts, parts.size());
    EXPECT_TRUE(result.Joined[0].Checksummed);
    EXPECT_TRUE(result.OutputPath.empty());
    EXPECT_TRUE(std::filesystem::is_empty(Out));
}

// A split that cannot finish leaves no part: an output in the way, a cancel half-way.
TEST_F(PartCommandsTest, ASplitThatFailsLeavesNoPart)
{
    const std::string bytes = RandomBytes(10'000, 9);
    WriteFile(Path("s.bin"), bytes);
    TConvertRequest request;
    request.Source = Path("s.bin");
    request.PartSize = 2000;
    request.Output = Parts;
    const std::vector<std::string> names = ConvertToText(request).OutputPaths;
    for (const std::string& p : names)
        std::filesystem::remove(p);
    WriteFile(names[4], "mine");
    try {
        ConvertToText(request);
        ADD_FAILURE() << "replaced a part that was there";
    } catch (const ECommandError& e) {
        EXPECT_EQ(e.Kind(), TCommandErrorKind::OutputExists);
    }
    EXPECT_EQ(ReadFile(names[4]), "mine");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Parts), {}), 1);
    std::filesystem::remove(names[4]);

    std::atomic<bool> cancel{false};
    TCommandProgress progress;
    progress.Cancel = &cancel;
    const auto stopHalfWay = [&](int64_t Done, int64_t) {
        if (Done > 5000)
            cancel = true;
    };
    progress.OnProgress = TOnProgress::OfCallable(&stopHalfWay);
    EXPECT_THROW(ConvertToText(request, progress), ECommandError);
    EXPECT_TRUE(std::filesystem::is_empty(Parts));
}
