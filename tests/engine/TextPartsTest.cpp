// A text in parts: how many, how large, and their names. The sizes are held to what the writer
// really writes, so that no part is ever over the size asked.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/Commands.h"
#include "engine/TextParts.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"

class TextPartsTest : public TempDirTest {};

// Every part at most the size asked, as many as planned, and the smallest size the plan takes is
// the smallest that works: one byte less is refused before anything is written.
TEST_F(TextPartsTest, EveryPartFitsItsSizeAndTheSmallestSizeIsExact)
{
    const struct {
        size_t bytes;
        int32_t line;
        uint64_t partSize; // 0: the smallest that works
    } rows[] = {
        {1, 32, 0},       {31, 32, 0},   {32, 32, 0},    {33, 32, 0},        {10'000, 32, 2000}, {10'000, 32, 0},
        {10'000, 0, 0},   {10'000, 0, 999}, {10'000, 1, 0}, {10'000, 100, 0}, {10'000, 100, 5000}, {70'000, 7, 1234},
        {100'000, 32, 1'000'000},
    };
    for (const auto& r : rows) {
        const std::string source = Path("f.bin");
        WriteFile(source, RandomBytes(r.bytes, static_cast<uint32_t>(r.bytes + r.line)));
        THexquillHeader whole{"f.bin", "", static_cast<uint32_t>(r.bytes)};
        whole.Checked = true; // the header's check, as by default
        const uint64_t smallest = SmallestPartSize(whole, r.line);
        const uint64_t size = r.partSize ? r.partSize : smallest;
        SCOPED_TRACE(std::to_string(r.bytes) + " bytes, lines of " + std::to_string(r.line) + ", parts of " +
                     std::to_string(size));
        ASSERT_GE(size, smallest);
        const auto plan = PlanParts(size, whole, r.line);
        ASSERT_TRUE(plan);
        EXPECT_FALSE(PlanParts(smallest - 1, whole, r.line));

        TConvertRequest request;
        request.Source = source;
        request.LineLength = r.line;
        request.PartSize = size;
        const TCommandResult result = ConvertToText(request);
        ASSERT_EQ(result.OutputPaths.size(), plan->Count);
        uint64_t total = 0;
        for (uint32_t k = 0; k < plan->Count; ++k) {
            const std::string text = ReadFile(result.OutputPaths[k]);
            EXPECT_LE(text.size(), size) << "part " << k + 1;
            const size_t header = text.find("\r\n");
            const uint64_t bytes = k + 1 < plan->Count ? plan->BytesEach : r.bytes - total;
            EXPECT_EQ(TextFormLength(header, bytes, r.line), text.size()) << "part " << k + 1;
            total += bytes;
        }
        EXPECT_EQ(total, r.bytes);
        for (const std::string& p : result.OutputPaths)
            std::remove(p.c_str());

        request.PartSize = smallest - 1;
        try {
            ConvertToText(request);
            ADD_FAILURE() << "a size too small was taken";
        } catch (const ECommandError& e) {
            EXPECT_EQ(e.Id(), TMessageId::PartSizeTooSmall);
            EXPECT_EQ(e.Kind(), TCommandErrorKind::InvalidRequest);
            EXPECT_NE(e.Message().find(FormatByteCount(smallest) + " bytes"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(EntryCount(), 1u);
    }
}

// The smallest size that makes at most so many parts (what a refusal for too many open files
// advises) is exact: one byte less makes more parts or none. The counts cross the widths at which
// the headers grow.
TEST_F(TextPartsTest, TheSmallestSizeForAtMostSoManyPartsIsExact)
{
    const struct {
        uint32_t bytes;
        int32_t line;
        uint32_t maxParts;
    } rows[] = {
        {10'000, 32, 1},  {10'000, 32, 2},   {10'000, 32, 9},   {10'000, 32, 10}, {10'000, 0, 7},
        {10'000, 1, 36},  {100'000, 32, 99}, {100'000, 32, 100}, {100'000, 7, 1000}, {33, 32, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.bytes) + " bytes, lines of " + std::to_string(r.line) + ", at most " +
                     std::to_string(r.maxParts) + " parts");
        const THexquillHeader whole{"f.bin", "", r.bytes};
        const uint64_t size = SmallestPartSize(whole, r.line, r.maxParts);
        const auto plan = PlanParts(size, whole, r.line);
        ASSERT_TRUE(plan);
        EXPECT_LE(plan->Count, r.maxParts);
        const auto less = PlanParts(size - 1, whole, r.line);
        EXPECT_TRUE(!less || less->Count > r.maxParts) << less->Count;
        EXPECT_GE(size, SmallestPartSize(whole, r.line));
    }
}

// The parts found beside a part, by what they hold, are PartCommandsTest's.
TEST_F(TextPartsTest, NamesSortInOrder)
{
    EXPECT_EQ(PartPathFor("/d/report.txt", 3, 12), "/d/report.part03-of-12.txt");
    EXPECT_EQ(PartPathFor("/d/report.txt", 12, 12), "/d/report.part12-of-12.txt");
    EXPECT_EQ(PartPathFor("x.txt.txt", 1, 1), "x.txt.part1-of-1.txt");
    EXPECT_EQ(PartPathFor("/d/out", 7, 100), "/d/out.part007-of-100.txt");
}
