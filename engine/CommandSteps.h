#pragma once
// The steps every command takes, below the convert and the restore: opening a source, where the
// output goes and whether it may, the checks of a request, cancelling, placing a held output.
// Those two call these; nothing here calls them or the entry.

#include <memory>
#include <string>

#include "engine/CommandRequests.h"
#include "engine/HeaderText.h"

// Opens a regular file for reading (its Size() known); raises ECommandError naming it.
std::unique_ptr<TByteSource> OpenSource(const std::string& FileName, TDisk& Disk);
// Where a convert writes.
std::string ConvertOutputFor(const TConvertRequest& Request);
// Where Output puts a file whose default place is DefaultPath.
std::string OutputFor(const std::string& Output, const std::string& DefaultPath, TDisk& Disk);
// Where a restore writes the file whose header (nullptr: none) is read from TextFile: the
// request's own text, or one of the others it reads.
std::string RestorePathFor(const TRestoreRequest& Request, const std::string& TextFile, const THexquillHeader* Header);
// The one plan of a restore's output, for a text with or without a header: RestorePathFor,
// checked that the restored file may be written there.
std::string PlanRestoreOutput(const TRestoreRequest& Request, const std::string& TextFile, const THexquillHeader* Header);
// Where a restore of Request's text file writes (its header line read, when the output is not
// named).
std::string RestoreOutputFor(const TRestoreRequest& Request);
// Puts a held restored file in place over its output (Result.Held, then emptied).
void PlaceHeld(const std::string& TextFile, TCommandResult& Result);
// The request names one output (standard output, or a path that is not a folder): it takes the
// bytes of one file.
bool OneOutputNamed(const TRestoreRequest& Request);
// The checks of a convert request before any file is looked at.
void CheckConvertRequest(const TConvertRequest& Request);
// Raises Cancelled about FileName when the request's flag is set.
void PollCancel(const TCommandProgress& Progress, const std::string& FileName);
[[noreturn]] void RaiseCancelled(const std::string& FileName);
// The last cancel check before an output is written, then the request's OnWriting.
void BeginWriting(const TCommandProgress& Progress, const std::string& FileName);
