#pragma once
// The one road of both commands, for the window and the command line alike: the source opened once,
// read block by block in bounded memory whatever its size, the output saved through one durable
// save.

#include "engine/CommandRequests.h"

TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress);
TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress);
