// The hexadecimal line codec and the binary-digit header codec.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/HeaderText.h"
#include "engine/HexCodec.h"
#include "engine/HexKernels.h"
#include "ScratchFolder.h"

namespace {

// Records every callback in the order it came.
struct Recorder {
    std::vector<std::string> calls;
    void Line(std::string_view line, int32_t no) { calls.push_back("line " + std::string(line) + " " + std::to_string(no)); }
    void Progress(int64_t pos, int64_t max) { calls.push_back("progress " + std::to_string(pos) + "/" + std::to_string(max)); }
    TOnHexLine OnLine() { return TOnHexLine::Of<&Recorder::Line>(this); }
    TOnProgress OnProgress() { return TOnProgress::Of<&Recorder::Progress>(this); }
};

TMemoryStream StreamOf(const std::string& bytes)
{
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
    return m;
}

} // namespace

struct HexLinesCase {
    std::string bytes;
    int32_t lineLength;
    std::vector<std::string> calls;
    std::string text;
};

void PrintTo(const HexLinesCase& c, std::ostream* os)
{
    *os << c.bytes.size() << " bytes by " << c.lineLength;
}

class StreamToHexLinesTest : public testing::TestWithParam<HexLinesCase> {};

TEST_P(StreamToHexLinesTest, CallsBackInOrder)
{
    const auto& c = GetParam();
    TMemoryStream m = StreamOf(c.bytes);
    m.SetPosition(2 % (c.bytes.size() + 1)); // the codec starts from 0 whatever the position
    Recorder r;
    std::string text = "stale";
    StreamToHexLines(m, c.lineLength, text, r.OnLine(), r.OnProgress());
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(text, c.text);

    // The plain stream type takes the same road.
    Recorder r2;
    StreamToHexLines(static_cast<TStream&>(m), c.lineLength, text, r2.OnLine(), r2.OnProgress());
    EXPECT_EQ(r2.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamToHexLinesTest,
    testing::Values(
        HexLinesCase{"ABC", 2, {"progress 1/3", "line 4142 1", "progress 2/3", "progress 3/3", "line 43 2"}, ""},
        HexLinesCase{"ABCD", 2, {"progress 1/4", "line 4142 1", "progress 2/4", "progress 3/4", "line 4344 2", "progress 4/4", "line  3"}, ""},
        HexLinesCase{"ABC", 0, {"progress 1/3", "progress 2/3", "progress 3/3"}, "414243"},
        HexLinesCase{"ABC", 5, {"progress 1/3", "progress 2/3", "progress 3/3", "line 414243 1"}, ""},
        HexLinesCase{"ABC", -1, {"progress 1/3", "progress 2/3", "progress 3/3", "line 414243 1"}, ""},
        HexLinesCase{std::string("\x00\x0A\xFF", 3), 1, {"line 00 1", "progress 1/3", "line 0A 2", "progress 2/3", "line FF 3", "progress 3/3", "line  4"}, ""}));

// A file stream hands its read-ahead to the codec in blocks: the calls must be those of a memory
// stream, across block boundaries too, with and without progress events. About a second: each
// line length reads 150 KB, past two read-aheads, through both roads with every call recorded.
class StreamToHexLinesFile : public TempDirTest {};

TEST_F(StreamToHexLinesFile, MatchesTheByteByByteRoad)
{
    std::string bytes(150001, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(Path("in.bin"), bytes);
    for (int32_t lineLength : {1, 7, 32, -1, 0}) {
        for (bool progress : {true, false}) {
            TMemoryStream m = StreamOf(bytes);
            Recorder want;
            std::string wantText;
            StreamToHexLines(m, lineLength, wantText, want.OnLine(), progress ? want.OnProgress() : TOnProgress());
            TFileStream f(Path("in.bin"), fmOpenRead);
            Recorder got;
            std::string gotText;
            StreamToHexLines(f, lineLength, gotText, got.OnLine(), progress ? got.OnProgress() : TOnProgress());
            EXPECT_EQ(got.calls, want.calls) << lineLength << " " << progress;
            EXPECT_EQ(gotText, wantText);
        }
    }
}

// A stream that hands out at most 5 bytes a read: the plain stream road, with short reads.
class TrickleStream final : public TStream {
public:
    explicit TrickleStream(std::string Bytes) : FBytes(std::move(Bytes)) {}
    int64_t Read(void* Buffer, int64_t Count) override
    {
        const auto n = std::min<int64_t>({Count, 5, static_cast<int64_t>(FBytes.size()) - FPos});
        std::memcpy(Buffer, FBytes.data() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : static_cast<int64_t>(FBytes.size()) + Offset;
        return FPos;
    }

private:
    std::string FBytes;
    int64_t FPos = 0;
};

// The calls a stream read one byte at a time gives: each pair onto the line, a full line out, then
// the byte's progress event; the last line (LineLength not 0) at the end.
Recorder ByteByByteModel(const std::string& bytes, int32_t lineLength, bool progress, std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    Recorder r;
    std::string line;
    int32_t lineNo = 0;
    text.clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        (lineLength == 0 ? text : line) += {digits[b >> 4], digits[b & 15]};
        if (lineLength > 0 && line.size() == 2 * static_cast<size_t>(lineLength)) {
            r.Line(line, ++lineNo);
            line.clear();
        }
        if (progress)
            r.Progress(static_cast<int64_t>(i) + 1, static_cast<int64_t>(bytes.size()));
    }
    if (lineLength != 0)
        r.Line(line, lineNo + 1);
    return r;
}

// Test names show the version's name rather than the bytes of the struct.
inline void PrintTo(const THexKernel& k, std::ostream* os)
{
    *os << k.Name;
}

// Every version of the hex kernels, chosen in turn for the codec.
class HexCodecKernelTest : public TempDirTest, public testing::WithParamInterface<THexKernel> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        FBefore = ActiveHexKernel();
        ASSERT_TRUE(SelectHexKernel(GetParam().Name));
    }
    void TearDown() override { SelectHexKernel(FBefore); }

private:
    std::string FBefore;
};

// Sizes around the vector widths and the file stream's 64 KiB read-ahead; every stream road,
// with and without progress events, gives the calls and text of the byte-by-byte model (a second
// or so on a busy machine, for the sizes past the read-ahead).
TEST_P(HexCodecKernelTest, EveryStreamRoadMatchesTheByteByByteModel)
{
    for (const size_t size : {1, 15, 16, 17, 33, 65, 1000, 65535, 65536, 65537, 131073}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 131 + i / 253);
        WriteFile(Path("in.bin"), bytes);
        // Per-byte events on the large sizes for one line length only, and none on the largest.
        const bool big = size > 1000;
        for (const int32_t lineLength : {0, 1, 7, 32, 100, 4096, -1}) {
            for (const bool progress : {false, true}) {
                if (big && progress && (lineLength != 32 || size > 70000))
                    continue;
                std::string wantText;
                const Recorder want = ByteByByteModel(bytes, lineLength, progress, wantText);
                const auto run = [&](auto& stream, const char* road) {
                    Recorder got;
                    std::string text = "stale";
                    StreamToHexLines(stream, lineLength, text, got.OnLine(), progress ? got.OnProgress() : TOnProgress());
                    EXPECT_EQ(got.calls, want.calls) << road << " " << size << " by " << lineLength << " " << progress;
                    EXPECT_EQ(text, wantText) << road << " " << size << " by " << lineLength << " " << progress;
                };
                TMemoryStream m = StreamOf(bytes);
                run(m, "memory");
                TFileStream f(Path("in.bin"), fmOpenRead);
                run(f, "file");
                TrickleStream t(bytes);
                run(static_cast<TStream&>(t), "plain");
            }
        }
    }
}

// One long line with a bad pair on either side of the codec's 4096-pair block and at its ends:
// with or without events, the bytes before it are written and the same pair is named.
TEST_P(HexCodecKernelTest, BadPairAcrossBlocksKeepsTheBytesBeforeIt)
{
    std::string bytes(9000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 17 + 3);
    std::string good;
    ByteByByteModel(bytes, 0, false, good);
    for (const size_t at : {0, 31, 32, 4095, 4096, 4097, 8191, 8192, 8999}) {
        std::string text = good;
        text[2 * at + 1] = 'g';
        for (const bool progress : {false, true}) {
            TMemoryStream m;
            Recorder r;
            try {
                HexTextToStream(m, "41\r\n" + text + "\r\n", progress ? r.OnProgress() : TOnProgress());
                ADD_FAILURE() << at;
            } catch (const EHexPairError& e) {
                EXPECT_EQ(e.Message(), "'$" + text.substr(2 * at, 2) + "' is not a valid integer value") << at;
                EXPECT_EQ(e.LineNo, 2);
            }
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())),
                      "A" + bytes.substr(0, at))
                << at << " " << progress;
            EXPECT_EQ(r.calls.size(), progress ? at + 1 : 0u) << at;
        }
    }
    // And the whole line, in both cases of the digits, comes back.
    for (char& c : good)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TMemoryStream m;
    HexTextToStream(m, good, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())), bytes);
}

INSTANTIATE_TEST_SUITE_P(Versions, HexCodecKernelTest, testing::ValuesIn(SupportedHexKernels()),
                         [](const testing::TestParamInfo<THexKernel>& info) { return std::string(info.param.Name); });

TEST(StreamToHexLines, EmptyStreamIsAReadErrorBeforeAnyCallback)
{
    for (int32_t lineLength : {0, 2}) {
        TMemoryStream m;
        Recorder r;
        std::string text = "stale";
        try {
            StreamToHexLines(m, lineLength, text, r.OnLine(), r.OnProgress());
            FAIL();
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), "Stream read error");
        }
        EXPECT_TRUE(r.calls.empty());
        EXPECT_EQ(text, "");
    }
}

TEST(HexTextToStream, WritesThePairsOfEveryLine)
{
    const struct {
        std::string text;
        std::string bytes;
        int64_t max;
    } cases[] = {
        {"4142\r\n43\r\n", "ABC", 3},
        {"\r\n4142\r\n43\r\n\r\n", "ABC", 3},
        {"4142\n43", "ABC", 3},
        {"4142\r43\r", "ABC", 3},
        {"4a4B", "JK", 2},
        {"414\r\n424\r\n", "AB", 3},
        {"41\xC3\xA9\r\n", "A", 2}, // the lone last character is one character, not two bytes
        {"41\xE6\xB5\x8B", "A", 2},
    };
    for (const auto& c : cases) {
        TMemoryStream m;
        Recorder r;
        HexTextToStream(m, c.text, r.OnProgress());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())), c.bytes) << c.text;
        ASSERT_EQ(r.calls.size(), c.bytes.size());
        EXPECT_EQ(r.calls.back(), "progress " + std::to_string(c.bytes.size()) + "/" + std::to_string(c.max));
    }
    TMemoryStream m;
    Recorder r;
    HexTextToStream(m, "", r.OnProgress());
    EXPECT_EQ(m.Size(), 0);
    EXPECT_TRUE(r.calls.empty());
}

TEST(HexTextToStream, BadPairKeepsTheBytesBeforeItAndNamesItsLine)
{
    const struct {
        std::string text;
        std::string shown;
        std::string written;
        int64_t line;
    } cases[] = {
        {"4142\r\n434G\r\n", "$4G", "ABC", 2},
        {"41\r\n\r\nzz", "$zz", "A", 3},
        {"41 42", "$ 4", "A", 1},
        {"41\xE6\xB5\x8B" "42", "$\xE6\xB5\x8B" "4", "A", 1}, // a pair is two characters, as typed
    };
    for (const auto& c : cases) {
        TMemoryStream m;
        try {
            HexTextToStream(m, c.text, nullptr);
            ADD_FAILURE() << c.text;
        } catch (const EHexPairError& e) {
            EXPECT_EQ(e.Message(), "'" + c.shown + "' is not a valid integer value");
            EXPECT_EQ(e.LineNo, c.line);
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())), c.written);
    }
}

class HexTextToFileTest : public TempDirTest {};

TEST_F(HexTextToFileTest, CreatesTheFileAnewAndKeepsBytesBeforeAnError)
{
    WriteFile(Path("out"), "old contents");
    HexTextToFile(Path("out"), "", nullptr);
    EXPECT_EQ(ReadFile(Path("out")), "");
    EXPECT_THROW(HexTextToFile(Path("out"), "4142\r\nXY", nullptr), EConvertError);
    EXPECT_EQ(ReadFile(Path("out")), "AB");
    EXPECT_THROW(HexTextToFile(Path("none/out"), "41", nullptr), EFCreateError);
    EXPECT_FALSE(Exists(Path("none")));
}

TEST(BinaryDigits, ConvertBothWays)
{
    EXPECT_EQ(HexDigitsToBin("09AF"), "0000100110101111");
    EXPECT_EQ(HexDigitsToBin("a1x"), "0001");
    EXPECT_EQ(BinDigitsToHex("111"), "7");
    EXPECT_EQ(BinDigitsToHex("00111100"), "3C");
    EXPECT_EQ(BinDigitsToHex("0011x100"), "3");
    EXPECT_EQ(BinDigitsToText("0100000101111111"), "A\x7F");
    EXPECT_EQ(TextToBinDigits("   "), "");
    EXPECT_EQ(TextToBinDigits(" <"), "0010000000111100");
    EXPECT_EQ(TextToBinDigits("\xE6"), "11100110");
    EXPECT_EQ(BinDigitsToText("001111000011"), "\x3C\x30");
    EXPECT_EQ(BinDigitsToText(" \t"), "");
    EXPECT_EQ(BinDigitsToText("4142"), "");
    const std::string all = [] {
        std::string s;
        for (int i = 1; i < 256; ++i)
            s += static_cast<char>(i);
        return s;
    }();
    EXPECT_EQ(BinDigitsToText(TextToBinDigits(all)), all);
}

TEST(SplitText, AlwaysGivesAtLeastOnePiece)
{
    const struct {
        std::string text, sep;
        std::vector<std::string> parts;
    } cases[] = {
        {"a|b|", "|", {"a", "b", ""}},
        {"", "|", {""}},
        {"a.bin", "|", {"a.bin"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
        {"a|b", "", {"a|b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitText(c.text, c.sep).ToVector(), c.parts) << c.text;
}

TEST(TextBetween, TakesTheTextBetweenTheFirstMarkers)
{
    const struct {
        std::string text, start, end, result;
    } cases[] = {
        {"x<a.bin||3>y", "<", ">", "a.bin||3"},
        {"x>y<z", "<", ">", ""},
        {"ab>c", "<", ">", "ab"},
        {"a<bc", "<", ">", ""},
        {"<>", "<", ">", ""},
        {"xSTARTmidend", "start", "END", "mid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.result) << c.text;
}
