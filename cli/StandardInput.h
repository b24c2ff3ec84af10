#pragma once
// Standard input kept in a scratch file: the text form records the size before the bytes, and
// the commands read regular files only. The file has no name where the file system allows
// (nothing outlives the program, even when it is killed); elsewhere it is removed when the spool
// goes and by the interrupt handlers.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/HexCodec.h"

class TScratchFile;

class TStandardInputSpool {
public:
    // Makes the scratch file in $TMPDIR (or /tmp); raises ECommandError naming standard input when
    // it cannot.
    TStandardInputSpool();
    ~TStandardInputSpool();
    TStandardInputSpool(const TStandardInputSpool&) = delete;
    TStandardInputSpool& operator=(const TStandardInputSpool&) = delete;

    // Copies standard input to its end into the file; more than Limit bytes is an error (0: no
    // limit). OnProgress gets the bytes so far and 0. Raises ECommandError naming standard input.
    void Fill(uint64_t Limit, TOnProgress OnProgress);
    // The path the commands read it by.
    const std::string& Path() const noexcept;
    uint64_t Size() const noexcept { return FSize; }

private:
    std::string FFolder;
    std::unique_ptr<TScratchFile> FFile;
    uint64_t FSize = 0;
};

// How messages name standard input.
inline constexpr const char* StandardInputName = "standard input";
