#pragma once
// The convert, for the window and the command line alike: the source opened once, read block by
// block in bounded memory whatever its size, the text saved whole or not at all through the
// request's disk (in parts: engine/PartWriting.h).

#include "engine/CommandRequests.h"

TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress);
