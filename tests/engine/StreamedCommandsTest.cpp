// The one road of both commands. A text's checksum is the checksum of the bytes it holds, whatever
// happens to the source while it is read: into a file it is taken as the bytes are copied; to
// standard output it is taken in a first read and the text written in a second, and the two must
// have read the same bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

// Standard output sent to the file Path while it lives.
class TStandardOutputTo {
public:
    explicit TStandardOutputTo(const std::string& Path) : FSaved(::dup(STDOUT_FILENO))
    {
        const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~TStandardOutputTo()
    {
        ::dup2(FSaved, STDOUT_FILENO);
        ::close(FSaved);
    }

private:
    int FSaved;
};

} // namespace

class ConvertChecksumTest : public TempDirTest {};

TEST_F(ConvertChecksumTest, TheRecordedChecksumIsAlwaysThatOfTheBytesWritten)
{
    // Sizes within one block of the streamed read and over several; changes at the start, at the
    // very end, and a rewrite with the bytes the source held. The source is rewritten once the
    // command starts to write: after the checksum's first read where there is one.
    const struct {
        const char* name;
        size_t size;
        size_t at;        // where the source is rewritten
        bool sameBytes;   // rewritten with the bytes it held: nothing changed
        bool toStdout;
    } cases[] = {
        {"file, small, first byte", 1000, 0, false, false},
        {"file, large, last byte", 700 * 1024 + 3, 700 * 1024 + 2, false, false},
        {"stdout, small, first byte", 1000, 0, false, true},
        {"stdout, large, last byte", 700 * 1024 + 3, 700 * 1024 + 2, false, true},
        {"stdout, large, rewritten as it was", 700 * 1024 + 3, 1000, true, true},
    };
    for (const auto& c : cases) {
        const std::string source = Path("src.bin"), output = Path("src.txt");
        const std::string bytes = BytesOf(c.size, 7);
        std::string changed = bytes;
        if (!c.sameBytes)
            changed[c.at] = static_cast<char>(~bytes[c.at]);
        WriteFile(source, bytes);
        TConvertRequest request;
        request.Source = source;
        request.Checksum = true;
        request.ToStandardOutput = c.toStdout;
        TCommandProgress progress;
        progress.OnWriting = [&] { RewriteInPlace(source, c.at, changed.substr(c.at, 1)); };
        bool refused = false;
        try {
            TStandardOutputTo redirect(c.toStdout ? output : Path("unused"));
            ConvertToText(request, progress);
        } catch (const ECommandError& e) {
            refused = true;
            EXPECT_NE(e.Message().find("src.bin: changed while it was read"), std::string::npos) << c.name << ": " << e.Message();
        }
        std::remove(Path("unused").c_str());
        // Only a second read that saw other bytes than the first is refused.
        EXPECT_EQ(refused, c.toStdout && !c.sameBytes) << c.name;
        if (!refused) {
            // What was written restores, its checksum matched, as the bytes the copy read.
            TRestoreRequest restore;
            restore.TextFile = output;
            restore.Output = Path("back.bin");
            EXPECT_NO_THROW(RestoreToFile(restore)) << c.name;
            EXPECT_TRUE(ReadFile(Path("back.bin")) == changed) << c.name;
            std::remove(Path("back.bin").c_str());
        }
        std::remove(output.c_str());
        std::remove(source.c_str());
        EXPECT_EQ(EntryCount(), 0u) << c.name;
    }
}
