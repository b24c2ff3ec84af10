// Texts written without parts and without the default checks (--no-checksum) stay what earlier
// versions wrote, byte for byte: the stored texts in golden/ were written by the version before
// parts existed. With the checks, the header gains one field and nothing else changes; and every
// stored text still restores.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <zlib.h>

#include "engine/Commands.h"
#include "engine/HeaderText.h"
#include "ScratchFolder.h"

class GoldenTextsTest : public TempDirTest {};

TEST_F(GoldenTextsTest, TextsWithoutPartsAreWrittenAsBefore)
{
    std::string golden, chinese;
    for (int i = 0; i < 250; ++i)
        golden += static_cast<char>((i * 7 + 3) & 0xFF);
    for (int i = 0; i < 40; ++i)
        chinese += static_cast<char>((i * 13 + 1) & 0xFF);
    WriteFile(Path("golden.bin"), golden);
    WriteFile(Path("\xE6\x8A\xA5\xE5\x91\x8A.pdf"), chinese);
    const struct {
        const char* stored;
        const char* source;
        int32_t line;
        const char* description;
        bool checksum, header;
    } rows[] = {
        {"lines-32.txt", "golden.bin", 32, "golden file", false, true},
        {"checksum.txt", "golden.bin", 32, nullptr, true, true},
        {"one-line.txt", "golden.bin", 0, nullptr, false, true},
        {"lines-100.txt", "golden.bin", 100, nullptr, false, true},
        {"no-header.txt", "golden.bin", 16, nullptr, false, false},
        {"chinese-name.txt", "\xE6\x8A\xA5\xE5\x91\x8A.pdf", 32, nullptr, false, true},
    };
    for (const auto& r : rows) {
        TConvertRequest request;
        request.Source = Path(r.source);
        request.LineLength = r.line;
        if (r.description)
            request.Description = r.description;
        request.Checksum = r.checksum;
        request.WriteHeader = r.header;
        request.Output = Path(r.stored);
        ConvertToText(request);
        std::string stored = ReadFile(std::string(HQ_GOLDEN_DIR "/") + r.stored);
        if (r.checksum) {
            // The header's own check, the CRC-32 of its text between "<" and the check's field.
            const size_t end = stored.find("\r\n");
            const std::string text = BinDigitsToText(stored.substr(0, end));
            const std::string fields = text.substr(1, text.size() - 2);
            char check[24];
            std::snprintf(check, sizeof check, "|CHECK:%08lX>",
                          crc32(0, reinterpret_cast<const Bytef*>(fields.data()), static_cast<uInt>(fields.size())));
            stored = TextToBinDigits("<" + fields + check) + stored.substr(end);
        }
        EXPECT_EQ(ReadFile(request.Output), stored) << r.stored;

        TRestoreRequest restore;
        restore.TextFile = std::string(HQ_GOLDEN_DIR "/") + r.stored;
        restore.Output = Path("back");
        RestoreToFile(restore);
        EXPECT_EQ(ReadFile(Path("back")), ReadFile(Path(r.source))) << r.stored;
        std::remove(Path("back").c_str());
    }
}
