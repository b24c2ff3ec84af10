#pragma once
// The steps every command takes, below the roads: where the output goes and whether it may, the
// checks of a request, cancelling. The roads call these; nothing here calls a road or the entry.

#include <string>

#include "engine/CommandRequests.h"
#include "engine/HeaderText.h"

#include "rtl/FileIo.h"

// Opens a regular file for reading and answers its size; raises ECommandError naming it.
int64_t OpenSource(const std::string& FileName, TFileDescriptor& File);
// Where a convert writes.
std::string ConvertOutputFor(const TConvertRequest& Request);
// Where Output puts a file whose default place is DefaultPath.
std::string OutputFor(const std::string& Output, const std::string& DefaultPath);
// Where a restore writes for a header (nullptr: the text has none) read from TextFile (by
// default the request's own text).
std::string RestorePathFor(const TRestoreRequest& Request, const THexquillHeader* Header);
std::string RestorePathFor(const TRestoreRequest& Request, const std::string& TextFile, const THexquillHeader* Header);
// The restored file may be written there.
void CheckRestoreOutput(const TRestoreRequest& Request, const std::string& Output);
void CheckRestoreOutput(const TRestoreRequest& Request, const std::string& TextFile, const std::string& Output);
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
