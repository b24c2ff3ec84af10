#pragma once
// hexquill-cli page: a copy of the page that restores and converts texts in a browser.

#include <string>
#include <vector>

// Where the page may lie, first found first: installed beside the program (PREFIX/bin and
// PREFIX/share/hexquill), then in the build tree (build/bin and build/web).
std::vector<std::string> PagePlaces();

// Writes the page to Output (a file, or a folder to hold hexquill.html; "" for the current
// folder), replacing a regular file only with Force; answers the path written. Raises
// ECommandError naming the page or the output.
std::string WritePageCopy(const std::string& Output, bool Force);
