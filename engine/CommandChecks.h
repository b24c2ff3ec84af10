#pragma once
// The checks the commands make, each on its own for a caller that works in its own steps (the
// window asks before it runs a command). Each raises ECommandError; those that look at files look
// through a disk (engine/Disk.h), the default one unless given.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/CommandError.h"
#include "engine/Disk.h"

// What is at an output path before a command writes it. WriteProtected: a file the user may not
// (or, for the superuser, did not mean to) write: no write permission.
enum class TOutputState : uint8_t { Absent, Exists, WriteProtected };
TOutputState OutputStateOf(const std::string& Path, TDisk& Disk = DefaultDisk());

// The outputs of one run of commands (the command line's list of files), so that no command of
// the run replaces what an earlier one wrote, whatever the request allows. Files are told apart by
// identity, not by spelling.
class TProducedFiles {
public:
    bool Holds(const std::string& Path, TDisk& Disk = DefaultDisk()) const;
    void Add(const std::string& Path, TDisk& Disk = DefaultDisk());

private:
    std::vector<std::pair<uint64_t, uint64_t>> FFiles; // device and inode
};

// A description that a header cannot hold and read back the same ("|", ">" or a control
// character): InvalidRequest. The command line calls it before any work.
void ValidateDescription(std::string_view Description);
// Only a regular file can be converted or restored: a missing one, a folder, a FIFO, a device or
// a socket is refused, without opening it (a FIFO would block).
void CheckSourceFile(const std::string& FileName, TDisk& Disk = DefaultDisk());
// A source larger than MaxSize bytes (0: no limit) is refused.
void CheckSizeLimit(const std::string& Source, uint64_t Size, uint64_t MaxSize);
// A source the header cannot record: empty, or over 4,294,967,295 bytes.
void CheckRecordableSize(const std::string& Source, uint64_t Size);
// The text would be written over its own source.
void CheckTextNotSource(const std::string& Output, const std::string& Source, TDisk& Disk = DefaultDisk());
// The restored file would be written over the text it is read from.
void CheckRestoreNotText(const std::string& Output, const std::string& TextFile, TDisk& Disk = DefaultDisk());
// Output may be written: ProducedEarlier when Produced holds it; Failed for a folder; without
// Overwrite, OutputExists when something is there (the message says when it is write-protected).
void CheckOutputFree(const std::string& Output, bool Overwrite, const TProducedFiles* Produced,
                     TDisk& Disk = DefaultDisk());
// A text written without a header must hold no line that a restore takes for a header, or refuses
// as a damaged one or as a header among the pairs: its bytes would be lost. Line is a line of
// bytes (First: the text's first).
void CheckHeaderlessLineBytes(const std::string& Source, const uint8_t* Bytes, size_t Count, bool First);
// The bytes a text's lines give must be the size its header records.
void CheckDecodedSize(const std::string& TextFile, uint64_t Decoded, uint32_t HeaderSize);
// The CRC-32 of the restored bytes must be the one the header records.
void CheckChecksum(const std::string& TextFile, uint32_t Actual, uint32_t Recorded);
// Warnings about the name a header records for Source: changed characters, a shortened or a
// recoded name. Empty when the name is stored as it is.
std::vector<TCommandWarning> StoredNameWarnings(const std::string& Source);
// The warning for a description longer than a header holds (Stored: what it keeps), if any.
void AddDescriptionWarning(std::vector<TCommandWarning>& Warnings, const std::string& Source,
                           std::string_view Description, const std::string& Stored);
