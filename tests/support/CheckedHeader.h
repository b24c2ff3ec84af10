#pragma once
// The header line a convert writes by default for Fields ("name|description|size") of Bytes: the
// bytes' CRC-32, then the check of the header's text before it.

#include <cstdio>
#include <string>

#include "engine/Checksum.h"
#include "engine/HeaderText.h"

inline std::string CheckedHeader(const std::string& Fields, const std::string& Bytes)
{
    char crc[24];
    std::snprintf(crc, sizeof crc, "|CRC32:%08X", static_cast<unsigned>(Crc32Of(Bytes.data(), Bytes.size())));
    const std::string fields = Fields + crc;
    char check[24];
    std::snprintf(check, sizeof check, "|CHECK:%08X>", static_cast<unsigned>(Crc32Of(fields.data(), fields.size())));
    return TextToBinDigits("<" + fields + check);
}

// The header text of a header line's digits, up to its first line end: what a test looks at
// when only the fields before the checks matter.
inline std::string HeaderTextOfLine(const std::string& Text)
{
    return BinDigitsToText(Text.substr(0, Text.find("\r\n")));
}
