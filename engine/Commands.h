#pragma once
// The convert and restore commands. The window, the command line and the benchmarks call these
// and do not write their own: the same checks, the same names, the same messages everywhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/HexCodec.h"
#include "rtl/SysUtils.h"

class TtsHexquill;

// How a command reports and is stopped. OnProgress may run on any thread, once per byte: keep
// it cheap. Cancel, when given, is polled between blocks.
struct TCommandProgress {
    TOnProgress OnProgress;
    // Called once, on the command's thread, just before the output is written.
    std::function<void()> OnWriting;
    const std::atomic<bool>* Cancel = nullptr;
};

enum class TCommandErrorKind : uint8_t {
    Failed,
    OutputExists, // the output exists and the request did not allow replacing it
    Cancelled,    // the user stopped the command; nothing was left behind
};

// Why a command failed. Message() names the file and, for a pair that is not hexadecimal, its
// line; Reason() is the bare cause as the system or the converter gave it.
class ECommandError : public Exception {
public:
    ECommandError(std::string AFileName, std::string AReason, int64_t ALineNo = 0,
                  TCommandErrorKind AKind = TCommandErrorKind::Failed);
    const std::string& FileName() const noexcept { return FFileName; }
    const std::string& Reason() const noexcept { return FReason; }
    int64_t LineNo() const noexcept { return FLineNo; }
    TCommandErrorKind Kind() const noexcept { return FKind; }

private:
    std::string FFileName;
    std::string FReason;
    int64_t FLineNo;
    TCommandErrorKind FKind;
};

// What is at an output path before a command writes it.
enum class TOutputState : uint8_t { Absent, Exists, WriteProtected };
TOutputState OutputStateOf(const std::string& Path);

struct TConvertRequest {
    std::string Source;
    int32_t LineLength = 32;
    std::optional<std::string> Description;
    bool WriteHeader = true;
    // "" writes beside the source (TextOutputPath); an existing folder, inside it; else this path.
    std::string Output;
    // Larger sources are refused before anything is read; 0 for no limit.
    uint64_t MaxSize = 0;
    // Replace an existing output (else the command fails with OutputExists).
    bool Overwrite = true;
    // Record the bytes' CRC-32 in the header.
    bool Checksum = false;
    // The name the header records instead of the source's (standard input has none of its own).
    std::optional<std::string> HeaderName;
    // Write the text to standard output instead of a file (without a converter only).
    bool ToStandardOutput = false;
};

struct TRestoreRequest {
    std::string TextFile;
    // "" writes beside the text file under the header's name; an existing folder, inside it
    // under that name; else this path (a text without a header needs one).
    std::string Output;
    // Replace an existing output (else the command fails with OutputExists).
    bool Overwrite = true;
    // Write the bytes to standard output instead of a file (without a converter only).
    bool ToStandardOutput = false;
};

struct TCommandResult {
    std::string OutputPath;
    // Things the user should know although the command succeeded.
    std::vector<std::string> Warnings;
};

// Where ConvertToText would write.
std::string ConvertOutputPath(const TConvertRequest& Request);
// Where RestoreToFile would write (reads the text file's header line only); raises ECommandError.
std::string RestoreOutputPathOf(const TRestoreRequest& Request);

// Each runs on the calling thread and raises ECommandError. Converter, when given, is used (and
// keeps the lines, header and events the command leaves in it); without one the command streams
// the file in bounded memory, whatever its size, and reports progress once per block.
TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
