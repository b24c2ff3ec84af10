#pragma once
// What a restore can tell about a text before it writes a byte: how many bytes its lines give.

#include <cstdint>
#include <string_view>

#include "rtl/Classes.h"

// The part of a line of pairs that a restore decodes: the line without a lone last character,
// counting characters, not bytes (a line of three characters ending in "é" gives its first two).
std::string_view PairedPart(std::string_view Line);

// The bytes a restore of Lines writes when every pair is hexadecimal.
uint64_t DecodedByteCount(const TStringArray& Lines);
