#pragma once
// What a command is asked and what it answers: the requests, the progress and cancel hooks, the
// result, and the disk a command works on. Below the commands' entry (engine/Commands.h), the
// convert and the restore and their steps, which all take them.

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
#include "engine/Disk.h"
#include "engine/HeaderProbe.h"
#include "engine/HexCodec.h"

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
    // The checks a header records by default: the CRC-32 of the bytes and a check of the header's
    // own text. Without the header there is nowhere to record them, and they are left out.
    bool Checksum = true;
    // When given: an output in it is never replaced, and the new output is added to it.
    TProducedFiles* Produced = nullptr;
    // The name the header records instead of the source's (standard input has none of its own).
    std::optional<std::string> HeaderName;
    // Write the text to standard output instead of a file.
    bool ToStandardOutput = false;
    // Sync the output to the disk before the command returns (a replaced file always is).
    bool Sync = false;
    // Write the text in numbered parts of at most this many characters each, headers included,
    // each a file of its own (PartPathFor); 0 for one text.
    uint64_t PartSize = 0;
    // Where the files are (nullptr: DefaultDisk()).
    TDisk* Disk = nullptr;
    // Recovery data of about this share of the text, 1 to 100 (README "Recovery data"); 0 for none.
    // It needs the header and its checksum, and one text (not parts).
    unsigned RecoveryPercent = 0;
};

struct TRestoreRequest {
    std::string TextFile;
    // An open input (standard input) to read the text from as it comes, instead of opening
    // TextFile, which then only names it; the caller's, read once from where it stands.
    TByteSource* TextSource = nullptr;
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
    // Further texts that may hold the other parts, when the text is a part of a file: those whose
    // first header is a part are read, the others left alone.
    std::vector<std::string> MoreTexts;
    // When the text, read by name, is a part: the other parts of its set lying beside it
    // (SiblingPartPaths) are read too, after MoreTexts.
    bool PartsBeside = false;
    // When given: the ones of MoreTexts the restore read, also when it failed (so that a caller
    // does not read them again).
    std::vector<std::string>* TextsRead = nullptr;
    // Where the files are (nullptr: DefaultDisk()).
    TDisk* Disk = nullptr;
};

// The disk a request works on.
inline TDisk& DiskOf(const TConvertRequest& Request)
{
    return Request.Disk ? *Request.Disk : DefaultDisk();
}
inline TDisk& DiskOf(const TRestoreRequest& Request)
{
    return Request.Disk ? *Request.Disk : DefaultDisk();
}

// What a restore found in a text.
struct TTextSummary {
    bool HeaderFound = false;
    THexquillHeader Header; // when found
    uint64_t Bytes = 0;     // the bytes its pairs give
};

// A file a restore joined from its parts (or a whole text among parts), restored or not.
struct TJoinedFile {
    std::string TextFile;   // the text its first part came from
    std::string OutputPath; // where it was written or held; "" when not (a check, standard output)
    TTextSummary Text;      // the whole file's header, and the bytes the parts gave
    uint32_t Parts = 0;     // how many parts it is in
    bool Checksummed = false; // a checksum was matched: the whole file's, or every part's
    std::optional<ECommandError> Error; // why it was not restored
};

struct TCommandResult {
    std::string OutputPath;
    // Things the user should know although the command succeeded.
    std::vector<TCommandWarning> Warnings;
    // The restored file when it was held (TRestoreRequest::HoldOverExisting), not placed; dropping
    // it leaves OutputPath as it was.
    std::shared_ptr<TSavedFile> Held;
    TTextSummary Text; // a restore's
    // A convert in parts: every part's path, in order (OutputPath is the first).
    std::vector<std::string> OutputPaths;
    // A restore of parts: every file found, in the order their first parts came. With one file, a
    // failure is raised as for a whole text; with more, each says its own (OutputPath is then the
    // first's, or the held one's).
    std::vector<TJoinedFile> Joined;
};
