#pragma once
// Reading recovery data back: its records found among digits however damage moved them, each
// block of the file found by its check, and the blocks that were not rebuilt from their stripes.
// Works on the digits alone (no layout: whatever the channel did to the lines is gone by then).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/RecoveryPlan.h"

// The records found: their layout (the one the first record found says) and each one's payload,
// empty where the record was not found whole.
struct TRecoveryRecords {
    TRecoveryPlan Plan;
    std::vector<std::vector<uint8_t>> Payload;
    uint64_t Found = 0;
};
// Digits: hexadecimal digits only, the recovery data as read. Records of another layout than the
// first found (or of a file of another size than FileBytes) are passed over. Nothing when no
// record is found.
std::optional<TRecoveryRecords> FindRecoveryRecords(std::string_view Digits, uint64_t FileBytes);

// Each block's check from whichever copy of its record was found.
std::vector<std::optional<uint32_t>> RecoveryChecksOf(const TRecoveryRecords& Records);

// Where each block of the file begins among Digits (the data's, hexadecimal digits only), or -1
// where it was not found. A block whose check was lost is taken where the blocks around it leave
// room for it, and one moved far from its place where its check alone holds; Unchecked marks
// both, for the file's checksum to judge.
struct TBlockPlaces {
    std::vector<int64_t> At;
    std::vector<uint8_t> Unchecked;
};
TBlockPlaces LocateRecoveryBlocks(const TRecoveryPlan& Plan, std::string_view Digits,
                                  const std::vector<std::optional<uint32_t>>& Checks);

// Lines of the text as written (the header is line 1 of the text, or of a part's text).
struct TRecoveryLines {
    uint32_t Part = 0; // 1-based part of a text in parts, 0 for a whole text
    uint64_t First = 0, Last = 0;
    bool operator==(const TRecoveryLines&) const = default;
};
// The lines of Blocks (ascending), runs of touching lines joined.
std::vector<TRecoveryLines> RecoveryLinesOf(const TRecoveryPlan& Plan, const std::vector<uint64_t>& Blocks);

struct TRecoveryRepair {
    enum class TVerdict : uint8_t {
        Intact,         // nothing was lost among the data (recovery records may have been)
        Repaired,       // blocks rebuilt; the bytes match the checksum when one was given
        Beyond,         // more was lost than the recovery data rebuilds: Lost says what
        Mismatch,       // rebuilt, but the bytes do not match the checksum
        NoRecoveryData, // no record of a file of this size was found
    };
    TVerdict Verdict = TVerdict::NoRecoveryData;
    TRecoveryPlan Plan;
    std::vector<uint64_t> Repaired; // blocks rebuilt
    std::vector<uint64_t> Lost;     // blocks not rebuilt
    uint64_t RecordsLost = 0;
};

// The file's bytes from the digits of its data and of its recovery data (hexadecimal digits only,
// any case), repaired where blocks were lost; FileBytes is the size its header records and Crc the
// checksum, when it records one. Bytes holds the file only for Intact and Repaired.
TRecoveryRepair RepairFromRecovery(std::string_view DataDigits, std::string_view RecoveryDigits, uint64_t FileBytes,
                                   std::optional<uint32_t> Crc, std::vector<uint8_t>& Bytes);

const char* RecoveryVerdictName(TRecoveryRepair::TVerdict V);
