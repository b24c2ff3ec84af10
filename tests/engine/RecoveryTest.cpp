// Recovery data on the digits of a text: what the planner chooses stays within the share asked
// for, a block's check finds it wherever damage moved it, and each kind of damage a channel does
// is repaired up to the amount of recovery data and refused, naming the lost lines, beyond it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CheckedHeader.h"
#include "RandomBytes.h"
#include "ReadingModel.h"
#include "ScratchFolder.h"
#include "engine/Checksum.h"
#include "engine/Commands.h"
#include "engine/Hexquill.h"
#include "engine/RecoveryData.h"
#include "engine/RecoveryPlan.h"
#include "engine/RecoveryRepair.h"
#include "engine/RecoveryText.h"

namespace {

using TLines = std::vector<std::string>;
using TVerdict = TRecoveryRepair::TVerdict;

std::string HexOf(const std::string& Bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : Bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TLines Cut(const std::string& Digits, size_t Width)
{
    TLines lines;
    for (size_t i = 0; i < Digits.size(); i += Width)
        lines.push_back(Digits.substr(i, Width));
    return lines;
}

std::string Join(const TLines& Lines)
{
    std::string s;
    for (const std::string& l : Lines)
        s += l;
    return s;
}

// The records the encoder makes, with their numbers: the recovery data, and what a recovery part
// of a text in parts holds.
std::vector<std::pair<uint64_t, std::string>> RecordsOf(const TRecoveryPlan& Plan, const std::string& Bytes)
{
    std::vector<std::pair<uint64_t, std::string>> records;
    TRecoveryEncoder encoder(Plan, [&](const std::vector<uint8_t>& R) {
        const uint64_t index = uint64_t{R[28]} << 24 | uint64_t{R[29]} << 16 | uint64_t{R[30]} << 8 | R[31];
        records.emplace_back(index, HexOf(std::string(R.begin(), R.end())));
    });
    encoder.Add(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
    encoder.Finish();
    return records;
}

// A file's text as its digits: the data's lines as written, and the recovery data's.
struct TText {
    TRecoveryPlan Plan;
    std::string Bytes;
    TLines Data, Recovery;

    TText(const TRecoveryPlan& P, size_t Seed) : Plan(P), Bytes(RandomBytes(P.FileBytes, static_cast<uint32_t>(Seed)))
    {
        const size_t width = 2 * (Plan.LineBytes ? Plan.LineBytes : Plan.FileBytes);
        Data = Cut(HexOf(Bytes), width);
        Recovery = Cut(RecoveryDigitsOf(Plan, reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()), width);
    }
    TRecoveryRepair Repair(std::vector<uint8_t>& Out) const
    {
        return RepairFromRecovery(Join(Data), Join(Recovery), Plan.FileBytes,
                                  Crc32Of(Bytes.data(), Bytes.size()), Out);
    }
    // The data's written lines of block J.
    size_t FirstLine(uint64_t J) const { return Plan.FirstLineOf(J); }
};

TRecoveryPlan HandPlan()
{
    // Small blocks, three stripes of four blocks and two parity blocks each, a segment of twelve
    // blocks, so that a text of a few kilobytes has several segments and a short last one.
    TRecoveryPlan plan;
    plan.FileBytes = 64 * 30 + 20;
    plan.Percent = 50;
    plan.LineBytes = 16;
    plan.BlockBytes = 64;
    plan.Stripes = 3;
    plan.DataShards = 4;
    plan.ParityShards = 2;
    return plan;
}

struct TLayout {
    const char* Name;
    std::function<TRecoveryPlan()> Plan;
};
void PrintTo(const TLayout& L, std::ostream* Out) { *Out << L.Name; }
const TLayout Layouts[] = {
    {"Planned", [] { return PlanRecovery(100000, 10, 32); }},
    {"PlannedOddLines", [] { return PlanRecovery(30011, 25, 17); }},
    {"SmallStripes", HandPlan},
};

// A run of Count blocks from block First, as written lines of the data.
void LoseBlocks(TText& T, uint64_t First, uint64_t Count)
{
    const size_t from = T.FirstLine(First);
    const size_t to = std::min(T.Data.size(), static_cast<size_t>(T.Plan.FirstLineOf(First + Count)));
    T.Data.erase(T.Data.begin() + static_cast<ptrdiff_t>(from), T.Data.begin() + static_cast<ptrdiff_t>(to));
}

struct TDamage {
    const char* Name;
    std::function<void(TText&)> Do;
    TVerdict Expect;
    std::vector<size_t> Lines; // data lines (from 0) the repair must name
};
void PrintTo(const TDamage& D, std::ostream* Out) { *Out << D.Name; }

size_t Middle(const TText& T) { return T.Data.size() / 2; }

const TDamage Damages[] = {
    {"Nothing", [](TText&) {}, TVerdict::Intact, {}},
    {"LineLost", [](TText& T) { T.Data.erase(T.Data.begin() + 3); }, TVerdict::Repaired, {3}},
    {"FirstLineLost", [](TText& T) { T.Data.erase(T.Data.begin()); }, TVerdict::Repaired, {0}},
    {"LastLineLost", [](TText& T) { T.Data.pop_back(); }, TVerdict::Repaired, {}},
    {"DigitsChanged", [](TText& T) { std::string& l = T.Data[Middle(T)]; l[0] = l[0] == 'A' ? 'B' : 'A'; l[5] = l[5] == '0' ? '1' : '0'; },
     TVerdict::Repaired, {}},
    {"DigitChangedKeepingCount", [](TText& T) { std::string& l = T.Data[5]; l[7] = l[7] == 'F' ? 'E' : 'F'; }, TVerdict::Repaired, {5}},
    {"DigitAdded", [](TText& T) { T.Data[4].insert(9, "7"); }, TVerdict::Repaired, {4}},
    {"DigitLost", [](TText& T) { T.Data[6].erase(3, 1); }, TVerdict::Repaired, {6}},
    {"DigitLostAtLineEnd", [](TText& T) { T.Data[2].pop_back(); }, TVerdict::Repaired, {2}},
    {"NeighboursSwapped", [](TText& T) { std::swap(T.Data[8], T.Data[9]); }, TVerdict::Repaired, {}},
    {"FarLinesSwapped", [](TText& T) { std::swap(T.Data[1], T.Data[Middle(T) + 1]); }, TVerdict::Repaired, {1}},
    {"DigitAddedAndLineLostApart",
     [](TText& T) {
         T.Data[1].insert(0, "A");
         T.Data.erase(T.Data.begin() + static_cast<ptrdiff_t>(Middle(T)));
     },
     TVerdict::Repaired, {1}},
    // A stripe loses one block of every S in a run: a run of m blocks a stripe rebuilds.
    {"RunWithinParity", [](TText& T) { LoseBlocks(T, 1, T.Plan.ParityShards * uint64_t{std::min(T.Plan.Stripes, 2u)}); },
     TVerdict::Repaired, {}},
    {"RecoveryLineLost", [](TText& T) { T.Recovery.erase(T.Recovery.begin() + 1); }, TVerdict::Intact, {}},
    {"RecoveryDigitAdded", [](TText& T) { T.Recovery[2].insert(1, "5"); }, TVerdict::Intact, {}},
    {"DataAndRecoveryLinesLost",
     [](TText& T) {
         T.Data.erase(T.Data.begin() + 2);
         T.Recovery.erase(T.Recovery.end() - 2);
     },
     TVerdict::Repaired, {2}},
    {"CheckCopyLost", [](TText& T) { T.Recovery.erase(T.Recovery.begin()); T.Data[3][0] = T.Data[3][0] == '1' ? '2' : '1'; },
     TVerdict::Repaired, {3}},
    // More blocks of one stripe than it has parity.
    {"RunBeyondParity",
     [](TText& T) { LoseBlocks(T, 0, std::min<uint64_t>(T.Plan.Blocks() - 1, uint64_t{T.Plan.ParityShards + 1} * T.Plan.Stripes)); },
     TVerdict::Beyond, {0}},
    {"NoRecoveryData", [](TText& T) { T.Recovery.clear(); T.Data.erase(T.Data.begin()); }, TVerdict::NoRecoveryData, {}},
};

class RecoveryDamageTest : public testing::TestWithParam<std::tuple<TLayout, TDamage>> {};

TEST_P(RecoveryDamageTest, RepairsWithinTheRecoveryDataAndRefusesBeyondIt)
{
    const auto& [layout, damage] = GetParam();
    TText text(layout.Plan(), 7);
    damage.Do(text);
    std::vector<uint8_t> out;
    const TRecoveryRepair r = text.Repair(out);
    ASSERT_EQ(RecoveryVerdictName(r.Verdict), std::string(RecoveryVerdictName(damage.Expect)));
    if (r.Verdict == TVerdict::Intact || r.Verdict == TVerdict::Repaired) {
        EXPECT_TRUE(std::string(out.begin(), out.end()) == text.Bytes) << "wrong bytes";
        EXPECT_TRUE(r.Lost.empty());
    } else {
        EXPECT_TRUE(out.empty());
    }
    // The lines it names, repaired or lost, hold the damaged ones (the text's lines: data line 0 is line 2).
    const std::vector<TRecoveryLines> named = RecoveryLinesOf(r.Plan, r.Verdict == TVerdict::Beyond ? r.Lost : r.Repaired);
    for (const size_t line : damage.Lines)
        EXPECT_TRUE(std::any_of(named.begin(), named.end(), [&](const TRecoveryLines& L) { return L.First <= line + 2 && line + 2 <= L.Last; }))
            << "line " << line + 2 << " not named";
}

INSTANTIATE_TEST_SUITE_P(Damages, RecoveryDamageTest, testing::Combine(testing::ValuesIn(Layouts), testing::ValuesIn(Damages)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// Damage anywhere in a re-wrapped text is the same damage to the digits: a lost line of a
// text wrapped at 75 (half a written line and more) is two lost blocks at most.
TEST(RecoveryTest, LinesLostAfterRewrappingAreRepaired)
{
    TText text(PlanRecovery(50000, 20, 32), 3);
    TLines wrapped = Cut(Join(text.Data), 75);
    for (size_t i = 5; i < wrapped.size(); i += wrapped.size() / 4)
        wrapped.erase(wrapped.begin() + static_cast<ptrdiff_t>(i));
    text.Data = wrapped;
    std::vector<uint8_t> out;
    const TRecoveryRepair r = text.Repair(out);
    ASSERT_EQ(RecoveryVerdictName(r.Verdict), std::string("Repaired"));
    EXPECT_TRUE(std::string(out.begin(), out.end()) == text.Bytes) << "wrong bytes";
}

// A file that repeats itself (a run of zeros, a pattern) has blocks alike, whose checks hold in
// one another's places and at places between blocks: damage there is still repaired exactly.
TEST(RecoveryTest, RepairsAFileThatRepeatsItself)
{
    std::string pattern = RandomBytes(100, 21);
    struct TFile {
        const char* Name;
        std::string Bytes;
    };
    const TFile files[] = {
        {"zeros", std::string(5000, '\0')},
        {"pattern", [&] { std::string s; while (s.size() < 5000) s += pattern; return s.substr(0, 4990); }()},
        {"zeros then pattern", std::string(2000, '\0') + pattern + pattern + std::string(1000, '\0') + pattern},
    };
    for (const TFile& f : files)
        for (const unsigned line : {16u, 33u})
            for (int damage = 0; damage < 3; ++damage) {
                const TRecoveryPlan plan = PlanRecovery(f.Bytes.size(), 20, line);
                TLines data = Cut(HexOf(f.Bytes), 2 * line);
                const TLines recovery = Cut(RecoveryDigitsOf(plan, reinterpret_cast<const uint8_t*>(f.Bytes.data()), f.Bytes.size()), 2 * line);
                if (damage == 0)
                    data.erase(data.begin() + 7);
                else if (damage == 1)
                    data[12].insert(5, "9");
                else
                    std::swap(data[3], data[data.size() - 4]);
                std::vector<uint8_t> out;
                const TRecoveryRepair r = RepairFromRecovery(Join(data), Join(recovery), f.Bytes.size(),
                                                             Crc32Of(f.Bytes.data(), f.Bytes.size()), out);
                EXPECT_TRUE(std::string(out.begin(), out.end()) == f.Bytes)
                    << f.Name << ", lines of " << line << ", damage " << damage << ": " << RecoveryVerdictName(r.Verdict);
            }
}

// A whole text with recovery data: the text of today (header, pairs, closing CR LF), then the
// recovery data's text.
std::string TextWithRecovery(const std::string& Name, const std::string& Bytes, unsigned Line, unsigned Percent)
{
    std::string text = CheckedHeader(Name + "||" + std::to_string(Bytes.size()), Bytes) + "\r\n";
    for (const std::string& l : Cut(HexOf(Bytes), 2 * Line))
        text += l + "\r\n";
    text += "\r\n";
    TRecoveryTextWriter writer(Line, [&](std::string_view S) { text += S; });
    TRecoveryEncoder encoder(PlanRecovery(Bytes.size(), Percent, Line), [&](const std::vector<uint8_t>& R) { writer.Add(R); });
    encoder.Add(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
    encoder.Finish();
    writer.Finish();
    return text;
}

// The reading of today restores the data of an undamaged text with recovery data, on both
// callers, as the reading model does: the line opening the recovery data is prose after the
// count. Without that line, the records read as pairs past the count, and the text is refused,
// never misread.
TEST(RecoveryTest, TodaysReaderRestoresTheDataOrRefuses)
{
    const std::string bytes = RandomBytes(3000, 9);
    const std::string whole = TextWithRecovery("r.bin", bytes, 32, 20);
    const size_t opening = FindRecoveryOpening(whole);
    ASSERT_NE(opening, std::string::npos);
    std::string noOpening = whole;
    noOpening.erase(opening, RecoveryOpening.size() + 2);
    struct TRow {
        const char* Name;
        const std::string& Text;
        bool Restores;
    };
    const TRow rows[] = {{"whole", whole, true}, {"opening line lost", noOpening, false}};
    for (const TRow& row : rows) {
        const TModelResult model = ModelRead(row.Text);
        EXPECT_EQ(model.Verdict == TModelVerdict::Restored, row.Restores) << row.Name << ": " << ModelVerdictName(model.Verdict);
        for (const bool window : {false, true}) {
            TScratchFolder folder;
            TRestoreRequest request;
            request.TextFile = folder.File("r.txt", row.Text);
            request.Output = folder.Path("out.bin");
            TtsHexquill converter;
            try {
                window ? RestoreToFile(request, {}, &converter) : RestoreToFile(request);
            } catch (const ECommandError& e) {
                EXPECT_FALSE(row.Restores) << row.Name << ": " << e.what();
                EXPECT_EQ(e.Id(), TMessageId::MoreBytes) << row.Name << ": " << e.what();
            }
            const bool restored = std::filesystem::exists(request.Output);
            EXPECT_EQ(restored, row.Restores) << row.Name << (window ? ", window" : ", command line");
            if (restored) {
                EXPECT_TRUE(TScratchFolder::ReadFile(request.Output) == bytes) << row.Name;
            }
        }
    }
}

// to-text with recovery data writes what the core makes, after the text of today: earlier
// readers restore it, its share is about the one asked for, and with a line of pairs lost its
// digits repair the file.
TEST(RecoveryTest, ConvertWritesRecoveryDataThatRepairs)
{
    struct TRow {
        const char* Name;
        size_t Bytes;
        int32_t Line;
        unsigned Percent;
    };
    const TRow rows[] = {{"default lines", 300000, 32, 10}, {"one line", 20000, 0, 30}, {"odd lines", 70001, 7, 5}};
    for (const TRow& row : rows) {
        TScratchFolder folder;
        const std::string bytes = RandomBytes(row.Bytes, 17);
        TConvertRequest convert;
        convert.Source = folder.File("f.bin", bytes);
        convert.LineLength = row.Line;
        convert.RecoveryPercent = row.Percent;
        convert.Output = folder.Path("f.txt");
        ConvertToText(convert);
        const std::string text = TScratchFolder::ReadFile(convert.Output);
        // The text before the recovery data is today's text, byte for byte.
        TConvertRequest plain = convert;
        plain.RecoveryPercent = 0;
        plain.Output = folder.Path("plain.txt");
        ConvertToText(plain);
        const std::string today = TScratchFolder::ReadFile(plain.Output);
        ASSERT_EQ(text.compare(0, today.size(), today), 0) << row.Name;
        const double share = static_cast<double>(text.size() - today.size()) / static_cast<double>(today.size());
        EXPECT_LE(share, 1.2 * row.Percent / 100.0 + 0.02) << row.Name;
        EXPECT_GE(share, 0.8 * row.Percent / 100.0) << row.Name;

        TRestoreRequest restore;
        restore.TextFile = convert.Output;
        restore.Output = folder.Path("back.bin");
        RestoreToFile(restore);
        EXPECT_TRUE(TScratchFolder::ReadFile(restore.Output) == bytes) << row.Name;

        // A line of pairs lost: the core repairs from the digits on either side of the opening line.
        const size_t opening = FindRecoveryOpening(text);
        ASSERT_NE(opening, std::string::npos) << row.Name;
        std::string data;
        size_t start = text.find("\r\n") + 2, line = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos && end < opening; start = end + 2, ++line)
            if (line != 5 || row.Line == 0)
                data += text.substr(start, end - start);
        if (row.Line == 0)
            data.erase(1000, 2 * 40); // forty bytes lost from the one line
        std::string recovery;
        for (size_t i = text.find("\r\n", opening); i < text.size(); ++i)
            if (HexDigitValue(text[i]) >= 0)
                recovery += text[i];
        std::vector<uint8_t> out;
        const TRecoveryRepair r = RepairFromRecovery(data, recovery, bytes.size(), Crc32Of(bytes.data(), bytes.size()), out);
        EXPECT_EQ(RecoveryVerdictName(r.Verdict), std::string("Repaired")) << row.Name;
        EXPECT_TRUE(std::string(out.begin(), out.end()) == bytes) << row.Name;
    }
}

// The recovery data's text through a channel (quoted, its lines re-wrapped): its opening line is
// found, and a line lost among the pairs is repaired from the digits after it.
TEST(RecoveryTest, RecoveryTextThroughAChannelRepairs)
{
    const std::string bytes = RandomBytes(4000, 13);
    const std::string text = TextWithRecovery("c.bin", bytes, 16, 25);
    std::string quoted;
    size_t start = 0, line = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++line) {
        const std::string l = text.substr(start, end - start);
        if (line == 20) // a line of pairs lost
            continue;
        // The header and the opening line as they are, the lines of digits wrapped at 50.
        const size_t width = line == 0 || l.find(' ') != std::string::npos ? std::string::npos : 50;
        for (size_t i = 0; i < l.size() || i == 0; i += width)
            quoted += "> " + l.substr(i, width) + "\n";
    }
    const size_t opening = FindRecoveryOpening(quoted);
    ASSERT_NE(opening, std::string::npos);
    const auto digitsOf = [](std::string_view S) {
        std::string d;
        for (const char c : S)
            if (HexDigitValue(c) >= 0)
                d += c;
        return d;
    };
    // The data's digits: those after the header's line.
    const size_t dataStart = quoted.find('\n', quoted.find("00111100")) + 1;
    const std::string data = digitsOf(std::string_view(quoted).substr(dataStart, opening - dataStart));
    const std::string recovery = digitsOf(std::string_view(quoted).substr(quoted.find('\n', opening)));
    std::vector<uint8_t> out;
    const TRecoveryRepair r = RepairFromRecovery(data, recovery, bytes.size(), Crc32Of(bytes.data(), bytes.size()), out);
    EXPECT_EQ(RecoveryVerdictName(r.Verdict), std::string("Repaired"));
    EXPECT_TRUE(std::string(out.begin(), out.end()) == bytes);
}

// The checks are rolled along the digits: at every offset the rolled hash is the hash of the
// window there, and the digits' hash is the bytes'.
TEST(RecoveryTest, RolledHashIsTheWindowsHash)
{
    const std::string bytes = RandomBytes(300, 11);
    std::string digits = HexOf(bytes);
    digits[17] = 'a'; // the case of a digit is layout
    EXPECT_EQ(RecoveryHashOfDigits(HexOf(bytes).data(), 600),
              RecoveryHashOfBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    for (const size_t width : {1u, 5u, 64u, 333u}) {
        TRollingDigitHash roll(width);
        roll.Start(digits.data());
        for (size_t q = 0;; ++q) {
            ASSERT_EQ(roll.Hash(), RecoveryHashOfDigits(digits.data() + q, width)) << "width " << width << " at " << q;
            if (q + width >= digits.size())
                break;
            roll.Roll(digits[q], digits[q + width]);
        }
    }
    // The block hasher's sum of products is the same hash, for a whole block and a short last one.
    const TBlockHasher hasher(300);
    for (const size_t n : {300u, 299u, 17u, 1u})
        EXPECT_EQ(hasher.Of(reinterpret_cast<const uint8_t*>(bytes.data()), n),
                  RecoveryHashOfBytes(reinterpret_cast<const uint8_t*>(bytes.data()), n)) << n << " bytes";
    const std::string large = RandomBytes(10000, 12);
    EXPECT_EQ(TBlockHasher(10000).Of(reinterpret_cast<const uint8_t*>(large.data()), 10000),
              RecoveryHashOfBytes(reinterpret_cast<const uint8_t*>(large.data()), 10000));
    // Two digits exchanged change it.
    std::string swapped = HexOf(bytes);
    std::swap(swapped[10], swapped[11]);
    if (swapped[10] != swapped[11]) {
        EXPECT_NE(RecoveryHashOfDigits(swapped.data(), 600), RecoveryHashOfDigits(HexOf(bytes).data(), 600));
    }
}

// The planner: blocks of whole lines, a code ISA-L takes, a segment within its bound, and recovery
// data of about the share asked for (within 1.2 times it, past a small fixed part).
struct TPlanRow {
    const char* Name;
    uint64_t Bytes;
    unsigned Percent, Line;
};
void PrintTo(const TPlanRow& R, std::ostream* Out) { *Out << R.Name; }
const TPlanRow PlanRows[] = {
    {"Tiny", 100, 10, 32},         {"Small1", 20000, 1, 32},     {"Small100", 20000, 100, 32},
    {"Mid10", 1000000, 10, 32},    {"Mid1", 1000000, 1, 32},     {"OneLine", 1000000, 10, 0},
    {"OddLine", 1000000, 30, 7},   {"Large10", 50000000, 10, 32}, {"Large100", 50000000, 100, 100},
    {"Largest1", 4294967295u, 1, 32}, {"Largest100", 4294967295u, 100, 1},
};
class RecoveryPlanTest : public testing::TestWithParam<TPlanRow> {};

TEST_P(RecoveryPlanTest, FitsTheShareAndTheBounds)
{
    const TPlanRow& row = GetParam();
    const TRecoveryPlan p = PlanRecovery(row.Bytes, row.Percent, row.Line);
    EXPECT_EQ(p.BlockBytes % (row.Line ? row.Line : 32), 0u);
    EXPECT_GE(p.DataShards, 1u);
    EXPECT_GE(p.ParityShards, 1u);
    EXPECT_LE(p.DataShards + p.ParityShards, 255u);
    EXPECT_LE(uint64_t{p.DataShards} * p.Stripes * p.BlockBytes, std::max<uint64_t>(RecoverySegmentBytes, uint64_t{p.DataShards} * p.BlockBytes));
    EXPECT_LE(p.Blocks(), RecoveryMaxBlocks);
    const double share = RecoveryShareOf(p) * 100.0;
    // The fixed part: a record of checks twice and one parity record a stripe's rounding.
    const double fixed = 100.0 * (3.0 * p.RecordBytes() + p.Segments() * p.Stripes * p.RecordBytes()) / row.Bytes;
    EXPECT_LE(share, 1.2 * row.Percent + fixed) << "share " << share;
    if (row.Bytes >= 1000000) {
        EXPECT_GE(share, 0.8 * row.Percent) << "share " << share;
    }
    // Every place of every block is one block's, and back.
    for (const uint64_t j : {uint64_t{0}, p.Blocks() / 2, p.Blocks() - 1}) {
        const TRecoveryPlan::TPlace at = p.PlaceOf(j);
        EXPECT_EQ(p.BlockAt(at.Segment, at.Stripe, at.Slot), j);
    }
}
INSTANTIATE_TEST_SUITE_P(Plans, RecoveryPlanTest, testing::ValuesIn(PlanRows), [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RecoveryTest, RefusesAShareOutsideOneToAHundred)
{
    EXPECT_THROW(PlanRecovery(1000, 0, 32), std::invalid_argument);
    EXPECT_THROW(PlanRecovery(1000, 101, 32), std::invalid_argument);
}

// A text in parts: any n of the n data parts and m recovery parts rebuild the file. A recovery
// part holds parity block r of every stripe (and the checks, the first copy in the first part,
// the second in the last).
struct TPartsCase {
    const char* Name;
    std::vector<unsigned> LostData;     // data parts lost, from 0
    std::vector<unsigned> LostRecovery; // recovery parts lost, from 0
    TVerdict Expect;
};
void PrintTo(const TPartsCase& C, std::ostream* Out) { *Out << C.Name; }
const TPartsCase PartsCases[] = {
    {"AllThere", {}, {}, TVerdict::Intact},
    {"OneDataPartLost", {2}, {}, TVerdict::Repaired},
    {"FirstAndLastDataPartsLost", {0, 5}, {}, TVerdict::Repaired},
    {"DataAndRecoveryPartLost", {3}, {0}, TVerdict::Repaired},
    {"RecoveryPartsLost", {}, {0, 1}, TVerdict::Intact},
    {"ThreeOfEightLost", {1, 4}, {1}, TVerdict::Beyond},
};
class RecoveryPartsTest : public testing::TestWithParam<TPartsCase> {};

TEST_P(RecoveryPartsTest, AnyNOfTheTextsRebuildTheFile)
{
    const TPartsCase& c = GetParam();
    // Six parts of 640 bytes (the last shorter), recovery of 30 percent: two recovery parts.
    const uint64_t partBytes = 640;
    const TRecoveryPlan plan = PlanPartsRecovery(partBytes * 5 + 100, 30, 32, partBytes);
    ASSERT_EQ(plan.DataShards, 6u);
    ASSERT_EQ(plan.ParityShards, 2u);
    const std::string bytes = RandomBytes(plan.FileBytes, 5);
    std::string data;
    for (unsigned part = 0; part < plan.DataShards; ++part)
        if (std::find(c.LostData.begin(), c.LostData.end(), part) == c.LostData.end())
            data += HexOf(bytes.substr(part * partBytes, partBytes));
    std::string recovery;
    for (const auto& [index, digits] : RecordsOf(plan, bytes)) {
        unsigned part;
        if (index < plan.CheckRecords())
            part = 0;
        else if (index >= plan.SecondCheckRecord(0))
            part = plan.ParityShards - 1;
        else
            part = static_cast<unsigned>((index - plan.CheckRecords()) % plan.ParityShards);
        if (std::find(c.LostRecovery.begin(), c.LostRecovery.end(), part) == c.LostRecovery.end())
            recovery += digits;
    }
    std::vector<uint8_t> out;
    const TRecoveryRepair r = RepairFromRecovery(data, recovery, plan.FileBytes, Crc32Of(bytes.data(), bytes.size()), out);
    ASSERT_EQ(RecoveryVerdictName(r.Verdict), std::string(RecoveryVerdictName(c.Expect)));
    if (c.Expect != TVerdict::Beyond) {
        EXPECT_TRUE(std::string(out.begin(), out.end()) == bytes) << "wrong bytes";
        // What was rebuilt is named by part.
        for (const TRecoveryLines& l : RecoveryLinesOf(r.Plan, r.Repaired))
            EXPECT_NE(std::find(c.LostData.begin(), c.LostData.end(), l.Part - 1), c.LostData.end()) << "part " << l.Part;
    }
}
INSTANTIATE_TEST_SUITE_P(Parts, RecoveryPartsTest, testing::ValuesIn(PartsCases), [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
