#pragma once
// Where the commands write: the text form's name, a header's name made safe, and the same-file test.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Disk.h"
#include "rtl/SysUtils.h"

// A name that cannot be used for an output file, or an output that would replace its own input.
class EOutputNameError : public Exception {
public:
    using Exception::Exception;
};

// Size of an existing file in bytes, 0 when it cannot be found or is not a file.
uint64_t FileSizeOf(const std::string& FileName, TDisk& Disk = DefaultDisk());
// The path up to the first "." of the file's name: /d/report.final.pdf gives /d/report.
std::string FileNameStem(const std::string& FileName);
// Where the text form of FileName goes: FileNameStem + ".txt", or FileName + ".txt" when the
// former would be FileName itself (a source named x.txt).
std::string TextOutputPath(const std::string& FileName, TDisk& Disk = DefaultDisk());
// A header's file name made safe to write beside the text file: its last path component (split
// at "/" and "\"). Raises EOutputNameError for an empty result, ".", "..", or a name holding a
// control character.
std::string SafeOutputName(std::string_view HeaderFileName);
// True when both names lead to the same file (or, when one does not exist, the same path once
// "." and ".." are resolved; a relative and an absolute path are two paths).
bool SameFile(const std::string& A, const std::string& B, TDisk& Disk = DefaultDisk());
