#pragma once
// Inside the commands: the two roads a command takes (the converter's, the streamed one) and the
// steps they share. Front ends call engine/Commands.h.

#include <string>

#include "engine/Commands.h"
#include "engine/HeaderText.h"

class TtsHexquill;

// Where Output puts a file whose default place is DefaultPath.
std::string OutputFor(const std::string& Output, const std::string& DefaultPath);
// Where a restore writes for a header (nullptr: the text has none).
std::string RestorePathFor(const TRestoreRequest& Request, const THexquillHeader* Header);
// The restored file may be written there.
void CheckRestoreOutput(const TRestoreRequest& Request, const std::string& Output);
// The checks of a convert request before any file is looked at.
void CheckConvertRequest(const TConvertRequest& Request);
// Raises Cancelled about FileName when the request's flag is set.
void PollCancel(const TCommandProgress& Progress, const std::string& FileName);
[[noreturn]] void RaiseCancelled(const std::string& FileName);
// The last cancel check before an output is written, then the request's OnWriting.
void BeginWriting(const TCommandProgress& Progress, const std::string& FileName);

// The converter's road: the window's, for texts it keeps in memory.
TCommandResult ConvertWithConverter(const TConvertRequest& Request, const TCommandProgress& Progress,
                                    TtsHexquill& Converter);
// The streamed road: any size in bounded memory.
TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress);
TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress);
