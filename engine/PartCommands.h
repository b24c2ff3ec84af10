#pragma once
// The roads of texts with a header: writing a file's text in parts, and the restore, which joins
// texts into their files. A whole text is a file in one part: parts and whole texts come in any
// order, from any of the texts given, and nothing is written unless every part is there and every
// check passes. A text without a header (plain hexadecimal, which has no parts) is the restore's
// one side road, its output planned the same way.

#include "engine/CommandRequests.h"
#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"

// Writes the Whole.Size bytes of In, from where it stands, as the parts Request.PartSize gives, in
// one read: each part records the whole file's CRC-32, written into its header once the last part
// is done. Whole has the name, description and size (and whether the header carries its check).
// Read reports the bytes read. Result holds the warnings so far.
TCommandResult ConvertInParts(const TConvertRequest& Request, const TCommandProgress& Progress, const TStreamProgress& Read,
                              TByteSource& In, THexquillHeader Whole, TCommandResult Result);

// Restores the request's text (Request.TextSource, or the file Request.TextFile) and those of the
// texts of Request.MoreTexts whose first header is a part (or any header, when one output is
// named), then with Request.PartsBeside those of its first part's set lying beside the text: each
// file to its own output. One output named takes one file: a second refuses them all before
// anything is written.
TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress);
