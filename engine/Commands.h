#pragma once
// The convert and restore commands. The window, the command line and the benchmarks call these
// and do not write their own: the same checks, the same names, the same messages everywhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/HexCodec.h"
#include "engine/HexConverter.h"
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
    OutputExists,    // the output exists and the request did not allow replacing it
    Cancelled,       // the user stopped the command; nothing was left behind
    ProducedEarlier, // the output was written earlier in the same run: never replaced
    InvalidRequest,  // the request itself cannot be carried out (a description a header cannot hold)
};

// Why a command failed. Message() names the file (unless the request itself is at fault) and, for
// a pair that is not hexadecimal, its line; Reason() is the cause, the system's own text kept
// inside. Both show control characters and bytes that are not UTF-8 escaped ("\x1B"), so they
// can go to a terminal as they are; FileName() is the path as given.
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

// What is at an output path before a command writes it. WriteProtected: a file the user may not
// (or, for the superuser, did not mean to) write: no write permission.
enum class TOutputState : uint8_t { Absent, Exists, WriteProtected };
TOutputState OutputStateOf(const std::string& Path);

// The outputs of one run of commands (the command line's list of files), so that no command of
// the run replaces what an earlier one wrote, whatever the request allows. Files are told apart by
// identity, not by spelling.
class TProducedFiles {
public:
    bool Holds(const std::string& Path) const;
    void Add(const std::string& Path);

private:
    std::vector<std::pair<uint64_t, uint64_t>> FFiles; // device and inode
};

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
    bool Overwrite = false;
    // Record the CRC-32 of the bytes in the header (needs the header).
    bool Checksum = false;
    // When given: an output in it is never replaced, and the new output is added to it.
    TProducedFiles* Produced = nullptr;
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
    bool Overwrite = false;
    // When given: an output in it is never replaced, and the new output is added to it.
    TProducedFiles* Produced = nullptr;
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

// ---- The checks the commands make, each on its own for a caller that works in its own steps.
// Each raises ECommandError.

// A description that a header cannot hold and read back the same ("|", ">" or a control
// character): InvalidRequest. The command line calls it before any work.
void ValidateDescription(std::string_view Description);
// Only a regular file can be converted or restored: a missing one, a folder, a FIFO, a device or
// a socket is refused, without opening it (a FIFO would block).
void CheckSourceFile(const std::string& FileName);
// Output may be written: ProducedEarlier when Produced holds it; without Overwrite, OutputExists
// when something is there (the message says when it is write-protected); Failed for a folder.
void CheckOutputFree(const std::string& Output, bool Overwrite, const TProducedFiles* Produced);
// A text written without a header must not begin with a line that a restore takes for one: its
// bytes would be lost. FirstLine is the first line of pairs.
void CheckHeaderlessText(const std::string& Source, std::string_view FirstLine);
// The bytes a text's lines give (DecodedByteCount) must be the size its header records.
void CheckDecodedSize(const std::string& TextFile, uint64_t Decoded, uint32_t HeaderSize);
// The CRC-32 of the restored bytes must be the one the header records.
void CheckChecksum(const std::string& TextFile, uint32_t Actual, uint32_t Recorded);
// Warnings about the name a header records for Source: changed characters, a shortened or a
// recoded name. Empty when the name is stored as it is.
std::vector<std::string> StoredNameWarnings(const std::string& Source);

// The header of a text file, read from its first line alone, before the body is.
struct TTextHeader {
    // False when the first line cannot be judged without reading the whole text (longer than 64 KiB
    // or holding characters other than ASCII): the full load then decides.
    bool Decided = true;
    bool Empty = false; // the text holds no line at all
    bool Found = false;
    THexquillHeader Header;
};
// Raises ECommandError naming TextFile for a damaged header ("the header line is damaged").
TTextHeader ReadTextHeader(const std::string& TextFile);

// S fit for a message: control characters and bytes that are not UTF-8 escaped ("\x1B").
std::string DisplayText(std::string_view S);
// A count with thousands separators: 1,000.
std::string FormatByteCount(uint64_t Count);
// Where RestoreToFile would write (reads the text file's header line only); raises ECommandError.
std::string RestoreOutputPathOf(const TRestoreRequest& Request);

// Each runs on the calling thread and raises ECommandError. Converter, when given, is used (and
// keeps the lines, header and events the command leaves in it); without one the command streams
// the file in bounded memory, whatever its size, and reports progress once per block.
// Nothing is written unless the whole command succeeds: a failed or cancelled command leaves no
// output and no temporary file, and an existing file stays as it was (standard output aside).
// A restore of a text with a header checks the header before it reads the body, and writes
// nothing unless the text gives exactly the bytes its header records (and their CRC-32, when it
// records one).
TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
