// Texts of pairs made by the tools users already have restore exactly, and a long first line is
// judged by its start alone, whatever its length.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "engine/Commands.h"
#include "engine/TextFormReader.h"

namespace {

bool Have(const std::string& Tool)
{
    return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

class PlainHexTest : public TempDirTest {
protected:
    // Restores Text with an output path.
    void ExpectRestores(const std::string& TextFile, const std::string& Bytes, const std::string& What)
    {
        TRestoreRequest request;
        request.TextFile = TextFile;
        request.Output = Path("back.bin");
        try {
            RestoreToFile(request);
            EXPECT_TRUE(ReadFile(Path("back.bin")) == Bytes) << What;
        } catch (const ECommandError& e) {
            ADD_FAILURE() << What << ": " << e.Message();
        }
        std::remove(Path("back.bin").c_str());
    }
};

// Each tool's text at 1 KB and at a size whose text (at least two characters a byte) fills the
// reader's buffer several times over, with a partial block at the end: what a long text adds is
// the block edges, and three or four of them show it as well as megabytes would.
TEST_F(PlainHexTest, TextsOfOtherToolsRestoreExactly)
{
    const struct {
        const char* tool;
        const char* command; // from f.bin to f.txt
    } tools[] = {
        {"xxd", "xxd -p f.bin > f.txt"},
        {"xxd", "xxd -p -c 0 f.bin > f.txt"},
        {"xxd", "xxd -p -u f.bin > f.txt"},
        {"basenc", "basenc --base16 f.bin > f.txt"},
        {"basenc", "basenc --base16 -w 0 f.bin > f.txt"},
        {"basenc", "basenc --base16 f.bin | tr A-F a-f > f.txt"},
        {"od", "od -An -tx1 -v f.bin > f.txt"},
        {"hexdump", "hexdump -ve '1/1 \"%.2X \"' f.bin > f.txt"},
        {"hexdump", "hexdump -ve '16/1 \"%02x \" \"\\n\"' f.bin > f.txt"},
        {"python3", "python3 -c \"import binascii,sys; sys.stdout.write(binascii.hexlify(open('f.bin','rb').read()).decode())\" > f.txt"},
        {"python3", "python3 -c \"import sys; sys.stdout.write(open('f.bin','rb').read().hex(' ').upper())\" > f.txt"},
    };
    std::string missing;
    for (size_t size : {size_t{1000}, 3 * TTextFormReader::TextBytes / 2 + 7}) {
        const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size));
        WriteFile(Path("f.bin"), bytes);
        for (const auto& t : tools) {
            if (!Have(t.tool)) {
                if (missing.find(t.tool) == std::string::npos)
                    missing += std::string(missing.empty() ? "" : ", ") + t.tool;
                continue;
            }
            ASSERT_EQ(std::system(("cd " + Dir + " && " + t.command).c_str()), 0) << t.command;
            ExpectRestores(Path("f.txt"), bytes, std::string(t.command) + ", " + std::to_string(size) + " bytes");
        }
    }
    if (!missing.empty())
        GTEST_SKIP() << "the texts of the other tools were checked; not installed: " << missing << " (scripts/deps installs them)";
}

// A first line far longer than the reader's buffers is data or a header by its first digits, the
// same verdict as for a short line with the same start: for the restore, and for a text written
// without a header on one line. Its text fills exactly one buffer, one and a pair, and several and
// a pair: a line's length only matters where it meets a buffer's end.
TEST_F(PlainHexTest, ALongFirstLineIsJudgedByItsStart)
{
    constexpr size_t Buffer = TTextFormReader::TextBytes / 2; // bytes whose text fills the buffer
    for (size_t size : {Buffer, Buffer + 1, 5 * Buffer + 1})
        for (uint32_t seed : {1u, 2u, 3u}) {
            const std::string bytes = RandomBytes(size, seed * 100 + static_cast<uint32_t>(size % 97));
            WriteFile(Path("l.bin"), bytes);
            TConvertRequest request;
            request.Source = Path("l.bin");
            request.WriteHeader = false;
            request.LineLength = 0;
            request.Output = Path("l.txt");
            try {
                ConvertToText(request);
            } catch (const ECommandError& e) {
                ADD_FAILURE() << size << " bytes, seed " << seed << ": " << e.Message();
                continue;
            }
            ExpectRestores(Path("l.txt"), bytes, std::to_string(size) + " bytes, seed " + std::to_string(seed));
            std::remove(Path("l.txt").c_str());
        }
}
