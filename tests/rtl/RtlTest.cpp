// The run-time services the engine stands on: numbers, strings, file names, streams, lists,
// encodings and text-file output.

#include <gtest/gtest.h>

#include "rtl/Classes.h"
#include "rtl/CodePage.h"
#include "rtl/SysUtils.h"
#include "rtl/TextFile.h"
#include "ScratchFolder.h"

// Decimal takes an optional sign and leading blanks. The dollar form reads up to eight hexadecimal
// digits as 32 bits, so "$FFFFFFFF" wraps to -1, while both bounds of int32_t read exactly.
TEST(StrToInt, ReadsDecimalAndDollarHexadecimal)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0}, {"42", 42}, {"-17", -17}, {"+5", 5}, {"$4a", 0x4A}, {"$FF", 255},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {" 7", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RejectsEverythingElseWithTheWholeTextInTheMessage)
{
    // Each text fails for a different reason: nothing after the sign or dollar, a non-digit, one
    // past INT32_MAX, a ninth hexadecimal digit, the "0x" prefix, a trailing blank (leading ones
    // are allowed above) or a fraction. The message quotes the text exactly as given, so an empty
    // text shows as ''.
    for (const char* text : {"", "$", "-", "$4G", "12a", "2147483648", "$100000000", "0x10", "1 ", "1.5"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// The one rule every reader of hexadecimal digits takes: either case, nothing else (every byte).
TEST(StringRoutines, HexDigitValueOfEveryByte)
{
    const std::string digits = "0123456789ABCDEF", lower = "abcdef";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // For each byte the expected value is its place in the upper-case digits, else its place
        // in "abcdef" plus ten, else -1. So 'c' gives 2 + 10 = 12 and 'G' gives -1.
        const size_t upper = digits.find(c), low = lower.find(c);
        const int want = upper != std::string::npos ? int(upper) : low != std::string::npos ? int(low) + 10 : -1;
        EXPECT_EQ(HexDigitValue(c), want) << b;
    }
}

TEST(StringRoutines, HexTrimCaseAndFileNames)
{
    EXPECT_EQ(IntToHex(0x0A, 2), "0A");
    EXPECT_EQ(IntToHex(0xFF, 2), "FF");
    // The width is a minimum: 0x1234 needs four digits and keeps them all rather than being cut to
    // two.
    EXPECT_EQ(IntToHex(0x1234, 2), "1234");
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    // Control characters such as \x01 are trimmed like blanks, so a text made only of them becomes
    // empty.
    EXPECT_EQ(Trim(" \x01 "), "");
    // Only ASCII letters change case; the two bytes of a non-ASCII letter pass through untouched
    // in both directions.
    EXPECT_EQ(UpperCase("abz\xC3\xA9"), "ABZ\xC3\xA9");
    EXPECT_EQ(LowerCase("ABZ\xC3\x89"), "abz\xC3\x89");
    EXPECT_EQ(ExtractFileName("/d/e/f.bin"), "f.bin");
    // The path keeps its trailing separator and is empty for a bare name, so path plus name
    // rebuilds the input in both cases.
    EXPECT_EQ(ExtractFilePath("/d/e/f.bin"), "/d/e/");
    EXPECT_EQ(ExtractFileName("f.bin"), "f.bin");
    EXPECT_EQ(ExtractFilePath("f.bin"), "");
}

TEST(CodePage, Utf8CheckFallbackAndCutting)
{
    EXPECT_TRUE(IsValidUtf8("plain ascii text that is longer than eight"));
    EXPECT_TRUE(IsValidUtf8("\xE6\xB5\x8B\xE8\xAF\x95"));
    // A lone 0xE9 byte opens a multi-byte sequence that has no continuation, so the text is not
    // UTF-8.
    EXPECT_FALSE(IsValidUtf8("caf\xE9"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong "/"
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
    // Text that is not UTF-8 is read as Windows-1252 byte by byte: 0xE9 becomes two bytes and 0x80
    // three, while ASCII stays as it is.
    EXPECT_EQ(Utf8OrWindows1252("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    // The flag picks the byte order. False reads the low byte first, so "A\0" is A and the next
    // four bytes form a surrogate pair that becomes one four-byte sequence; true reads the high
    // byte first.
    EXPECT_EQ(Utf16ToUtf8(std::string("A\0\x3D\xD8\x00\xDE", 6), false), "A\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::string("\x6D\x4B", 2), true), "\xE6\xB5\x8B");
    // Never cut inside a character.
    EXPECT_EQ(Utf8Truncate("ab\xE6\xB5\x8B", 4), "ab");
    // The three-byte character ends at byte five, so a limit of four drops it whole and a limit of
    // five keeps it.
    EXPECT_EQ(Utf8Truncate("ab\xE6\xB5\x8B", 5), "ab\xE6\xB5\x8B");
}

// A name in a message shows every character that is there: what would act on the terminal or hide
// itself is written as its code, the rest as it is.
TEST(CodePage, DisplayTextEscapesWhatWouldActOrHide)
{
    const struct {
        const char* name;
        std::string in, shown;
    } cases[] = {
        {"plain and Chinese", "caf\xC3\xA9 \xE6\x95\xB0.txt", "caf\xC3\xA9 \xE6\x95\xB0.txt"},
        {"escape and line end", "a\x1B[31m\n", "a\\x1B[31m\\x0A"},
        {"C1 control", "\xC2\x9B" "2J", "\\u009B2J"},
        {"bytes that are not UTF-8", "\xFF\xC3", "\\xFF\\xC3"},
        {"soft hyphen", "re\xC2\xAD" "port.pdf", "re\\u00ADport.pdf"},
        {"zero-width space and joiner", "a\xE2\x80\x8B" "b\xE2\x80\x8D" "c", "a\\u200Bb\\u200Dc"},
        {"right-to-left override", "invoice\xE2\x80\xAE" "fdp.exe", "invoice\\u202Efdp.exe"},
        {"left-to-right and right-to-left marks", "\xE2\x80\x8E" "x\xE2\x80\x8F", "\\u200Ex\\u200F"},
        {"isolates and word joiner", "\xE2\x81\xA6" "x\xE2\x81\xA9\xE2\x81\xA0", "\\u2066x\\u2069\\u2060"},
        {"byte-order mark inside", "a\xEF\xBB\xBF" "b", "a\\uFEFFb"},
        {"Arabic letter mark", "\xD8\x9C" "x", "\\u061Cx"},
        {"Mongolian vowel separator", "\xE1\xA0\x8E" "x", "\\u180Ex"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
        {"tag character", "x\xF3\xA0\x80\x81", "x\\U000E0001"},
        {"visible neighbours stay", "\xE2\x80\x90\xE2\x80\xB0\xE2\x81\xB0\xF0\x9F\x98\x80",
         "\xE2\x80\x90\xE2\x80\xB0\xE2\x81\xB0\xF0\x9F\x98\x80"}, // ‐ ‰ ⁰ 😀
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayText(c.in), c.shown) << c.name;
}

TEST(StringList, SplitsAtEveryKindOfLineEnd)
{
    // A CR, an LF or a CRLF each ends a line. "\r\r\n" is a lone CR then a CRLF, hence one empty
    // line between, and a line end at the very end opens no further line.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"\r\n", {""}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n\r", {"", ""}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(list.Items().ToVector(), c.lines) << testing::PrintToString(c.text);
        EXPECT_EQ(list.Count(), static_cast<int32_t>(c.lines.size()));
    }
    // Text puts CRLF after every line, the last included, whatever line ends the input had.
    TStringList list;
    list.SetText("x\ny");
    EXPECT_EQ(list.Text(), "x\r\ny\r\n");
    // Two lines hold indexes 0 and 1, so index 2 raises.
    EXPECT_THROW(list[2], ERangeError);
}

TEST(StringArray, BehavesAsADynamicArrayOfStrings)
{
    TStringArray a;
    // SetLength fills new slots with empty strings, which Set can fill in any order; Add appends
    // past the length.
    a.SetLength(2);
    a.Set(1, "bb");
    a.Set(0, "a");
    a.Add("ccc");
    EXPECT_EQ(a.ToVector(), (std::vector<std::string>{"a", "bb", "ccc"}));
    a.Set(0, "");
    a.Set(1, "B");
    EXPECT_EQ(a.ToVector(), (std::vector<std::string>{"", "B", "ccc"}));
    // TotalChars sums the lengths: 0 + 1 + 3 = 4.
    EXPECT_EQ(a.TotalChars(), 4u);
    // Join puts the separator after every item, the last included, so an empty first item leaves a
    // leading bar.
    EXPECT_EQ(a.Join("|"), "|B|ccc|");
    // Shrinking drops items from the end. Index 1 is then past the end and raises, as any larger
    // index does.
    a.SetLength(1);
    EXPECT_EQ(a.ToVector(), std::vector<std::string>{""});
    EXPECT_THROW(a[1], ERangeError);
    try {
        a[5];
        ADD_FAILURE() << "a[5] past the end did not raise";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), "Range check error");
    }
}

// Lines split from a text keep their line ends between them; every change must still see only
// the lines.
TEST(StringArray, SplitLinesStayEditable)
{
    TStringList list;
    // "\n\r" is two line ends, giving the empty third line. The array taken from the list must
    // count only the lines' own characters, not their line ends: 2 + 1 + 0 + 2 = 5.
    list.SetText("aa\r\nb\n\rcc\r\n");
    TStringArray a = list.TakeItems();
    ASSERT_EQ(a.ToVector(), (std::vector<std::string>{"aa", "b", "", "cc"}));
    EXPECT_EQ(a.TotalChars(), 5u);
    // Replacing "b" with three characters and "aa" with none keeps the total at 0 + 3 + 0 + 2 = 5.
    a.Set(1, "BBB");
    a.Set(0, "");
    EXPECT_EQ(a.ToVector(), (std::vector<std::string>{"", "BBB", "", "cc"}));
    EXPECT_EQ(a.TotalChars(), 5u);
    a.Add("d");
    EXPECT_EQ(a.Join("|"), "|BBB||cc|d|");
    // SetLength(2) then Add leaves "", "BBB", "e", which is 0 + 3 + 1 = 4 characters.
    a.SetLength(2);
    a.Add("e");
    EXPECT_EQ(a.ToVector(), (std::vector<std::string>{"", "BBB", "e"}));
    EXPECT_EQ(a.TotalChars(), 4u);

    TStringArray b;
    // Add with a second argument stores that line end after the item. Storage shows it, but
    // ToVector, Join and TotalChars leave it out.
    b.Add("12", "\r\n");
    b.Add("34", "\r\n");
    EXPECT_EQ(b.Storage(), "12\r\n34\r\n");
    b.Add("5");
    b.Set(1, "x");
    EXPECT_EQ(b.ToVector(), (std::vector<std::string>{"12", "x", "5"}));
    // Items added with and without line ends mix freely; after the changes the count is 2 + 1 + 1
    // + 1 = 5.
    b.Add("6", "\n");
    b.Set(3, "7");
    EXPECT_EQ(b.Join("|"), "12|x|5|7|");
    EXPECT_EQ(b.TotalChars(), 5u);
}

class FileServices : public TempDirTest {};

TEST_F(FileServices, StringListReadsByteOrderMarksAndFallsBackToWindows1252)
{
    // A UTF-8 mark is dropped. A UTF-16 mark in either byte order picks how the rest is read and
    // turned into UTF-8. Bytes without a mark that are not UTF-8 are read as Windows-1252. The
    // UTF-16 strings give their length because they hold zero bytes.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"\xEF\xBB\xBF" "41\r\n\xE6\xB5\x8B", {"41", "\xE6\xB5\x8B"}},
        {std::string("\xFF\xFE" "4\0" "1\0\r\0\n\0" "B\0", 12), {"41", "B"}},
        {std::string("\xFE\xFF\0" "4\0" "1\0\n\0" "B", 10), {"41", "B"}},
        {"caf\xE9\n41", {"caf\xC3\xA9", "41"}},
    };
    for (const auto& c : cases) {
        WriteFile(Path("t.txt"), c.bytes);
        TStringList list;
        list.LoadFromFile(Path("t.txt"));
        EXPECT_EQ(list.Items().ToVector(), c.lines) << testing::PrintToString(c.bytes);
    }
    // A line end at the very end opens no further line, in UTF-16 too.
    WriteFile(Path("t.txt"), std::string("\xFF\xFE" "4\0\n\0", 6));
    TStringList list;
    list.LoadFromFile(Path("t.txt"));
    EXPECT_EQ(list.Items().ToVector(), std::vector<std::string>{"4"});
}

TEST_F(FileServices, OpenAndCreateErrorsNameTheFileAndTheReason)
{
    TMemoryStream m;
    try {
        // The message names the path in double quotes, followed by the system's reason for the
        // failure.
        m.LoadFromFile(Path("missing"));
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + Path("missing") + "\". No such file or directory");
    }
    // A folder cannot be loaded either, and gives the same kind of error.
    EXPECT_THROW(TStringList().LoadFromFile(Dir), EFOpenError); // a folder
    try {
        // Creating under a folder that does not exist fails with the create error, not the open
        // error.
        TFileStream f(Path("no/such/folder"), fmCreate | fmOpenWrite);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + Path("no/such/folder") + "\". No such file or directory");
    }
}

TEST_F(FileServices, StreamsReadAndWriteOneByteAtATime)
{
    TMemoryStream m;
    // One-byte writes grow the memory stream; reading past its three bytes raises with a fixed
    // message.
    for (uint8_t b : {1, 2, 3})
        m.WriteBuffer(&b, 1);
    EXPECT_EQ(m.Size(), 3);
    m.SetPosition(0);
    uint8_t got[3];
    for (auto& b : got)
        m.ReadBuffer(&b, 1);
    EXPECT_EQ(got[2], 3);
    try {
        m.ReadBuffer(got, 1);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }

    {
        TFileStream out(Path("f.bin"), fmCreate | fmOpenWrite);
        for (int i = 0; i < 300000; ++i) {
            // Byte i is i cut to eight bits, so reading back byte 299999 checks that the very last
            // write reached the file once the stream was destroyed.
            const auto b = static_cast<uint8_t>(i);
            out.WriteBuffer(&b, 1);
        }
        EXPECT_EQ(out.Position(), 300000);
    } // the destructor keeps what was buffered
    TFileStream in(Path("f.bin"), fmOpenRead);
    EXPECT_EQ(in.Size(), 300000);
    in.SetPosition(299999);
    uint8_t b;
    in.ReadBuffer(&b, 1);
    EXPECT_EQ(b, static_cast<uint8_t>(299999));
    EXPECT_THROW(in.ReadBuffer(&b, 1), EReadError);

    TFileStream full("/dev/full", fmOpenWrite);
    // The one-byte write succeeds; the device's lack of space only shows when Flush is called.
    full.WriteBuffer(&b, 1);
    try {
        full.Flush();
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
}

// Before its first read or write a file stream has no buffer, and an empty memory stream no block:
// an empty block then copies nothing.
TEST_F(FileServices, EmptyBlocksCopyNothingBeforeAnyBufferExists)
{
    // Saving an empty memory stream writes an empty file.
    TMemoryStream().SaveToFile(Path("empty.bin"));
    EXPECT_EQ(ReadFileBytes(Path("empty.bin")), "");
    {
        TFileStream out(Path("one.bin"), fmCreate | fmOpenWrite);
        // Null pointers with zero length are accepted before and after a buffer exists, in writes
        // and reads alike, and move nothing: the file holds only the one byte.
        out.WriteBuffer(nullptr, 0);
        const uint8_t b = 7;
        out.WriteBuffer(&b, 1);
        out.WriteBuffer(nullptr, 0);
    }
    TFileStream in(Path("one.bin"), fmOpenRead);
    in.ReadBuffer(nullptr, 0);
    uint8_t b = 0;
    in.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 7);
    in.ReadBuffer(nullptr, 0);
    EXPECT_THROW(in.ReadBuffer(&b, 1), EReadError);
}

TEST_F(FileServices, TextFileWritesCrLfLinesAndRaisesInOutErrors)
{
    TextFile f;
    AssignFile(f, Path("t.txt"));
    // Write adds the text as it is and Writeln adds CRLF after it; Writeln with no text writes
    // CRLF alone.
    Rewrite(f);
    Write(f, "ab");
    Writeln(f, "c");
    Writeln(f);
    CloseFile(f);
    EXPECT_EQ(ReadFile(Path("t.txt")), "abc\r\n\r\n");

    // A string larger than the buffer, between small ones, keeps its place.
    const std::string big(200000, 'z');
    // Rewrite on the same assigned file starts it over, so the earlier content is gone.
    Rewrite(f);
    Write(f, "a");
    Writeln(f, big);
    Write(f, "b");
    CloseFile(f);
    EXPECT_EQ(ReadFile(Path("t.txt")), "a" + big + "\r\nb");

    TextFile bad;
    AssignFile(bad, Path("none/t.txt"));
    // Opening a file under a missing folder raises at Rewrite.
    EXPECT_THROW(Rewrite(bad), EInOutError);

    TextFile full;
    AssignFile(full, "/dev/full");
    // The write to the full device raises nothing here; CloseFile raises, with the system code
    // ENOSPC.
    Rewrite(full);
    Writeln(full, "x");
    try {
        CloseFile(full);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ENOSPC);
    }
}
