#pragma once
// An independent model of the text form's reading rules, for the fuzz targets and tests to check
// the reader against. It shares no code with the reader: it decodes the whole text into
// characters, splits it into lines and applies each rule in the plainest way, however slowly. It
// takes only the header record's type from the engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HeaderText.h"

enum class TModelVerdict : uint8_t {
    Restored,
    Empty,            // no line but blank ones
    DamagedHeader,    // a header meant but not readable (its fields included)
    BadPair,          // Line names where
    HeaderAmongPairs, // a header line in a text without one; Line names where
    FewerBytes,
    MoreBytes,
    ChecksumMismatch, // of the whole file, or of a part read on its own
    // Joining parts: the verdict on the first file found.
    PartsMissing,  // Missing says how many
    PartDamaged,   // Part says which, Damage how, Line where (the pair's line, else its header's)
    PartsDiffer,   // Part is given twice with different bytes; Line: the second's header
    PartsDoNotFit,
};

struct TModelResult {
    TModelVerdict Verdict = TModelVerdict::Empty;
    std::optional<THexquillHeader> Header; // the first file's first header as read (also on a refusal after it)
    std::string Bytes;                     // the bytes, when restored
    int64_t Line = 0;                      // 1-based, for a bad pair and a header among the pairs
    std::string Pair;                      // a bad pair as typed (UTF-8)
    uint32_t Part = 0;
    TModelVerdict Damage = TModelVerdict::Restored;
    uint32_t Missing = 0;
    size_t Files = 0;              // files found (whole texts and sets of parts), up to a damaged header
    std::vector<int64_t> Repaired; // the lines of the headers whose check one digit's mend made hold
};

// The verdict on a whole text file's bytes (ModelJoin of it alone).
TModelResult ModelRead(std::string_view Text);
// The files the texts hold: the first text read whole (without a header, its pairs are its bytes),
// each other one only when its first header is a part's. A whole text is a file in one part; parts
// are one file's when their headers record the same name, description, size, checksum and count.
// Each part's (and whole text's) count and checksum are its own; once its count is reached, a
// header's start ends it too, and whatever stands between headers is passed over. The verdict on
// the first file found.
TModelResult ModelJoin(const std::vector<std::string_view>& Texts);

// The size field as the rules take it: a plain decimal number from 0 to 4,294,967,295.
std::optional<uint32_t> ModelSizeValue(std::string_view Field);

const char* ModelVerdictName(TModelVerdict V);

// Recovery data, read apart from the engine: the check of a stretch of digits worked out the plain
// way (each digit's value plus one, as a number in base 16807, modulo 2^31 - 1), which a block
// found among the digits must have.
uint32_t ModelRecoveryCheck(std::string_view Digits);
