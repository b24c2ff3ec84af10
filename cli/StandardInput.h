#pragma once
// Standard input kept in a temporary file: the text form records the size before the bytes, and
// the commands read regular files only. The file is removed when the spool goes, and by the
// interrupt handlers.

#include <cstdint>
#include <string>

#include "engine/HexCodec.h"

class TStandardInputSpool {
public:
    // Creates the temporary file in $TMPDIR (or /tmp); raises ECommandError when it cannot.
    TStandardInputSpool();
    ~TStandardInputSpool();
    TStandardInputSpool(const TStandardInputSpool&) = delete;
    TStandardInputSpool& operator=(const TStandardInputSpool&) = delete;

    // Copies standard input to its end into the file; more than Limit bytes is an error (0: no
    // limit). OnProgress gets the bytes so far and 0. Raises ECommandError naming standard input.
    void Fill(uint64_t Limit, TOnProgress OnProgress);
    const std::string& Path() const noexcept { return FPath; }
    uint64_t Size() const noexcept { return FSize; }

private:
    std::string FPath;
    int FFd = -1;
    uint64_t FSize = 0;
};

// How messages name standard input.
inline constexpr const char* StandardInputName = "standard input";
