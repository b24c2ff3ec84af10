#pragma once
// The restore, for the window and the command line alike: texts read as they come, in bounded
// memory whatever their size, and joined into their files. A whole text is a file in one part:
// parts and whole texts come in any order, from any of the texts given, and nothing is written
// unless every part is there and every check passes. A text without a header (plain hexadecimal,
// which has no parts) takes a small road of its own, its output planned the same way
// (PlanRestoreOutput).

#include "engine/CommandRequests.h"

// Restores the request's text (Request.TextSource, or the file Request.TextFile) and those of the
// texts of Request.MoreTexts whose first header is a part (or any header, when one output is
// named), then with Request.PartsBeside those of its first part's set lying beside the text: each
// file to its own output. One output named takes one file: a second refuses them all before
// anything is written.
TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress);
