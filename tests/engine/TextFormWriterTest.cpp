// The streamed text form against the converter's in-memory one: the same text for every size and
// line length, and the same bytes (or the same error) back from the same text.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "engine/LinuxDisk.h"
#include "engine/Hexquill.h"
#include "engine/HexKernels.h"
#include "rtl/FileIo.h"
#include "engine/TextFormReader.h"
#include "engine/TextFormWriter.h"

namespace {

// Holds one file descriptor opened with O_CLOEXEC and mode 0644 for created files. It closes the
// descriptor on destruction, and skips the close when open failed and left -1.
class TFd {
public:
    TFd(const std::string& path, int flags) : Fd(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Fd;
    // Fd is declared before Reader and Writer, so it is already opened when they are built from
    // it; reordering these members would hand them an unset descriptor.
    TFdSource Reader{Fd};
    TFdSink Writer{Fd};
};

} // namespace

class TextFormWriterTest : public TempDirTest {
protected:
    // The text form the converter writes for Bytes.
    std::string InMemoryText(const std::string& bytes, int32_t lineLength, bool header)
    {
        WriteFile(Path("m.bin"), bytes);
        TtsHexquill conv;
        conv.SetLineLength(lineLength);
        conv.SetWriteHeader(header);
        conv.LoadFromFile(Path("m.bin"), false);
        conv.SaveToFile(Path("m.txt"), true);
        return ReadFile(Path("m.txt"));
    }

    std::string StreamedText(const std::string& bytes, int32_t lineLength, bool header)
    {
        WriteFile(Path("s.bin"), bytes);
        // Mirrors the header the converter writes, but names s.bin; for 3 bytes the digits encode
        // "<s.bin||3>". Without a header the streamer gets an empty line.
        const std::string headerLine =
            header ? TextToBinDigits("<s.bin||" + std::to_string(bytes.size()) + ">") : std::string();
        TFd in(Path("s.bin"), O_RDONLY), out(Path("s.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        // The streamer returns how many source bytes it read, which must equal the size given.
        EXPECT_EQ(StreamTextForm(in.Reader, out.Writer, headerLine, lineLength, bytes.size()), bytes.size());
        return ReadFile(Path("s.txt"));
    }

    std::string StreamedRestore(const std::string& text)
    {
        WriteFile(Path("t.txt"), text);
        TFd in(Path("t.txt"), O_RDONLY), out(Path("t.bin"), O_WRONLY | O_CREAT | O_TRUNC);
        TFdSource source(in.Fd);
        // The reader is told the whole text's length up front.
        TTextFormReader reader(source, static_cast<int64_t>(text.size()));
        std::string result;
        THexquillHeader header;
        reader.ReadStart(header);
        // The marker lets callers check in one comparison that a header was found and what bytes
        // followed it.
        if (reader.HeaderFound())
            result = "header|";
        // Adapts the decoder's byte callback to write every decoded byte straight to t.bin.
        struct TSink {
            int Fd;
            void Add(const uint8_t* Bytes, size_t Count) { FileIo::WriteAllOrRaise(Fd, Bytes, Count); }
        } sink{out.Fd};
        try {
            // With a header, decoding stops at its size; without one there is no limit.
            reader.DecodeTo(TOnBytes::Of<&TSink::Add>(&sink), {}, reader.HeaderFound() ? header.Size : UINT64_MAX);
        } catch (const EHexPairError& e) {
            // The error becomes the result string, so a failed restore shows its line and message
            // in the failing comparison.
            return "line " + std::to_string(e.LineNo) + ": " + e.Message();
        }
        return result + ReadFile(Path("t.bin"));
    }
};

// A second or two: the sizes around the 256 KiB block and past three of them, for each line
// length, with and without a header, through both roads.
TEST_F(TextFormWriterTest, TextIsTheConvertersForEverySizeAndLineLength)
{
    const size_t block = StreamBlockBytes;
    const size_t sizes[] = {
        1, 2, 31, 32, 33, 99, 100, 101, block - 1, block, block + 1, (block / 100) * 100 + 1, 3 * block + 7};
    for (int32_t lineLength : {0, 1, 32, 100}) {
        for (size_t size : sizes) {
            // The seed differs per size and line length yet repeats between runs: size 33 with
            // line length 32 gives 33 * 131 + 32 = 4355.
            const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size * 131 + lineLength));
            for (bool header : {false, true}) {
                const std::string streamed = StreamedText(bytes, lineLength, header);
                // The converter names the file m.bin; the header is compared apart.
                std::string memory = InMemoryText(bytes, lineLength, header);
                // Only the first line, up to its first CR, is swapped for the s.bin header, so any
                // other difference still fails.
                if (header)
                    memory.replace(0, memory.find('\r'), TextToBinDigits("<s.bin||" + std::to_string(size) + ">"));
                ASSERT_EQ(streamed.size(), memory.size()) << "line length " << lineLength << ", size " << size;
                EXPECT_TRUE(streamed == memory) << "line length " << lineLength << ", size " << size;
                // Restoring is checked only for headed texts of at most 100000 bytes, which keeps
                // the loop short.
                if (!header || size > 100000)
                    continue;
                EXPECT_EQ(StreamedRestore(streamed), "header|" + bytes) << lineLength << " " << size;
            }
        }
    }
}

TEST_F(TextFormWriterTest, LongTextsComeBackWhole)
{
    const std::string bytes = RandomBytes(2 * StreamBlockBytes + 13, 7);
    for (int32_t lineLength : {0, 32})
        EXPECT_TRUE(StreamedRestore(StreamedText(bytes, lineLength, true)) == "header|" + bytes) << lineLength;
}

TEST_F(TextFormWriterTest, ReadsUtf16Texts)
{
    // Two pair lines, 4142 and 43, decode to "ABC" under a header of size 3.
    const std::string ascii = TextToBinDigits("<a.bin||3>") + "\r\n4142\r\n43\r\n\r\n";
    for (bool big : {false, true}) {
        // The byte order mark picks the order: FE FF is big-endian, FF FE little-endian.
        std::string text = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii)
            text += big ? std::string{'\0', c} : std::string{c, '\0'};
        EXPECT_EQ(StreamedRestore(text), "header|ABC") << big;
    }
}

TEST_F(TextFormWriterTest, AnEmptySourceIsAReadError)
{
    WriteFile(Path("e.bin"), "");
    TFd in(Path("e.bin"), O_RDONLY), out(Path("e.txt"), O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_THROW(StreamTextForm(in.Reader, out.Writer, "", 32, 0), EReadError);
}

TEST_F(TextFormWriterTest, ASourceThatGrewIsReadOneByteFurther)
{
    WriteFile(Path("g.bin"), "ABCD");
    TFd in(Path("g.bin"), O_RDONLY), out(Path("g.txt"), O_WRONLY | O_CREAT | O_TRUNC);
    // The file holds 4 bytes but 2 are expected; the streamer reads exactly one byte past the
    // count, returning 3, and no further.
    EXPECT_EQ(StreamTextForm(in.Reader, out.Writer, "", 32, 2), 3u);
}

TEST_F(TextFormWriterTest, ProgressComesPerBlockAndCancelStops)
{
    const std::string bytes = RandomBytes(3 * StreamBlockBytes, 3);
    WriteFile(Path("p.bin"), bytes);
    std::vector<int64_t> seen;
    std::atomic<bool> cancel{false};
    auto record = [&](int64_t pos, int64_t max) {
        EXPECT_EQ(max, static_cast<int64_t>(bytes.size()));
        seen.push_back(pos);
        // Cancelling inside the second report must stop the stream before a third report is made.
        if (seen.size() == 2)
            cancel = true;
    };
    TStreamProgress progress{TOnProgress::OfCallable(&record), &cancel};
    TFd in(Path("p.bin"), O_RDONLY), out(Path("p.txt"), O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_THROW(StreamTextForm(in.Reader, out.Writer, "", 32, bytes.size(), progress), EStreamCancelled);
    EXPECT_EQ(seen.size(), 2u);
}
