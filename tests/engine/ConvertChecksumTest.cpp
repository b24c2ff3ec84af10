// A text's checksum is taken in a first read of the source and the text written in a second: the
// two must have read the same bytes.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/Commands.h"
#include "ScratchFolder.h"

namespace {

std::string BytesOf(size_t Size, char Salt)
{
    std::string bytes(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 997 + Salt);
    return bytes;
}

// Overwrites Bytes at Offset of the file Path, keeping the file (the command holds it open).
void RewriteInPlace(const std::string& Path, size_t Offset, const std::string& Bytes)
{
    std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(Offset));
    f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

} // namespace

class ConvertChecksumTest : public TempDirTest {};

TEST_F(ConvertChecksumTest, ASourceRewrittenBetweenTheReadsFailsAndLeavesNothing)
{
    // Sizes within one block of the streamed read and over several; changes at the start and at
    // the very end.
    const struct {
        const char* name;
        size_t size;
        size_t at;         // where the source is rewritten
        bool sameBytes;    // rewritten with the bytes it held: nothing changed
    } cases[] = {
        {"small, first byte", 1000, 0, false},
        {"large, last byte", 700 * 1024 + 3, 700 * 1024 + 2, false},
        {"large, rewritten as it was", 700 * 1024 + 3, 1000, true},
    };
    for (const auto& c : cases) {
        const std::string source = Path("src.bin"), output = Path("src.txt");
        const std::string bytes = BytesOf(c.size, 7);
        WriteFile(source, bytes);
        TConvertRequest request;
        request.Source = source;
        request.Checksum = true;
        TCommandProgress progress;
        // Called after the first read, before the second.
        progress.OnWriting = [&] {
            RewriteInPlace(source, c.at, c.sameBytes ? bytes.substr(c.at, 1) : std::string(1, static_cast<char>(~bytes[c.at])));
        };
        if (c.sameBytes) {
            EXPECT_NO_THROW(ConvertToText(request, progress)) << c.name;
            TRestoreRequest restore;
            restore.TextFile = output;
            restore.Output = Path("back.bin");
            EXPECT_NO_THROW(RestoreToFile(restore)) << c.name;
            EXPECT_TRUE(ReadFile(Path("back.bin")) == bytes) << c.name;
            std::remove(output.c_str());
            std::remove(Path("back.bin").c_str());
            continue;
        }
        try {
            ConvertToText(request, progress);
            ADD_FAILURE() << c.name << ": a text whose checksum is not its bytes' was written";
        } catch (const ECommandError& e) {
            EXPECT_NE(e.Message().find("src.bin: changed while it was read"), std::string::npos) << c.name << ": " << e.Message();
        }
        EXPECT_EQ(EntryCount(), 1u) << c.name; // the source alone
    }
}
