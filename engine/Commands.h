#pragma once
// The convert and restore commands. The window, the command line and the benchmarks call these
// and do not write their own: the same checks, the same names, the same messages everywhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/CommandChecks.h"
#include "engine/CommandError.h"
#include "engine/HeaderProbe.h"
#include "engine/HexCodec.h"

class THeldSave;
class TtsHexquill;

// How a command reports and is stopped. OnProgress may run on any thread, once per block: keep
// it cheap. Cancel, when given, is polled between blocks.
struct TCommandProgress {
    TOnProgress OnProgress;
    // Called once, on the command's thread, just before the output is written.
    std::function<void()> OnWriting;
    const std::atomic<bool>* Cancel = nullptr;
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
    // Write the text to standard output instead of a file.
    bool ToStandardOutput = false;
    // Sync the output to the disk before the command returns (a replaced file always is).
    bool Sync = false;
};

struct TRestoreRequest {
    std::string TextFile;
    // An open input (standard input) to read the text from as it comes, instead of opening
    // TextFile, which then only names it; the output goes in the current folder by default.
    int TextFd = -1;
    // "" writes beside the text file under the header's name; an existing folder, inside it
    // under that name; else this path (a text without a header needs one).
    std::string Output;
    // Replace an existing output (else the command fails with OutputExists).
    bool Overwrite = false;
    // When given: an output in it is never replaced, and the new output is added to it.
    TProducedFiles* Produced = nullptr;
    // Write the bytes to standard output instead of a file.
    bool ToStandardOutput = false;
    // Sync the output to the disk before the command returns (a replaced file always is).
    bool Sync = false;
    // Without Overwrite: an output that exists is no error. The text is read, checked and
    // restored into a new file all the same, which is then held (TCommandResult::Held) for the
    // caller to ask whether to replace the output, and to place or drop.
    bool HoldOverExisting = false;
    // Read the text with every check a restore makes and write nothing (no output is named or
    // looked at); the result's Text says what it holds.
    bool CheckOnly = false;
};

// What a restore found in a text.
struct TTextSummary {
    bool HeaderFound = false;
    THexquillHeader Header; // when found
    uint64_t Bytes = 0;     // the bytes its pairs give
};

struct TCommandResult {
    std::string OutputPath;
    // Things the user should know although the command succeeded.
    std::vector<TCommandWarning> Warnings;
    // The restored file when it was held (TRestoreRequest::HoldOverExisting); dropping it leaves
    // OutputPath as it was.
    std::shared_ptr<THeldSave> Held;
    TTextSummary Text; // a restore's
};

// Where ConvertToText would write.
std::string ConvertOutputPath(const TConvertRequest& Request);

// Where RestoreToFile would write (reads the text file's header line only); raises ECommandError.
std::string RestoreOutputPathOf(const TRestoreRequest& Request);

// Each runs on the calling thread and raises ECommandError. Both stream, block by block in bounded
// memory whatever the size; a Converter given to them only has its OnToTexProgress (convert) or
// OnToFileProgress (restore) event called, unless Progress has its own. Progress is reported once
// per block.
// Nothing is written unless the whole command succeeds: a failed or cancelled command leaves no
// output and no temporary file, and an existing file stays as it was (standard output aside).
// A restore of a text with a header checks the header before it reads the body, and writes
// nothing unless the text gives exactly the bytes its header records (and their CRC-32, when it
// records one). The text is read through the one reader (engine/TextFormReader.h): what a mail
// or chat program does to its layout is skipped, a damaged header is refused, a text of no line
// but blank ones is empty.
TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
// Puts a held restored file in place over its output (Result.Held, then emptied); raises
// ECommandError about TextFile.
void PlaceHeldOutput(const std::string& TextFile, TCommandResult& Result);
