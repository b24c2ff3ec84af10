#pragma once
// The header of a text file, read from its start alone, before the body is: where a restore will
// write is known (and checked) before anything is decoded.

#include <string>

#include "engine/Disk.h"
#include "engine/HeaderText.h"

struct TTextHeader {
    // False when the start cannot be judged from its first MaxChars characters (lines before a
    // header, prose or blank, longer than that).
    bool Decided = true;
    bool Empty = false; // the text holds no line but blank ones
    bool Found = false;
    THexquillHeader Header;
};
// Reads through the text form's reader. Raises ECommandError naming TextFile for a damaged header
// ("the header line is damaged") and when the file cannot be read.
inline constexpr uint64_t HeaderProbeChars = 64 * 1024;
TTextHeader ReadTextHeader(const std::string& TextFile, uint64_t MaxChars = HeaderProbeChars, TDisk& Disk = DefaultDisk());
