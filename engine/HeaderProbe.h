#pragma once
// The header of a text file, read from its start alone, before the body is: where a restore will
// write is known (and checked) before anything is decoded.

#include <string>

#include "engine/HeaderText.h"

struct TTextHeader {
    // False when the start cannot be judged from its first 64 KiB (a first line, or blank lines,
    // longer than that): the full read then decides.
    bool Decided = true;
    bool Empty = false; // the text holds no line but blank ones
    bool Found = false;
    THexquillHeader Header;
};
// Reads through the text form's reader. Raises ECommandError naming TextFile for a damaged header
// ("the header line is damaged") and when the file cannot be read.
TTextHeader ReadTextHeader(const std::string& TextFile);
