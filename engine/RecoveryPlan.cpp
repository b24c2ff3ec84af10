#include "engine/RecoveryPlan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

uint64_t Up(uint64_t A, uint64_t B) { return A == 0 ? 0 : (A - 1) / B + 1; }

void CheckPercent(unsigned Percent, unsigned LineBytes)
{
    if (Percent < 1 || Percent > 100)
        throw std::invalid_argument("the recovery share must be 1 to 100 percent, not " + std::to_string(Percent));
    if (LineBytes > 100)
        throw std::invalid_argument("a line holds at most 100 bytes");
}

// The fewest bytes of a block that keep the checks' two copies (eight bytes a block) within a
// quarter of the share.
uint64_t CheckedBlockBytes(unsigned Percent) { return Up(3200, Percent); }

} // namespace

uint64_t TRecoveryPlan::Segments() const noexcept { return Up(Blocks(), SegmentBlocks()); }

uint32_t TRecoveryPlan::BytesOf(uint64_t Block) const noexcept
{
    return Block + 1 < Blocks() ? BlockBytes : static_cast<uint32_t>(FileBytes - Block * BlockBytes);
}

TRecoveryPlan::TPlace TRecoveryPlan::PlaceOf(uint64_t Block) const noexcept
{
    const uint64_t in = Block % SegmentBlocks();
    return {Block / SegmentBlocks(), static_cast<uint32_t>(in % Stripes), static_cast<unsigned>(in / Stripes)};
}

uint64_t TRecoveryPlan::BlockAt(uint64_t Segment, uint32_t Stripe, unsigned Slot) const noexcept
{
    return Segment * SegmentBlocks() + uint64_t{Slot} * Stripes + Stripe;
}

uint32_t TRecoveryPlan::StripesOf(uint64_t Segment) const noexcept
{
    const uint64_t first = Segment * SegmentBlocks();
    if (first >= Blocks())
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(Stripes, Blocks() - first));
}

uint64_t TRecoveryPlan::CheckRecords() const noexcept { return Up(Blocks(), ChecksPerRecord()); }

uint64_t TRecoveryPlan::ParityRecords() const noexcept
{
    const uint64_t segments = Segments();
    if (segments == 0)
        return 0;
    return ((segments - 1) * Stripes + StripesOf(segments - 1)) * ParityShards;
}

uint64_t TRecoveryPlan::ParityRecordOf(uint64_t Segment, uint32_t Stripe, unsigned Index) const noexcept
{
    return CheckRecords() + (Segment * Stripes + Stripe) * ParityShards + Index;
}

uint64_t TRecoveryPlan::FirstLineOf(uint64_t Block) const noexcept
{
    return LineBytes == 0 ? 0 : Block * BlockBytes / LineBytes;
}

uint64_t TRecoveryPlan::LinesOf(uint64_t Block) const noexcept
{
    return LineBytes == 0 ? 1 : Up(BytesOf(Block), LineBytes);
}

TRecoveryPlan PlanRecovery(uint64_t FileBytes, unsigned Percent, unsigned LineBytes)
{
    CheckPercent(Percent, LineBytes);
    TRecoveryPlan plan;
    plan.FileBytes = FileBytes;
    plan.Percent = Percent;
    plan.LineBytes = LineBytes;
    // Blocks are whole lines; a text of one line is cut as one of 32 bytes would be.
    const uint64_t line = LineBytes ? LineBytes : 32;
    // Blocks large enough that a record's head and hash (36 bytes) cost at most a fifth of it and
    // the checks a quarter of the share; a small file keeps some sixty blocks, though, so that a
    // lost line costs a small share of it; a large one at most the blocks whose checks a restore
    // holds.
    uint64_t want = std::max<uint64_t>(CheckedBlockBytes(Percent), 5 * (RecoveryHeadBytes + RecoveryHashBytes));
    want = std::min(want, std::max<uint64_t>(line, Up(FileBytes, 64)));
    want = std::max({want, Up(FileBytes, RecoveryMaxBlocks), uint64_t{16}});
    plan.BlockBytes = static_cast<uint32_t>(Up(want, line) * line);

    // The share of the file's bytes left to parity once the checks and every record's head and hash
    // are paid.
    const double b = plan.BlockBytes, overhead = 1.0 + (RecoveryHeadBytes + RecoveryHashBytes) / b;
    const double parity = std::max(1e-6, Percent / 100.0 / overhead - 2.0 * RecoveryCheckBytes / b);
    const uint64_t blocks = std::max<uint64_t>(1, plan.Blocks());
    // The widest code whose m / k is the parity's share: the most parity blocks that fit. Damage
    // at random (every twentieth line lost) overfills a narrow stripe far sooner than a wide one,
    // and parity costs little beside the rest (ISA-L: some 35 ms for 50 MB at k = 231, m = 15).
    unsigned k = 0, m = 0;
    for (unsigned tryM = 254; tryM >= 1 && !k; --tryM) {
        const double wantK = std::round(tryM / parity);
        if (wantK >= 1 && wantK + tryM <= 255 && wantK <= static_cast<double>(blocks)) {
            k = static_cast<unsigned>(wantK);
            m = tryM;
        }
    }
    if (!k) { // fewer blocks than the code would take
        k = static_cast<unsigned>(std::min<uint64_t>(blocks, 254));
        m = std::min(255 - k, std::max(1u, static_cast<unsigned>(std::lround(k * parity))));
    }
    // As many stripes as a segment holds; with one segment, its blocks shared evenly among them.
    const uint64_t stripes = Up(blocks, k);
    const uint64_t perSegment = std::max<uint64_t>(1, RecoverySegmentBytes / (uint64_t{k} * plan.BlockBytes));
    if (stripes <= perSegment) {
        const unsigned even = static_cast<unsigned>(Up(blocks, stripes));
        if (even < k) {
            m = std::max(1u, static_cast<unsigned>(std::lround(even * static_cast<double>(m) / k)));
            k = even;
        }
        plan.Stripes = static_cast<uint32_t>(stripes);
    } else {
        plan.Stripes = static_cast<uint32_t>(perSegment);
    }
    plan.DataShards = k;
    plan.ParityShards = m;
    return plan;
}

TRecoveryPlan PlanPartsRecovery(uint64_t FileBytes, unsigned Percent, unsigned LineBytes, uint64_t PartBytes)
{
    CheckPercent(Percent, LineBytes);
    if (PartBytes == 0 || (LineBytes && PartBytes % LineBytes))
        throw std::invalid_argument("a part holds whole lines");
    TRecoveryPlan plan;
    plan.FileBytes = FileBytes;
    plan.Percent = Percent;
    plan.LineBytes = LineBytes;
    const uint64_t parts = std::max<uint64_t>(1, Up(FileBytes, PartBytes));
    const unsigned m = std::max(1u, static_cast<unsigned>(std::lround(parts * (Percent / 100.0))));
    if (parts + m > 255)
        throw std::invalid_argument("recovery data takes at most " + std::to_string(255 - m) + " parts, not " +
                                    std::to_string(parts));
    // Blocks divide a part: the fewest whole lines of it that keep the checks small.
    const uint64_t line = LineBytes ? LineBytes : PartBytes;
    const uint64_t lines = PartBytes / line;
    const uint64_t want = std::max({CheckedBlockBytes(Percent), Up(FileBytes, RecoveryMaxBlocks), uint64_t{16}});
    uint64_t g = lines;
    for (uint64_t d = 1; d <= lines; ++d)
        if (lines % d == 0 && d * line >= want) {
            g = d;
            break;
        }
    plan.BlockBytes = static_cast<uint32_t>(g * line);
    plan.DataShards = static_cast<unsigned>(parts);
    plan.ParityShards = m;
    plan.PartBlocks = static_cast<uint32_t>(lines / g);
    plan.Stripes = plan.PartBlocks;
    return plan;
}

double RecoveryShareOf(const TRecoveryPlan& Plan)
{
    if (Plan.FileBytes == 0)
        return 0;
    return static_cast<double>(Plan.Records() * Plan.RecordBytes()) / static_cast<double>(Plan.FileBytes);
}
