#pragma once
// An independent model of the text form's reading rules, for the fuzz targets and tests to check
// the reader against. It shares no code with the reader: it decodes the whole text into
// characters, splits it into lines and applies each rule in the plainest way, however slowly.
// Only the header's name and description go through the engine's field decoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/HeaderText.h"

enum class TModelVerdict : uint8_t {
    Restored,
    Empty,            // no line but blank ones
    DamagedHeader,    // a header meant but not readable (its fields included)
    BadPair,          // Line names where
    HeaderAmongPairs, // a header line in a text without one; Line names where
    FewerBytes,
    MoreBytes,
    ChecksumMismatch,
};

struct TModelResult {
    TModelVerdict Verdict = TModelVerdict::Empty;
    std::optional<THexquillHeader> Header; // when one was found and read (also on a refusal after it)
    std::string Bytes;                     // the bytes, when restored
    int64_t Line = 0;                      // 1-based, for a bad pair and a header among the pairs
    std::string Pair;                      // a bad pair as typed (UTF-8)
};

// The verdict on a whole text file's bytes.
TModelResult ModelRead(std::string_view Text);

// The size field as the rules take it: a plain decimal number from 0 to 4,294,967,295.
std::optional<uint32_t> ModelSizeValue(std::string_view Field);

const char* ModelVerdictName(TModelVerdict V);
