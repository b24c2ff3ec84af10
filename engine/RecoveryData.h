#pragma once
// The recovery data's pieces: the hash that checks a stretch of digits (and rolls along them, so a
// block is found wherever damage moved it), the records, and the writer that makes them from a
// file's bytes as they pass, one segment held at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ErasureCoder.h"
#include "engine/RecoveryPlan.h"
#include "rtl/SysUtils.h"

// A polynomial hash of digits (each digit's value plus one), base 16807 modulo 2^31 - 1: any one
// digit changed, and any two exchanged, within 2^31 - 2 digits changes it.
namespace recoveryhash {
constexpr uint64_t Prime = 0x7FFFFFFF;
constexpr uint64_t Base = 16807;
inline uint64_t Fold(uint64_t X) noexcept // X < 2^62
{
    X = (X & Prime) + (X >> 31);
    X = (X & Prime) + (X >> 31);
    return X >= Prime ? X - Prime : X;
}
uint64_t PowerOf(uint64_t Exponent) noexcept;
} // namespace recoveryhash

// The hash of the digits of Bytes (two to a byte, the high one first), continued from Hash.
uint32_t RecoveryHashOfBytes(const uint8_t* Bytes, size_t Count, uint32_t Hash = 0) noexcept;
// The same hash of the digits of up to Bytes bytes at a time, as a sum of products with the
// powers of the base worked out once, which no product waits for: a block's check as the file
// passes.
class TBlockHasher {
public:
    explicit TBlockHasher(size_t Bytes);
    // Count <= Bytes.
    uint32_t Of(const uint8_t* Bytes, size_t Count) const noexcept;

private:
    std::vector<uint32_t> FPowers; // base^(2 (Bytes - 1 - i)) for byte i
};

// The hash of Count digits (which must all be hexadecimal).
uint32_t RecoveryHashOfDigits(const char* Digits, size_t Count) noexcept;

// The hash of a window of Width digits that moves one digit at a time.
class TRollingDigitHash {
public:
    explicit TRollingDigitHash(size_t Width) : FWidth(Width), FTop(recoveryhash::PowerOf(Width - 1)) {}
    // Starts over at Digits (Width of them).
    void Start(const char* Digits) noexcept { FHash = RecoveryHashOfDigits(Digits, FWidth); }
    // Moves one digit on: Out leaves the window's front, In joins its end.
    void Roll(char Out, char In) noexcept
    {
        using namespace recoveryhash;
        const uint64_t out = Fold(static_cast<uint64_t>(HexDigitValue(Out) + 1) * FTop);
        const uint64_t h = FHash + Prime - out;
        FHash = Fold(Fold(h) * Base + static_cast<uint64_t>(HexDigitValue(In) + 1));
    }
    uint32_t Hash() const noexcept { return static_cast<uint32_t>(FHash); }
    size_t Width() const noexcept { return FWidth; }

private:
    size_t FWidth;
    uint64_t FTop;
    uint64_t FHash = 0;
};

// One record: its number and its payload (a block's bytes), under a plan. Hasher, when given, is
// one for the record's head and payload.
std::vector<uint8_t> MakeRecoveryRecord(const TRecoveryPlan& Plan, uint64_t Index, const uint8_t* Payload,
                                        const TBlockHasher* Hasher = nullptr);
// A record's layout and number read from its first RecoveryHeadBytes bytes, when they are a head
// this version writes (the hash not yet checked).
std::optional<TRecoveryPlan> RecoveryPlanOfHead(const uint8_t* Head, uint64_t* Index);

// Makes the records of a file's bytes handed to Add in their order, each given to the sink as
// soon as it is made (a segment's parity at its end, the checks as a record of them fills, their
// second copy a segment later). Holds one segment's blocks and parity.
class TRecoveryEncoder {
public:
    using TSink = std::function<void(const std::vector<uint8_t>& Record)>;
    TRecoveryEncoder(const TRecoveryPlan& Plan, TSink Sink);
    void Add(const uint8_t* Bytes, size_t Count);
    // After the file's last byte.
    void Finish();

private:
    void EndBlock();
    void EndSegment();
    void EndChecks();

    TRecoveryPlan FPlan;
    TSink FSink;
    TErasureCoder FCoder;
    std::vector<uint8_t> FSegment;   // the segment's blocks, in file order, the last padded
    std::vector<uint8_t> FParity;    // m blocks of one stripe
    std::vector<uint8_t> FZero;      // a block where the file has none
    TBlockHasher FHasher;
    TBlockHasher FRecordHasher;
    uint64_t FBlock = 0;             // the block being filled
    uint32_t FFill = 0;              // its bytes so far
    uint64_t FBlockInSegment = 0;
    uint64_t FSegmentIndex = 0;
    std::vector<uint8_t> FChecks;    // the record of checks being filled
    uint64_t FChunk = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> FSecond; // checks' second copies, waiting
    uint64_t FAdded = 0;
};

// The records of Bytes as upper-case digits, in the order the encoder makes them: what follows
// the data of a text (its line breaks apart).
std::string RecoveryDigitsOf(const TRecoveryPlan& Plan, const uint8_t* Bytes, size_t Count);
