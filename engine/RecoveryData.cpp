/*
 * Computes one polynomial hash of hexadecimal digits in several forms that must agree (bytes four
 * at a time, bytes against stored powers, digit text), and makes and reads the recovery records it
 * guards. TRecoveryEncoder takes the file's bytes through Add and holds them in blocks, one
 * segment at a time. Each full block adds its check to a checks record, and each segment's end
 * encodes its stripes into parity records. Finish must follow the last Add.
 */
#include "engine/RecoveryData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace recoveryhash {

// Square and multiply: Base^Exponent mod Prime, folding after each product of two values below
// 2^31. For Exponent 5 (binary 101) the result takes base^1 and base^4.
uint64_t PowerOf(uint64_t Exponent) noexcept
{
    uint64_t result = 1, base = Base;
    for (; Exponent; Exponent >>= 1) {
        if (Exponent & 1)
            result = Fold(result * base);
        base = Fold(base * base);
    }
    return result;
}

} // namespace recoveryhash

namespace {

using namespace recoveryhash;

// B2, B4, B6 and B8 are the powers that shift a hash past one, two, three and four bytes (two
// digits each). For the byte 0x3A, Byte holds 4 * 16807 + 11 = 67239.
struct THashTables {
    uint64_t B2, B4, B6, B8;
    std::array<uint32_t, 256> Byte; // a byte's two digits: (high + 1) * Base + low + 1
    THashTables() : B2(PowerOf(2)), B4(PowerOf(4)), B6(PowerOf(6)), B8(PowerOf(8))
    {
        for (unsigned b = 0; b < 256; ++b)
            Byte[b] = static_cast<uint32_t>(((b >> 4) + 1) * Base + (b & 15) + 1);
    }
};
const THashTables& Tables()
{
    static const THashTables tables;
    return tables;
}

// Writes the low Bytes bytes of Value, the most significant first; higher bits are dropped.
void PutBig(uint8_t* At, uint64_t Value, unsigned Bytes)
{
    for (unsigned i = 0; i < Bytes; ++i)
        At[i] = static_cast<uint8_t>(Value >> (8 * (Bytes - 1 - i)));
}
uint64_t GetBig(const uint8_t* At, unsigned Bytes)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < Bytes; ++i)
        v = v << 8 | At[i];
    return v;
}

constexpr char Upper[] = "0123456789ABCDEF";

} // namespace

uint32_t RecoveryHashOfBytes(const uint8_t* Bytes, size_t Count, uint32_t Hash) noexcept
{
    const THashTables& t = Tables();
    uint64_t h = Hash;
    size_t i = 0;
    // Four bytes a step: their sum does not wait for the hash before it.
    for (; i + 4 <= Count; i += 4) {
        // The four bytes' digits are weighed as a number in base B2, so multiplying h by B8 shifts
        // it past all eight digits at once.
        const uint64_t four = t.Byte[Bytes[i]] * t.B6 + t.Byte[Bytes[i + 1]] * t.B4 + t.Byte[Bytes[i + 2]] * t.B2 +
                              t.Byte[Bytes[i + 3]];
        h = Fold(h * t.B8 + four);
    }
    for (; i < Count; ++i)
        h = Fold(h * t.B2 + t.Byte[Bytes[i]]);
    return static_cast<uint32_t>(h);
}

// Fills the powers from the last byte back, so the last byte has power 1. For Bytes 3: Base^4,
// Base^2 and 1.
TBlockHasher::TBlockHasher(size_t Bytes) : FPowers(Bytes)
{
    const uint64_t step = PowerOf(2);
    uint64_t power = 1;
    for (size_t i = Bytes; i-- > 0;) {
        FPowers[i] = static_cast<uint32_t>(power);
        power = Fold(power * step);
    }
}

uint32_t TBlockHasher::Of(const uint8_t* Bytes, size_t Count) const noexcept
{
    // Each product is below 2^50 (a byte's two digits below 2^19, a power below 2^31): 4096 of
    // them add up below 2^62.
    const uint32_t* powers = FPowers.data() + (FPowers.size() - Count);
    // Count bytes use the last Count powers, so the final byte weighs 1 and the result equals
    // RecoveryHashOfBytes from 0 over the same bytes.
    uint64_t total = 0;
    for (size_t from = 0; from < Count; from += 4096) {
        const size_t to = std::min(Count, from + 4096);
        uint64_t sum = 0;
        for (size_t i = from; i < to; ++i) {
            const uint32_t pair = ((Bytes[i] >> 4) + 1u) * static_cast<uint32_t>(Base) + (Bytes[i] & 15u) + 1u;
            sum += static_cast<uint64_t>(pair) * powers[i];
        }
        total = Fold(Fold(sum) + total);
    }
    return static_cast<uint32_t>(total);
}

// Each digit weighs one power of Base, so four digits shift the hash by B4; a digit's value plus
// one keeps a leading zero digit from being lost.
uint32_t RecoveryHashOfDigits(const char* Digits, size_t Count) noexcept
{
    const THashTables& t = Tables();
    const auto v = [&](size_t i) { return static_cast<uint64_t>(HexDigitValue(Digits[i]) + 1); };
    uint64_t h = 0;
    size_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        // The four digits weigh Base^3, Base^2, Base and 1; the first weight is reduced once from
        // B2 * Base.
        const uint64_t four = Fold(v(i) * (t.B2 * Base % Prime) + v(i + 1) * t.B2) + v(i + 2) * Base + v(i + 3);
        h = Fold(h * t.B4 + four);
    }
    for (; i < Count; ++i)
        h = Fold(h * Base + v(i));
    return static_cast<uint32_t>(h);
}

std::vector<uint8_t> MakeRecoveryRecord(const TRecoveryPlan& Plan, uint64_t Index, const uint8_t* Payload,
                                        const TBlockHasher* Hasher)
{
    // Head layout: version, percent, data shards, parity shards and line bytes in bytes 0 to 4,
    // bytes 5 to 7 left zero, then big-endian block bytes at 8, stripes at 12, part blocks at 16,
    // file bytes (eight bytes) at 20 and the index at 28.
    std::vector<uint8_t> r(Plan.RecordBytes(), 0);
    r[0] = RecoveryVersion;
    r[1] = static_cast<uint8_t>(Plan.Percent);
    r[2] = static_cast<uint8_t>(Plan.DataShards);
    r[3] = static_cast<uint8_t>(Plan.ParityShards);
    r[4] = static_cast<uint8_t>(Plan.LineBytes);
    PutBig(&r[8], Plan.BlockBytes, 4);
    PutBig(&r[12], Plan.Stripes, 4);
    PutBig(&r[16], Plan.PartBlocks, 4);
    PutBig(&r[20], Plan.FileBytes, 8);
    PutBig(&r[28], Index, 4);
    std::memcpy(&r[RecoveryHeadBytes], Payload, Plan.BlockBytes);
    const size_t body = RecoveryHeadBytes + Plan.BlockBytes;
    // The hash covers head and payload; a given Hasher must have been made for that many bytes,
    // and both paths give the same value.
    PutBig(&r[body], Hasher ? Hasher->Of(r.data(), body) : RecoveryHashOfBytes(r.data(), body), RecoveryHashBytes);
    return r;
}

std::optional<TRecoveryPlan> RecoveryPlanOfHead(const uint8_t* Head, uint64_t* Index)
{
    // A head is refused unless its version matches and bytes 5 to 7 are zero, as
    // MakeRecoveryRecord leaves them.
    if (Head[0] != RecoveryVersion || Head[5] || Head[6] || Head[7])
        return std::nullopt;
    TRecoveryPlan p;
    p.Percent = Head[1];
    p.DataShards = Head[2];
    p.ParityShards = Head[3];
    p.LineBytes = Head[4];
    p.BlockBytes = static_cast<uint32_t>(GetBig(&Head[8], 4));
    p.Stripes = static_cast<uint32_t>(GetBig(&Head[12], 4));
    p.PartBlocks = static_cast<uint32_t>(GetBig(&Head[16], 4));
    p.FileBytes = GetBig(&Head[20], 8);
    *Index = GetBig(&Head[28], 4);
    if (p.Percent < 1 || p.Percent > 100 || p.DataShards < 1 || p.ParityShards < 1 ||
        p.DataShards + p.ParityShards > 255 || p.LineBytes > 100 || p.BlockBytes < RecoveryCheckBytes ||
        p.BlockBytes > (1u << 30) || (p.LineBytes && p.BlockBytes % p.LineBytes) || p.Stripes < 1 ||
        p.FileBytes > 0xFFFFFFFFull || p.FileBytes == 0 || (p.PartBlocks && p.PartBlocks != p.Stripes) ||
        *Index >= p.Records())
        return std::nullopt;
    return p;
}

// The segment buffer holds the plan's segment of blocks, but no more blocks than the file has (at
// least one), so a small file gets a small buffer.
TRecoveryEncoder::TRecoveryEncoder(const TRecoveryPlan& Plan, TSink Sink)
    : FPlan(Plan), FSink(std::move(Sink)), FCoder(Plan.DataShards, Plan.ParityShards),
      FSegment(std::min(Plan.SegmentBlocks(), std::max<uint64_t>(1, Plan.Blocks())) * Plan.BlockBytes),
      FParity(size_t{Plan.ParityShards} * Plan.BlockBytes), FZero(Plan.BlockBytes, 0), FHasher(Plan.BlockBytes),
      FRecordHasher(RecoveryHeadBytes + size_t{Plan.BlockBytes})
{
    FChecks.reserve(FPlan.ChecksPerRecord() * RecoveryCheckBytes);
}

void TRecoveryEncoder::Add(const uint8_t* Bytes, size_t Count)
{
    if (FAdded + Count > FPlan.FileBytes)
        throw std::logic_error("more bytes than the recovery plan's file");
    FAdded += Count;
    // Bytes are split at block ends: each filled block is closed at once and the next starts at
    // FFill 0.
    while (Count) {
        const size_t n = std::min<size_t>(Count, FPlan.BlockBytes - FFill);
        std::memcpy(&FSegment[FBlockInSegment * FPlan.BlockBytes + FFill], Bytes, n);
        FFill += static_cast<uint32_t>(n);
        Bytes += n;
        Count -= n;
        if (FFill == FPlan.BlockBytes)
            EndBlock();
    }
}

void TRecoveryEncoder::Finish()
{
    if (FAdded != FPlan.FileBytes)
        throw std::logic_error("fewer bytes than the recovery plan's file");
    // Only a partial last block remains to close; a file that ends on a block boundary closed its
    // last block in Add.
    if (FFill)
        EndBlock();
    for (auto& [chunk, record] : FSecond)
        FSink(record);
    FSecond.clear();
}

void TRecoveryEncoder::EndBlock()
{
    uint8_t* block = &FSegment[FBlockInSegment * FPlan.BlockBytes];
    // Zero padding fills the block for the erasure coder, while the check hashes only the FFill
    // bytes the file gave.
    std::fill(block + FFill, block + FPlan.BlockBytes, uint8_t{0});
    uint8_t check[RecoveryCheckBytes];
    PutBig(check, FHasher.Of(block, FFill), RecoveryCheckBytes);
    FChecks.insert(FChecks.end(), check, check + RecoveryCheckBytes);
    FFill = 0;
    ++FBlock;
    ++FBlockInSegment;
    // Checks close before the segment, so the second copy is tagged with this segment's index and
    // held until the next segment ends.
    if (FChecks.size() == FPlan.ChecksPerRecord() * RecoveryCheckBytes || FBlock == FPlan.Blocks())
        EndChecks();
    if (FBlockInSegment == FPlan.SegmentBlocks() || FBlock == FPlan.Blocks())
        EndSegment();
}

void TRecoveryEncoder::EndChecks()
{
    FChecks.resize(FPlan.BlockBytes, 0);
    FSink(MakeRecoveryRecord(FPlan, FChunk, FChecks.data(), &FRecordHasher));
    FSecond.emplace_back(FSegmentIndex, MakeRecoveryRecord(FPlan, FPlan.SecondCheckRecord(FChunk), FChecks.data(), &FRecordHasher));
    FChecks.clear();
    ++FChunk;
}

void TRecoveryEncoder::EndSegment()
{
    const unsigned k = FPlan.DataShards, m = FPlan.ParityShards;
    std::vector<const uint8_t*> data(k);
    std::vector<uint8_t*> parity(m);
    for (unsigned i = 0; i < m; ++i)
        parity[i] = &FParity[size_t{i} * FPlan.BlockBytes];
    const uint64_t first = FSegmentIndex * FPlan.SegmentBlocks();
    for (uint32_t s = 0; s < FPlan.StripesOf(FSegmentIndex); ++s) {
        for (unsigned slot = 0; slot < k; ++slot) {
            const uint64_t b = FPlan.BlockAt(FSegmentIndex, s, slot);
            // A stripe slot past the file's last block takes the zero block.
            data[slot] = b < FPlan.Blocks() ? &FSegment[(b - first) * FPlan.BlockBytes] : FZero.data();
        }
        FCoder.Encode(data.data(), parity.data(), FPlan.BlockBytes);
        for (unsigned i = 0; i < m; ++i)
            FSink(MakeRecoveryRecord(FPlan, FPlan.ParityRecordOf(FSegmentIndex, s, i), parity[i], &FRecordHasher));
    }
    // The checks' second copies made before this segment go after its parity, apart from the first.
    auto waiting = std::stable_partition(FSecond.begin(), FSecond.end(),
                                         [&](const auto& Entry) { return Entry.first >= FSegmentIndex; });
    for (auto it = waiting; it != FSecond.end(); ++it)
        FSink(it->second);
    FSecond.erase(waiting, FSecond.end());
    ++FSegmentIndex;
    FBlockInSegment = 0;
}

// Each record byte becomes two upper-case digits, high first, the order the digit hashes read.
// Count must equal Plan.FileBytes, or Add or Finish throws.
std::string RecoveryDigitsOf(const TRecoveryPlan& Plan, const uint8_t* Bytes, size_t Count)
{
    std::string digits;
    TRecoveryEncoder encoder(Plan, [&](const std::vector<uint8_t>& Record) {
        for (uint8_t b : Record) {
            digits += Upper[b >> 4];
            digits += Upper[b & 15];
        }
    });
    encoder.Add(Bytes, Count);
    encoder.Finish();
    return digits;
}
