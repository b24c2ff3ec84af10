#pragma once
// The layout of a text's recovery data, chosen from the share of the text the user asks for, the
// file's size and its line length: the file's bytes cut into blocks of whole written lines, the
// blocks dealt in turn to the stripes of a segment, and each stripe's parity blocks. The README's
// "Recovery data" tells why each number is what it is.

#include <cstdint>

// A record of the recovery data: this head (the layout and the record's number), the payload
// (one block's bytes: parity, or the blocks' checks), and the hash of the digits before it.
constexpr unsigned RecoveryHeadBytes = 32;
constexpr unsigned RecoveryHashBytes = 4;
constexpr unsigned RecoveryVersion = 1;
constexpr unsigned RecoveryCheckBytes = 4; // one block's check in a check record

struct TRecoveryPlan {
    uint64_t FileBytes = 0;
    unsigned Percent = 0;
    unsigned LineBytes = 0;    // of the text as written (0: every byte on one line)
    uint32_t BlockBytes = 0;   // B, whole written lines
    uint32_t Stripes = 1;      // S, of a segment
    unsigned DataShards = 1;   // k, blocks of a stripe
    unsigned ParityShards = 1; // m, parity blocks of a stripe
    uint32_t PartBlocks = 0;   // blocks of a data part; 0 for a whole text

    struct TPlace {
        uint64_t Segment;
        uint32_t Stripe;
        unsigned Slot;
    };

    uint64_t Blocks() const noexcept { return FileBytes == 0 ? 0 : (FileBytes - 1) / BlockBytes + 1; }
    uint64_t SegmentBlocks() const noexcept { return uint64_t{Stripes} * DataShards; }
    uint64_t Segments() const noexcept;
    // Bytes of block Block: B, but for the last one.
    uint32_t BytesOf(uint64_t Block) const noexcept;
    TPlace PlaceOf(uint64_t Block) const noexcept;
    // The block at a place; Blocks() or more where the file has none (a zero block to the code).
    uint64_t BlockAt(uint64_t Segment, uint32_t Stripe, unsigned Slot) const noexcept;
    // The stripes of a segment that hold a block (all but in a short last segment).
    uint32_t StripesOf(uint64_t Segment) const noexcept;

    uint64_t ChecksPerRecord() const noexcept { return BlockBytes / RecoveryCheckBytes; }
    uint64_t CheckRecords() const noexcept; // C, of each of the two copies
    uint64_t ParityRecords() const noexcept;
    uint64_t Records() const noexcept { return 2 * CheckRecords() + ParityRecords(); }
    uint64_t RecordBytes() const noexcept { return uint64_t{RecoveryHeadBytes} + BlockBytes + RecoveryHashBytes; }
    // Record numbers: the first copy of the checks, the parity, the second copy.
    uint64_t ParityRecordOf(uint64_t Segment, uint32_t Stripe, unsigned Index) const noexcept;
    uint64_t SecondCheckRecord(uint64_t Chunk) const noexcept { return CheckRecords() + ParityRecords() + Chunk; }

    // The written lines of the data a block covers, from 0.
    uint64_t FirstLineOf(uint64_t Block) const noexcept;
    uint64_t LinesOf(uint64_t Block) const noexcept;

    bool operator==(const TRecoveryPlan&) const = default;
};

// At most this much of the file makes a segment: what a repair or the writer holds at once.
constexpr uint64_t RecoverySegmentBytes = 8u << 20;
// At most this many blocks: their checks are held by a restore.
constexpr uint64_t RecoveryMaxBlocks = 4u << 20;

// The layout for a whole text. Percent is 1 to 100 (else std::invalid_argument); LineBytes 0 to
// 100.
TRecoveryPlan PlanRecovery(uint64_t FileBytes, unsigned Percent, unsigned LineBytes);
// The layout for a text in parts of PartBytes bytes of the file each (the last fewer; a whole
// count of lines): a stripe takes the block at one place of every part, and parity block r of
// every stripe makes recovery part r.
TRecoveryPlan PlanPartsRecovery(uint64_t FileBytes, unsigned Percent, unsigned LineBytes, uint64_t PartBytes);

// The share of the text the recovery data takes, as written (its records' digits against the
// data's), for the benchmark to report.
double RecoveryShareOf(const TRecoveryPlan& Plan);
