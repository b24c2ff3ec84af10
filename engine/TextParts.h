#pragma once
// A file's text form in numbered parts, each at most a given size: how many, how many bytes each,
// and their names. Every part is a text of the form whose header names the whole file and places
// the part in it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/HeaderText.h"

struct TPartPlan {
    uint32_t Count = 0;
    uint32_t BytesEach = 0; // every part's but the last, which holds the rest
};

// The characters of a text of Bytes bytes in lines of LineLength (<= 0: one line), with a header
// line of HeaderDigits digits: what the writer writes, to the byte.
uint64_t TextFormLength(uint64_t HeaderDigits, uint64_t Bytes, int32_t LineLength);

// The parts of Whole's bytes (its Part empty) in texts of at most PartSize characters, headers
// included; every part but the last holds whole lines. Nothing when a part cannot hold its header
// and one line.
std::optional<TPartPlan> PlanParts(uint64_t PartSize, const THexquillHeader& Whole, int32_t LineLength);
// The smallest PartSize PlanParts takes for Whole, giving at most MaxParts parts (at least 1).
uint64_t SmallestPartSize(const THexquillHeader& Whole, int32_t LineLength, uint32_t MaxParts = UINT32_MAX);

// The name of part Index of Count for the text TextPath would be: its ".txt" (if any) replaced by
// ".partNN-of-MM.txt", NN zero-padded to MM's width so that the parts sort in order.
std::string PartPathFor(const std::string& TextPath, uint32_t Index, uint32_t Count);
// The other parts of the set PartPath belongs to, by its name (".partNN-of-MM.txt"), that are in
// its folder; empty for a name of another pattern.
std::vector<std::string> SiblingPartPaths(const std::string& PartPath);
