// Texts written without parts stay what earlier versions wrote, byte for byte: the stored texts in
// golden/ were written by the version before parts existed.

#include <gtest/gtest.h>

#include <string>

#include "engine/Commands.h"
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
        EXPECT_EQ(ReadFile(request.Output), ReadFile(std::string(HQ_GOLDEN_DIR "/") + r.stored)) << r.stored;
    }
}
