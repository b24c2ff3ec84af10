// The converter and its text form.

#include <gtest/gtest.h>

#include "engine/Commands.h"
#include "engine/Hexquill.h"
#include "engine/SafeSave.h"
#include "ScratchFolder.h"

namespace {

// The header line the converter writes for a three-byte a.bin with an empty description, as a run
// of binary digits; it is 80 characters long, which with the data makes the 94-byte text form
// checked below.
const std::string HeaderABin = "00111100011000010010111001100010011010010110111001111100011111000011001100111110";

// Records every (position, maximum) pair a progress event reports, in order, so a test can compare
// the whole sequence at once.
struct ProgressLog {
    std::vector<std::pair<int64_t, int64_t>> calls;
    void On(int64_t pos, int64_t max) { calls.emplace_back(pos, max); }
    // Wraps On with this log as its target, so the converter's reports land in calls.
    TOnProgress Event() { return TOnProgress::Of<&ProgressLog::On>(this); }
};

using Pairs = std::vector<std::pair<int64_t, int64_t>>;
using Strings = std::vector<std::string>;

// The header line for an arbitrary header text.
std::string HeaderLine(const std::string& text)
{
    // Gives the header in the same binary-digit form as HeaderABin, so tests can build headers
    // such as "<a.bin|x|-3>" that a save would never write.
    return TextToBinDigits(text);
}

} // namespace

// Each test gets a fresh scratch folder and one converter, conv, which some tests reuse across
// loads to see what state a load leaves behind.
class ConverterTest : public TempDirTest {
protected:
    TtsHexquill conv;
};

// Only the text file is named; every other field of the request keeps its default.
TRestoreRequest RestoreOf(const std::string& TextFile)
{
    TRestoreRequest r;
    r.TextFile = TextFile;
    return r;
}

TEST_F(ConverterTest, ConvertsToTheTextFormByteForByteAndBack)
{
    WriteFile(Path("a.bin"), "ABC");
    ProgressLog toText, toFile;
    // Both logs are set before any load, so the binary load reports once per byte.
    conv.SetOnToTexProgress(toText.Event());
    conv.SetOnToFileProgress(toFile.Event());
    // Two bytes per line means four hex characters per line: "ABC" gives "4142" and "43".
    conv.SetLineLength(2);
    conv.LoadFromFile(Path("a.bin"), false);
    EXPECT_EQ(conv.Lines().ToVector(), (Strings{"4142", "43"}));
    EXPECT_EQ(conv.LineCount(), 2);
    EXPECT_EQ(conv.Header(), (THexquillHeader{"a.bin", "", 3}));
    // Positions run from 1 to the byte count, and the maximum is the file size, 3.
    EXPECT_EQ(toText.calls, (Pairs{{1, 3}, {2, 3}, {3, 3}}));
    // Each line is followed by CR LF, the last one included.
    EXPECT_EQ(conv.Text(), "4142\r\n43\r\n");

    conv.SaveToFile(Path("a.txt"), true);
    const std::string text = ReadFile(Path("a.txt"));
    // 80 header characters + CR LF, "4142" + CR LF, "43" + CR LF, and one closing CR LF add up to
    // 94 bytes.
    EXPECT_EQ(text, HeaderABin + "\r\n4142\r\n43\r\n\r\n");
    EXPECT_EQ(text.size(), 94u);

    TtsHexquill back;
    back.SetOnToFileProgress(toFile.Event());
    back.LoadFromFile(Path("a.txt"), true);
    // The first stored line is empty where the header stood, and the closing CR LF adds an empty
    // last line, so two data lines give four lines.
    EXPECT_EQ(back.Lines().ToVector(), (Strings{"", "4142", "43", ""}));
    EXPECT_EQ(back.LineCount(), 4);
    EXPECT_EQ(back.Header(), (THexquillHeader{"a.bin", "", 3}));
    EXPECT_TRUE(back.HeaderFound());
    back.SaveToFile(Path("b.bin"), false);
    EXPECT_EQ(ReadFile(Path("b.bin")), "ABC");
    // Only three calls arrive, one per restored byte, even though both conv and back carry this
    // log.
    EXPECT_EQ(toFile.calls, (Pairs{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(ConverterTest, LineLengthShapesTheTextFormAndEveryFormRestores)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    WriteFile(Path("b.bin"), bytes);
    // 0 and -4 both put all 256 bytes on one line; 256 and 300 reach or pass the size.
    for (int32_t n : {0, 1, 3, 32, 100, 256, 300, -4}) {
        conv.SetLineLength(n);
        conv.LoadFromFile(Path("b.bin"), false);
        // For n = 3 this is 256 / 3 + 1 = 86 lines; n = 32 gives 8 full lines plus an empty one,
        // 9; n = 300 gives 0 + 1 = 1.
        const size_t expected = n == 0 ? 1 : n < 0 ? 1 : 256 / static_cast<size_t>(n) + 1;
        EXPECT_EQ(conv.Lines().size(), expected) << n;
        EXPECT_EQ(conv.LineCount(), static_cast<int32_t>(expected));
        conv.SaveToFile(Path("b.txt"), true);
        const std::string text = ReadFile(Path("b.txt"));
        // A size that is a multiple of the line length ends in three line ends.
        const bool multiple = n > 0 && 256 % n == 0;
        // For n = 0 and n = -4, multiple is false even though a single line holds every byte.
        EXPECT_EQ(text.substr(text.size() - 6) == "\r\n\r\n\r\n", multiple) << n;

        TtsHexquill back;
        back.LoadFromFile(Path("b.txt"), true);
        back.SaveToFile(Path("back.bin"), false);
        // Every shape, including those ending in an empty line, must restore exactly the 256
        // bytes.
        EXPECT_EQ(ReadFile(Path("back.bin")), bytes) << n;
    }
}

TEST_F(ConverterTest, WithoutHeaderTheTextStartsWithDataAndKeepsTheOldHeader)
{
    WriteFile(Path("a.bin"), "ABC");
    conv.SetLineLength(3);
    // Only the save drops the header line; the lines themselves are built as before.
    conv.SetWriteHeader(false);
    conv.LoadFromFile(Path("a.bin"), false);
    // Three bytes at line length 3 is a multiple of the length, so an empty line follows the
    // single data line.
    EXPECT_EQ(conv.Lines().ToVector(), (Strings{"414243", ""}));
    conv.SaveToFile(Path("a.txt"), true);
    // The data line, the empty line and the closing line end, each followed by CR LF.
    EXPECT_EQ(ReadFile(Path("a.txt")), "414243\r\n\r\n\r\n");

    conv.LoadFromFile(Path("a.txt"), true);
    EXPECT_FALSE(conv.HeaderFound());
    EXPECT_EQ(conv.Header(), (THexquillHeader{"a.bin", "", 3})); // left from the binary load
    // The three line ends give three lines: the data, the empty line, and the one after the second
    // CR LF.
    EXPECT_EQ(conv.LineCount(), 3);
    conv.SaveToFile(Path("r.bin"), false);
    // The bytes come from the data lines alone, with no header read.
    EXPECT_EQ(ReadFile(Path("r.bin")), "ABC");
}

TEST_F(ConverterTest, OddTextFilesAreReadAsTheirPairs)
{
    // The cases cover a headerless text, a header with nothing after it, LF and lone CR line ends,
    // lower-case digits around a blank line, and wide text that has a NUL after each character.
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"4142", "AB"},
        {HeaderABin, ""}, // its only line is a header: never data
        {HeaderABin + "\n4142\n43\n\n", "ABC"},
        {HeaderABin + "\r4142\r43\r\r", "ABC"},
        {"4a4b\r\n\r\n4C", "JKL"},
        {std::string("\xFF\xFE" "4\0" "1\0\r\0\n\0" "4\0" "2\0", 14), "AB"},
    };
    // Each case uses a fresh converter, so no header or line from an earlier case carries over.
    for (const auto& c : cases) {
        WriteFile(Path("t.txt"), c.text);
        TtsHexquill t;
        t.LoadFromFile(Path("t.txt"), true);
        t.SaveToFile(Path("t.bin"), false);
        EXPECT_EQ(ReadFile(Path("t.bin")), c.bytes) << c.text;
    }
}

// Without a header every line is data: a line with a bad pair is kept as it stands, and the binary
// save raises the pair's conversion error with the bytes before it written and the text unchanged.
TEST_F(ConverterTest, HeaderlessLinesWithBadPairsAreKeptAndTheSaveRaises)
{
    const struct {
        const char* name;
        std::string text;
        Strings lines;
        std::string message;
        std::string bytes; // written before the bad pair
    } cases[] = {
        {"first and only line", "41424G43", {"41424G43"}, "'$4G' is not a valid integer value", "AB"},
        {"middle line", "4142\r\n43ZZ44\r\n45\r\n", {"4142", "43ZZ44", "45"}, "'$ZZ' is not a valid integer value", "ABC"},
        {"bad first digit of a pair", "41G2\n", {"41G2"}, "'$G2' is not a valid integer value", "A"},
        {"after a line of odd length", "414\r\n4G\r\n", {"414", "4G"}, "'$4G' is not a valid integer value", "A"},
        {"prose before the pairs", "Hi Bob,\r\n\r\n> 4142\r\n", {"Hi Bob,", "", "> 4142"}, "'$Hi' is not a valid integer value", ""},
        {"quoted pairs", "> 4142\r\n", {"> 4142"}, "'$> ' is not a valid integer value", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("t.txt"), c.text);
        // The old output is removed first, so ReadFile sees only what this case's save wrote.
        std::remove(Path("t.bin").c_str());
        TtsHexquill t;
        // The header is set before the load so the test can see that a headerless load leaves it
        // as it was.
        t.SetHeader({"old.bin", "", 7});
        t.LoadFromFile(Path("t.txt"), true);
        EXPECT_FALSE(t.HeaderFound());
        // Lines are kept as read, even prose, quoted lines or lines of odd length.
        EXPECT_EQ(t.Lines().ToVector(), c.lines);
        EXPECT_EQ(t.LineCount(), static_cast<int32_t>(c.lines.size()));
        EXPECT_EQ(t.Header(), (THexquillHeader{"old.bin", "", 7}));
        // The message puts '$' before the bad pair's two characters. Pairs are taken from each
        // line's start: the lone trailing digit of "414" writes no byte, and "4G" opens the next
        // line, so only "A" is written.
        try {
            t.SaveToFile(Path("t.bin"), false);
            ADD_FAILURE() << "saved";
        } catch (const EHexPairError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // The bytes before the bad pair stay in the output.
        EXPECT_EQ(ReadFile(Path("t.bin")), c.bytes);
        // A failed binary save never touches the text file.
        EXPECT_EQ(ReadFile(Path("t.txt")), c.text);
    }
}

TEST_F(ConverterTest, EmptyFilesGiveNoLinesAndNoOutput)
{
    WriteFile(Path("empty"), "");
    conv.SetLineLength(2);
    // The binary load of an empty file raises, but the header's name and zero size are already
    // set, and no lines are kept.
    try {
        conv.LoadFromFile(Path("empty"), false);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_EQ(conv.Header(), (THexquillHeader{"empty", "", 0}));
    EXPECT_EQ(conv.LineCount(), 0);

    // Loaded as text, the same empty file raises nothing and gives no lines.
    conv.LoadFromFile(Path("empty"), true);
    EXPECT_EQ(conv.LineCount(), 0);
    conv.SaveToFile(Path("out.bin"), false);
    // A save with no lines creates no file at all.
    EXPECT_FALSE(Exists(Path("out.bin")));

    // A missing file silently loads nothing.
    conv.LoadFromFile(Path("missing"), false);
    EXPECT_EQ(conv.LineCount(), 0);
}

TEST_F(ConverterTest, MalformedHeadersRaiseAfterSettingTheFieldsBeforeThem)
{
    // A header with fewer than three '|' fields is damaged, and a size that is negative, not a
    // number, or 4294967296 (one past the largest 32-bit unsigned value) is not a valid integer.
    // The after column shows that the fields before the failing one are already set, while the
    // size stays 7.
    const struct {
        std::string header;
        std::string message;
        THexquillHeader after;
    } cases[] = {
        {"<a.bin>", "the header line is damaged", {"a.bin", "old", 7}},
        {"<a.bin|x>", "the header line is damaged", {"a.bin", "x", 7}},
        {"<a.bin|x|-3>", "'-3' is not a valid integer value", {"a.bin", "x", 7}},
        {"<a.bin|x|three>", "'three' is not a valid integer value", {"a.bin", "x", 7}},
        {"<a.bin|x|4294967296>", "'4294967296' is not a valid integer value", {"a.bin", "x", 7}},
    };
    for (const auto& c : cases) {
        WriteFile(Path("h.txt"), HeaderLine(c.header) + "\r\n41\r\n");
        TtsHexquill t;
        t.SetHeader({"old", "old", 7});
        try {
            t.LoadFromFile(Path("h.txt"), true);
            ADD_FAILURE() << c.header;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.header;
        }
        EXPECT_EQ(t.Header(), c.after) << c.header;
        // After a header error no lines are kept.
        EXPECT_EQ(t.LineCount(), 0);
    }
}

TEST_F(ConverterTest, HeaderFieldsAreUtf8CutTo64BytesAndSurviveTheRoundTrip)
{
    const std::string chinese = "\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE4\xBB\xB6.bin"; // 测试文件.bin
    const std::string seventy(70, 'n');
    const std::string longChinese = std::string(21, 'x') +
                                    "\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B"
                                    "\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B"
                                    "\xE6\xB5\x8B\xE6\xB5\x8B\xE6\xB5\x8B"; // 21 + 45 bytes
    const struct {
        std::string name;
        std::string stored;
    } cases[] = {
        {chinese, chinese},
        {seventy, std::string(64, 'n')},
        {longChinese, longChinese.substr(0, 63)}, // 64 would cut a character
    };
    // For the last case, 21 + 3 × 14 = 63 bytes end on a character boundary, and the 15th
    // character would span bytes 64 to 66.
    for (const auto& c : cases) {
        // The header's file name comes from the source path's last part; the 70-character name is
        // stored as its first 64.
        WriteFile(Path(c.name), "Z");
        TtsHexquill t;
        t.SetLineLength(32);
        t.LoadFromFile(Path(c.name), false);
        EXPECT_EQ(t.Header().FileName, c.stored);
        t.SaveToFile(Path("x.txt"), true);
        TtsHexquill back;
        back.LoadFromFile(Path("x.txt"), true);
        EXPECT_EQ(back.Header().FileName, c.stored);
        // The restore target is the stored name, placed in the text file's folder.
        EXPECT_EQ(RestoreOutputPathOf(RestoreOf(Path("x.txt"))), Path(c.stored));
    }
    // Names written by a Windows-1252 system come back as the same characters.
    WriteFile(Path("w.txt"), HeaderLine("<caf\xE9.bin|d\xE9j\xE0|1>") + "\r\n41\r\n");
    conv.LoadFromFile(Path("w.txt"), true);
    // Each lone byte above 0x7F is read as one character and stored as its two-byte UTF-8 form.
    EXPECT_EQ(conv.Header(), (THexquillHeader{"caf\xC3\xA9.bin", "d\xC3\xA9j\xC3\xA0", 1}));
}

// A text load sets the description "x"; the later binary load replaces the name and size but keeps
// the description, which the text save then writes.
TEST_F(ConverterTest, DescriptionIsKeptThroughBinaryLoadsAndWritten)
{
    WriteFile(Path("d.txt"), HeaderLine("<q.bin|x|1>") + "\r\n41\r\n");
    conv.LoadFromFile(Path("d.txt"), true);
    WriteFile(Path("a.bin"), "ABC");
    conv.SetLineLength(2);
    conv.LoadFromFile(Path("a.bin"), false);
    conv.SaveToFile(Path("a.txt"), true);
    TtsHexquill back;
    back.LoadFromFile(Path("a.txt"), true);
    EXPECT_EQ(back.Header(), (THexquillHeader{"a.bin", "x", 3}));
}

// A missing folder and /dev/full, where every write fails for lack of space, both surface as
// EInOutError.
TEST_F(ConverterTest, TextSaveErrorsAreInOutErrors)
{
    WriteFile(Path("a.bin"), "A");
    conv.LoadFromFile(Path("a.bin"), false);
    EXPECT_THROW(conv.SaveToFile(Path("none/a.txt"), true), EInOutError);
    EXPECT_THROW(conv.SaveToFile("/dev/full", true), EInOutError);
}

// A header that names the text file itself makes the restore raise and leaves the text as it was.
TEST_F(ConverterTest, RestoreNeverNamesTheTextFileItself)
{
    WriteFile(Path("a.txt"), HeaderLine("<a.txt||1>") + "\r\n41\r\n");
    EXPECT_THROW(RestoreToFile(RestoreOf(Path("a.txt")), {}, &conv), ECommandError);
    EXPECT_EQ(ReadFile(Path("a.txt")), HeaderLine("<a.txt||1>") + "\r\n41\r\n");
    // Folder parts of a stored name are dropped, so the target stays in the text file's folder.
    WriteFile(Path("b.txt"), HeaderLine("<../../etc/passwd||1>") + "\r\n41\r\n");
    EXPECT_EQ(RestoreOutputPathOf(RestoreOf(Path("b.txt"))), Path("passwd"));
}

// Large sources keep each line's CR LF in the line store so that the save can write it whole;
// their lines and text form must be exactly those of the line-by-line road. Slow (seconds): only
// a source over 32 MiB takes that road.
TEST_F(ConverterTest, LargeSourcesGiveTheSameLinesAndTextForm)
{
    // 32 MiB + 5 bytes is past the threshold and 5 bytes past a multiple of 32, so the last line
    // is short.
    const size_t size = 32 * 1024 * 1024 + 5;
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
        // A fixed linear congruential step gives the same data on every run, and its top byte
        // fills each byte.
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    WriteFile(Path("big.bin"), data);
    conv.SetLineLength(32);
    conv.LoadFromFile(Path("big.bin"), false);

    static const char digits[] = "0123456789ABCDEF";
    // Builds the expected upper-case pairs by hand, apart from any hex kernel.
    auto hex = [&](size_t from, size_t count) {
        std::string s;
        for (size_t i = from; i < from + count; ++i) {
            s += digits[static_cast<uint8_t>(data[i]) >> 4];
            s += digits[static_cast<uint8_t>(data[i]) & 15];
        }
        return s;
    };
    // 33554432 / 32 = 1048576 full lines, plus one line of 5 bytes.
    const size_t full = size / 32;
    ASSERT_EQ(conv.LineCount(), static_cast<int32_t>(full + 1));
    EXPECT_EQ(conv.Lines()[0], hex(0, 32));
    EXPECT_EQ(conv.Lines()[full - 1], hex((full - 1) * 32, 32));
    EXPECT_EQ(conv.Lines()[full], hex(full * 32, 5));

    conv.SaveToFile(Path("big.txt"), true);
    std::string expected = HeaderLine("<big.bin||" + std::to_string(size) + ">") + "\r\n";
    expected.reserve(size * 2 + (full + 4) * 2 + 200);
    for (size_t line = 0; line < full; ++line)
        expected += hex(line * 32, 32) + "\r\n";
    // The short last line has its CR LF, then one closing CR LF.
    expected += hex(full * 32, 5) + "\r\n\r\n";
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both 64 MiB texts.
    EXPECT_TRUE(ReadFile(Path("big.txt")) == expected);

    TtsHexquill back;
    back.LoadFromFile(Path("big.txt"), true);
    back.SaveToFile(Path("big.out"), false);
    EXPECT_TRUE(ReadFile(Path("big.out")) == data);
}

TEST_F(ConverterTest, ReadsAFileToItsEndWhateverItsSizeSaidAtOpen)
{
    conv.SetLineLength(16);
    // Files under /proc report a size of 0 when opened, yet the load reads to the end, and
    // Header().Size is the count actually read.
    conv.LoadFromFile("/proc/self/status", false);
    const uint32_t size = conv.Header().Size;
    EXPECT_GT(size, 200u);
    EXPECT_EQ(conv.Header().FileName, "status");
    uint64_t pairs = 0;
    // Each pair is one byte, so the halves of the line lengths add up to the bytes read.
    for (std::string_view line : conv.Lines())
        pairs += line.size() / 2;
    EXPECT_EQ(pairs, size);
    EXPECT_EQ(conv.Lines()[0].substr(0, 12), "4E616D653A09"); // "Name:\t"

    // A file that grows while it is read is read again, to its new end.
    WriteFile(Path("grows.bin"), "ABCDEFGHIJ");
    bool grown = false;
    // Appends three bytes the first time progress reaches position 5, mid-read; the load still
    // reads to the new end.
    auto grow = [&](int64_t Position, int64_t) {
        if (Position == 5 && !grown) {
            grown = true;
            std::ofstream(Path("grows.bin"), std::ios::app) << "KLM";
        }
    };
    conv.SetOnToTexProgress(TOnProgress::OfCallable(&grow));
    conv.SetLineLength(4);
    conv.LoadFromFile(Path("grows.bin"), false);
    EXPECT_TRUE(grown);
    // 10 + 3 = 13 bytes, in lines of four bytes: three full lines and "4D".
    EXPECT_EQ(conv.Header().Size, 13u);
    EXPECT_EQ(conv.Lines().ToVector(), (Strings{"41424344", "45464748", "494A4B4C", "4D"}));
}
