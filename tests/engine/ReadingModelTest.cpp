// The reading model itself, where its rules are not obvious from a glance: the fuzz targets trust
// it as their oracle, so a fault here would hide one in the reader.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>

#include "ReadingModel.h"
#include "ScratchFolder.h"
#include "engine/Commands.h"
#include "engine/HeaderText.h"

namespace {

// Builds the header line the engine writes for a file with only its name and size set, so "4142"
// after H2 restores exactly the two bytes its count asks for.
std::string Header(const std::string& Name, uint32_t Size)
{
    THexquillHeader h;
    h.FileName = Name;
    h.Size = Size;
    return HeaderLineOf(h);
}

// One case of the Verdicts table: Bytes stays empty unless the text restores, and Line stays 0
// unless the verdict points at a line, counted from 1.
struct TRow {
    const char* What;
    std::string Text;
    TModelVerdict Verdict;
    std::string Bytes; // when restored
    int64_t Line = 0;  // for a bad pair or a header among the pairs
};

const std::string H2 = Header("a", 2);

} // namespace

// Each row's text goes to the model alone. The header rows cut H2 as a string of digits, since its
// text is written as binary digits, eight to a byte.
TEST(ReadingModel, Verdicts)
{
    // The header is broken after its 30th digit with a trailing space before the line end, the
    // soft break of format=flowed. The same break without that space, or with a blank line after
    // it, is damage in the rows below.
    const std::string flowed = H2.substr(0, 30) + " \r\n" + H2.substr(30) + "\r\n4142\r\n";
    const TRow rows[] = {
        {"UTF-16LE mark, no header", std::string("\xFF\xFE" "4\0" "1\0\r\0\n\0", 10), TModelVerdict::Restored, "A"},
        {"UTF-16BE mark, odd byte at the end", std::string("\xFE\xFF\0" "4\0" "1\0", 7), TModelVerdict::BadPair, "", 1},
        {"UTF-8 mark, no header", "\xEF\xBB\xBF" "4142", TModelVerdict::Restored, "AB"},
        {"Windows-1252 no-break space between digits", "41\xA0" "4\xA0" "2", TModelVerdict::Restored, "AB"},
        {"pairs cross an odd re-wrap", H2 + "\r\n414\r\n2\r\n", TModelVerdict::Restored, "AB"},
        {"header wrapped format=flowed, quoted", "> " + flowed, TModelVerdict::Restored, "AB"},
        {"header's line end lost", H2 + "4142", TModelVerdict::Restored, "AB"},
        {"greeting and signature", "Hi,\r\n\r\n" + H2 + "\r\n41 42=\r\n\r\n-- \r\nJo\r\n", TModelVerdict::Restored, "AB"},
        {"prose right after the last pair", H2 + "\r\n4142 43 cheers\r\n", TModelVerdict::Restored, "AB"},
        {"a pair past the count, then a signature", H2 + "\r\n4142\r\n43\r\n-- \r\n", TModelVerdict::MoreBytes, ""},
        {"a lone digit past the count", H2 + "\r\n41424\r\n", TModelVerdict::MoreBytes, ""},
        {"a lone digit before the count", H2 + "\r\n414\r\n", TModelVerdict::FewerBytes, ""},
        {"a lone digit, no header", "414\r\n", TModelVerdict::BadPair, "", 1},
        {"a header digit changed into another hex digit", "0011140" + H2.substr(7) + "\r\n4142\r\n",
         TModelVerdict::DamagedHeader, ""},
        {"a space inside the header's digits", H2.substr(0, 30) + " " + H2.substr(30) + "\r\n4142\r\n",
         TModelVerdict::DamagedHeader, ""},
        {"header wrapped, then a blank line", H2.substr(0, 30) + "\r\n\r\n" + H2.substr(30) + "\r\n4142\r\n",
         TModelVerdict::DamagedHeader, ""},
        {"header one digit short in front", H2.substr(1) + "\r\n4142\r\n", TModelVerdict::DamagedHeader, ""},
        {"the digits of < two characters in", "4F" + H2 + "\r\n", TModelVerdict::DamagedHeader, ""},
        {"39 digits, one of the first eight lost", "0011110" + std::string(32, '1') + "\r\n", TModelVerdict::DamagedHeader, ""},
        {"37 digits, one lost, are data", "0111100" + std::string(30, '0') + "\r\n", TModelVerdict::BadPair, "", 1},
        {"prose before headerless pairs", "Hi Bob\r\n4142\r\n", TModelVerdict::BadPair, "", 1},
        {"a header among the pairs", "4142\r\n" + H2 + "\r\n", TModelVerdict::HeaderAmongPairs, "", 2},
        {"quote marks and spaces only", ">\r\n> >  \r\n=\r\n", TModelVerdict::Empty, ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.What);
        const TModelResult r = ModelRead(row.Text);
        // Comparing the names instead of the enum values makes a failure print readable verdicts.
        EXPECT_STREQ(ModelVerdictName(r.Verdict), ModelVerdictName(row.Verdict));
        EXPECT_EQ(r.Bytes, row.Bytes);
        EXPECT_EQ(r.Line, row.Line);
    }
}

// The size field: the model and the engine's header parsing take and refuse the same fields.
TEST(ReadingModel, SizeFieldAsTheEngineParsesIt)
{
    // Each field is parsed by the engine after "a||", where it is read as the size. The field
    // 4294967295 is the largest uint32_t value, so the list probes both sides of the limit along
    // with signs, spaces, other bases and exponents.
    for (const char* field : {"", " ", " 3", "3 ", "\t3", "+3", "-0", "-3", "-", "$10", "$", "0x10", "1e3", "3.0",
                              "4294967295", "4294967296", "99999999999999999999", "0000000007", "\xD9\xA3"}) {
        SCOPED_TRACE(field);
        THexquillHeader h;
        bool parsed = true;
        try {
            // The engine reports a refused field only by throwing EHeaderDamaged, so parsed stays
            // true exactly when no exception is thrown.
            ParseHeaderText(std::string("a||") + field, h);
        } catch (const EHeaderDamaged&) {
            parsed = false;
        }
        const auto model = ModelSizeValue(field);
        // Both must accept or both refuse; the values are compared only when both accept, because
        // a refused field has no value.
        EXPECT_EQ(parsed, model.has_value());
        if (parsed && model) {
            EXPECT_EQ(h.Size, *model);
        }
    }
}

// A plain number with more than ten digits, its leading zeros: the value decides.
TEST(ReadingModel, SizeFieldLeadingZeros)
{
    // Twenty digits are accepted when their value fits: 7 does, while 4294967296 is one past the
    // uint32_t range and is refused however many zeros lead it.
    EXPECT_EQ(ModelSizeValue("00000000000000000007"), 7u);
    EXPECT_FALSE(ModelSizeValue("00000000004294967296"));
}

namespace {

uint32_t ZCrc(const std::string& Bytes)
{
    // zlib's crc32 with a starting value of 0 is the standard CRC-32 of the bytes.
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uInt>(Bytes.size())));
}

// The header line of part Index of Count of the file "f" (Whole its bytes), holding Bytes at Offset.
std::string PartHeader(const std::string& Whole, uint32_t Index, uint32_t Count, uint32_t Offset, const std::string& Bytes,
                       bool WholeCrc = false)
{
    // Size and the optional whole checksum describe the entire file, while Part records this
    // part's index, count, offset, length and its own checksum. The rows below build bad joins by
    // giving these fields values that disagree.
    THexquillHeader h;
    h.FileName = "f";
    h.Size = static_cast<uint32_t>(Whole.size());
    if (WholeCrc)
        h.Crc32 = ZCrc(Whole);
    h.Part = THexquillHeader::TPart{Index, Count, Offset, static_cast<uint32_t>(Bytes.size()), ZCrc(Bytes)};
    return HeaderLineOf(h);
}

} // namespace

// Parts joined: each part's own count and checksum, a header's start ending a part once its count
// is reached, whatever lies between parts passed over. The engine's check gives the same verdict.
TEST(ReadingModel, JoinsPartsAsTheEngineDoes)
{
    // The file "ABCDEF" is split into three two-byte parts at offsets 0, 2 and 4, whose pairs
    // spell "AB", "CD" and "EF".
    const std::string whole = "ABCDEF";
    const std::string p1 = PartHeader(whole, 1, 3, 0, "AB") + "\r\n4142\r\n";
    const std::string p2 = PartHeader(whole, 2, 3, 2, "CD") + "\r\n4344\r\n";
    const std::string p3 = PartHeader(whole, 3, 3, 4, "EF") + "\r\n4546\r\n";
    // Every part's own checksum matches its bytes, but each header records the size and checksum
    // of "ABCDEX". The joined "ABCDEF" therefore passes every part check and fails only the
    // whole-file checksum.
    const std::string wrongCrc = PartHeader("ABCDEX", 1, 3, 0, "AB", true) + "\r\n4142\r\n" +
                                 PartHeader("ABCDEX", 2, 3, 2, "CD", true) + "\r\n4344\r\n" +
                                 PartHeader("ABCDEX", 3, 3, 4, "EF", true) + "\r\n4546\r\n";
    // Part is the part number the verdict names, 0 when it names none. Line is the input line the
    // model reports.
    const struct {
        const char* What;
        std::string Text;
        TModelVerdict Verdict;
        uint32_t Part = 0;
        int64_t Line = 0;
    } rows[] = {
        {"in order", p1 + p2 + p3, TModelVerdict::Restored},
        {"any order, prose and quoting between", "Hi\r\n" + p3 + "-- \r\nJo\r\n\r\n> " + p1 + "thanks\r\n" + p2,
         TModelVerdict::Restored},
        {"a part's header glued to the last pair before it", p1.substr(0, p1.size() - 2) + p2 + p3, TModelVerdict::Restored},
        {"a part given twice", p1 + p2 + p1 + p3, TModelVerdict::Restored},
        {"a part missing", p1 + p3, TModelVerdict::PartsMissing},
        {"a bad pair in a part", p1 + PartHeader(whole, 2, 3, 2, "CD") + "\r\n43G4\r\n" + p3, TModelVerdict::PartDamaged, 2, 4},
        {"a pair too many before the next part", p1.substr(0, p1.size() - 2) + "43\r\n" + p2 + p3, TModelVerdict::PartDamaged, 1, 1},
        {"a part twice, differently", p1 + p2 + PartHeader(whole, 2, 3, 2, "CX") + "\r\n4358\r\n" + p3,
         TModelVerdict::PartsDiffer, 2, 5},
        {"parts that overlap", p1 + PartHeader(whole, 2, 3, 1, "CD") + "\r\n4344\r\n" + p3, TModelVerdict::PartsDoNotFit},
        {"the whole file's checksum wrong", wrongCrc, TModelVerdict::ChecksumMismatch},
        {"a damaged header after a part", p1 + "0011110" + p2.substr(8) + p3, TModelVerdict::DamagedHeader, 0, 3},
    };
    // Each row's text is also written to a file so the engine reads the same input and its verdict
    // can be matched against the model's.
    TScratchFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        const TModelResult m = ModelRead(row.Text);
        EXPECT_STREQ(ModelVerdictName(m.Verdict), ModelVerdictName(row.Verdict));
        // Only a restored text has bytes to compare, and they must be the whole file whatever the
        // order of its parts.
        if (m.Verdict == TModelVerdict::Restored) {
            EXPECT_EQ(m.Bytes, whole);
        }
        EXPECT_EQ(m.Part, row.Part);
        EXPECT_EQ(m.Line, row.Line);

        const std::string text = folder.File("t.txt", row.Text);
        TRestoreRequest request;
        request.TextFile = text;
        // CheckOnly asks the engine to read and verify without writing an output. Success means
        // the engine joined the parts, which only a Restored row allows.
        request.CheckOnly = true;
        try {
            RestoreToFile(request);
            EXPECT_EQ(row.Verdict, TModelVerdict::Restored) << "the engine joined it";
        } catch (const ECommandError& e) {
            // Maps each engine message id to the model verdict it matches. An error with any other
            // id fails the ASSERT below, which ends the whole test.
            static const std::pair<TMessageId, TModelVerdict> same[] = {
                {TMessageId::PartsMissing, TModelVerdict::PartsMissing},   {TMessageId::PartDamaged, TModelVerdict::PartDamaged},
                {TMessageId::PartsDiffer, TModelVerdict::PartsDiffer},     {TMessageId::PartsDoNotFit, TModelVerdict::PartsDoNotFit},
                {TMessageId::ChecksumMismatch, TModelVerdict::ChecksumMismatch}, {TMessageId::DamagedHeader, TModelVerdict::DamagedHeader}};
            const auto it = std::find_if(std::begin(same), std::end(same), [&](const auto& P) { return P.first == e.Id(); });
            ASSERT_NE(it, std::end(same)) << e.Message();
            EXPECT_STREQ(ModelVerdictName(it->second), ModelVerdictName(row.Verdict)) << e.Message();
            // When the row names a part, the engine's first message argument must be that part's
            // number written as text.
            if (row.Part) {
                EXPECT_EQ(e.Content().Arg(0), std::to_string(row.Part)) << e.Message();
            }
        }
    }
}

namespace {

// The header line of "name.bin" of Size bytes with its checks (Checked: the header's own too).
THexquillHeader Record(uint32_t Size, const std::string& Bytes, bool Checked)
{
    // The header records Size and the CRC of Bytes separately, so a caller could make them
    // disagree. Checked controls whether the header carries its own check.
    THexquillHeader h;
    h.FileName = "name.bin";
    h.Size = Size;
    h.Crc32 = ZCrc(Bytes);
    h.Checked = Checked;
    return h;
}

// Digits arrives as a copy. Any character other than '0' becomes '0', and '0' becomes '1'.
std::string Flipped(std::string Digits, size_t At)
{
    Digits[At] = Digits[At] == '0' ? '1' : '0';
    return Digits;
}

// Where byte K of the header line's text ("<" is byte 0) begins.
size_t DigitOfByte(const THexquillHeader& H, const std::string& Mark)
{
    // find gives the mark's index in the header text. Adding 1 steps over the opening "<" and
    // multiplying by 8 turns the byte into its first digit, so a mark at index 4 starts at digit
    // 40.
    return 8 * (1 + HeaderTextOf(H).find(Mark));
}

} // namespace

// A header whose check fails is read as the one header a single digit's mend makes hold, under
// its exact name; anything more is damage. A header without a check keeps its plain meaning, as
// its digits say. The engine reads each the same.
TEST(ReadingModel, HeaderCheckMendsOneDigit)
{
    const std::string bytes = "AB";
    const THexquillHeader checked = Record(2, bytes, true);
    const std::string line = HeaderLineOf(checked);
    // The closing ">" is the line's last byte, so its eight digits begin at close.
    const size_t close = line.size() - 8;
    // DigitOfByte gives the first digit of the "|". Adding 8 moves to the "C", and 3 more lands
    // inside it.
    const size_t label = DigitOfByte(checked, "|CHECK:") + 8 + 3; // inside the "C" of "CHECK"
    const THexquillHeader plain = Record(2, bytes, false);
    const std::string plainLine = HeaderLineOf(plain);
    const struct {
        const char* What;
        std::string Header;
        TModelVerdict Verdict;
        // Repaired means a single digit's mend was needed. Name is the file name expected after a
        // restore.
        bool Repaired = false;
        std::string Name = "name.bin"; // when restored
    } rows[] = {
        {"checked, intact", line, TModelVerdict::Restored},
        {"a digit of the name changed", Flipped(line, 8 + 5), TModelVerdict::Restored, true},
        {"a digit of the opening < changed", Flipped(line, 3), TModelVerdict::Restored, true},
        {"a digit of the closing > changed", Flipped(line, close + 6), TModelVerdict::Restored, true},
        {"a digit of the size changed", Flipped(line, DigitOfByte(checked, "|2|") + 8 + 7), TModelVerdict::Restored, true},
        {"the CHECK label damaged", Flipped(line, label), TModelVerdict::Restored, true},
        {"a digit of the check changed", Flipped(line, close - 3), TModelVerdict::Restored, true},
        {"a digit added in the name", line.substr(0, 20) + "1" + line.substr(20), TModelVerdict::Restored, true},
        {"a digit added in front", "1" + line, TModelVerdict::Restored, true},
        {"a digit lost in the name", line.substr(0, 20) + line.substr(21), TModelVerdict::Restored, true},
        {"a digit of the closing > lost", line.substr(0, line.size() - 1), TModelVerdict::Restored, true},
        {"the first digit lost", line.substr(1), TModelVerdict::Restored, true},
        {"two digits changed", Flipped(Flipped(line, 8 + 5), 8 * 3 + 6), TModelVerdict::DamagedHeader},
        {"one changed, one lost", Flipped(line, 8 + 5).substr(0, 40) + line.substr(41), TModelVerdict::DamagedHeader},
        {"plain, intact", plainLine, TModelVerdict::Restored},
        {"plain, a digit of the name changed: another name", Flipped(plainLine, 8 + 7), TModelVerdict::Restored, false,
         "oame.bin"},
        {"plain, a digit of the closing > changed", Flipped(plainLine, plainLine.size() - 2), TModelVerdict::DamagedHeader},
    };
    TScratchFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        const std::string text = "Hi,\r\n\r\n" + row.Header + "\r\n4142\r\n\r\n";
        const TModelResult m = ModelRead(text);
        ASSERT_STREQ(ModelVerdictName(m.Verdict), ModelVerdictName(row.Verdict));
        if (row.Verdict == TModelVerdict::Restored) {
            EXPECT_EQ(m.Bytes, bytes);
            ASSERT_TRUE(m.Header);
            EXPECT_EQ(m.Header->FileName, row.Name);
            // Repaired lists the lines of the headers that were mended, and stays empty when none
            // was.
            EXPECT_EQ(m.Repaired, row.Repaired ? std::vector<int64_t>{3} : std::vector<int64_t>{});
        }

        TRestoreRequest request;
        request.TextFile = folder.File("t.txt", text);
        request.CheckOnly = true;
        try {
            const TCommandResult r = RestoreToFile(request);
            EXPECT_EQ(row.Verdict, TModelVerdict::Restored) << "the engine restored it";
            EXPECT_EQ(r.Text.Header.FileName, row.Name);
            // The engine signals a mend only with a HeaderRepaired warning, so its presence must
            // match the row.
            const bool warned = std::any_of(r.Warnings.begin(), r.Warnings.end(), [](const TCommandWarning& W) {
                return W.Message.Id == TMessageId::HeaderRepaired;
            });
            EXPECT_EQ(warned, row.Repaired);
        } catch (const ECommandError& e) {
            // A refused header must fail as DamagedHeader, and only where the model also calls it
            // damage.
            EXPECT_EQ(e.Id(), TMessageId::DamagedHeader) << e.Message();
            EXPECT_EQ(row.Verdict, TModelVerdict::DamagedHeader) << e.Message();
        }
    }
}

// Whole texts and parts in one input: each file is its own set, known by everything its headers
// record of it, the checksum included.
TEST(ReadingModel, TellsFilesApart)
{
    // Builds a whole, checked text. Pairs is passed apart from Bytes so that a row can give pairs
    // that differ from the bytes its header describes, as "AB" with "4143" does.
    const auto wholeText = [](const std::string& Name, const std::string& Bytes, const std::string& Pairs, bool Crc = true) {
        THexquillHeader h;
        h.FileName = Name;
        h.Size = static_cast<uint32_t>(Bytes.size());
        if (Crc)
            h.Crc32 = ZCrc(Bytes);
        h.Checked = true;
        return HeaderLineOf(h) + "\r\n" + Pairs + "\r\n\r\n";
    };
    const std::string a = wholeText("a", "AB", "4142"), b = wholeText("b", "CD", "4344");
    const std::string newer = "ABCDEX";
    // Part 1 records the checksum of "ABCDEF", while parts 2 and 3 record that of "ABCDEX". These
    // are two files, each with parts missing.
    const std::string mixed = PartHeader("ABCDEF", 1, 3, 0, "AB", true) + "\r\n4142\r\n" +
                              PartHeader(newer, 2, 3, 2, "CD", true) + "\r\n4344\r\n" +
                              PartHeader(newer, 3, 3, 4, "EX", true) + "\r\n4558\r\n";
    // Files is the number of distinct files the model sees. The same name and size with a
    // different checksum counts as a second file. Without a checksum, both texts share one header,
    // and their differing bytes give PartsDiffer.
    const struct {
        const char* What;
        std::string Text;
        TModelVerdict Verdict;
        size_t Files;
    } rows[] = {
        {"a whole text twice", a + a, TModelVerdict::Restored, 1},
        {"two whole texts", a + b, TModelVerdict::Restored, 2},
        {"a whole text, then another of the same name and size", a + wholeText("a", "AC", "4143"), TModelVerdict::Restored, 2},
        {"a whole text without a checksum, then the same header with other bytes",
         wholeText("a", "AB", "4142", false) + wholeText("a", "AB", "4143", false), TModelVerdict::PartsDiffer, 1},
        {"parts of two versions of a file", mixed, TModelVerdict::PartsMissing, 2},
        {"a part's count over the file's size", PartHeader("AB", 1, 3, 0, "A") + "\r\n41\r\n", TModelVerdict::DamagedHeader, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        const TModelResult m = ModelRead(row.Text);
        EXPECT_STREQ(ModelVerdictName(m.Verdict), ModelVerdictName(row.Verdict));
        EXPECT_EQ(m.Files, row.Files);
        // Every restoring row begins with the text of "a", and the check expects its bytes.
        if (m.Verdict == TModelVerdict::Restored) {
            EXPECT_EQ(m.Bytes, "AB");
        }
    }
}

// The name's bytes as UTF-8 when they are, as GBK when they are its pairs, else as Windows-1252,
// cut to 64 bytes between characters: the model decodes them as the engine does.
TEST(ReadingModel, DecodesNamesAsTheEngineDoes)
{
    const struct {
        const char* What;
        std::string Name;
        std::string Read;
    } rows[] = {
        {"UTF-8", "\xE6\x8A\xA5\xE5\x91\x8A.pdf", "\xE6\x8A\xA5\xE5\x91\x8A.pdf"},
        {"GBK pairs", "\xB1\xA8\xB8\xE6.pdf", "\xE6\x8A\xA5\xE5\x91\x8A.pdf"},
        {"a byte that begins no GBK pair: Windows-1252", "\xB1" "a\x80.txt", "\xC2\xB1" "a\xE2\x82\xAC.txt"},
        {"an overlong UTF-8 form: Windows-1252", "\xC0\x80", "\xC3\x80\xE2\x82\xAC"},
        {"long, cut before a character", std::string(63, 'a') + "\xC3\xA9", std::string(63, 'a')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        THexquillHeader h;
        h.Size = 1;
        // The header of a one-byte file keeps its first eight digits, the opening "<", followed by
        // the digits of the row's name and "||1>" and one pair. Only the name's decoding varies.
        const TModelResult m = ModelRead(HeaderLineOf(h).substr(0, 8) + TextToBinDigits(row.Name + "||1>") + "\r\n41\r\n");
        ASSERT_TRUE(m.Header);
        EXPECT_EQ(m.Header->FileName, row.Read);
        // HeaderField is the engine's decoding of the same bytes. The model must agree with it,
        // including the 64-byte cut: 63 'a' plus a two-byte character is 65 bytes, so the cut
        // falls before that character.
        EXPECT_EQ(m.Header->FileName, HeaderField(row.Name));
    }
}
