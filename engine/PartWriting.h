#pragma once
// The convert's road for a text in parts: every part a text of its own, written in one read of
// the file, none named before all are whole.

#include "engine/CommandRequests.h"
#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"

// Writes the Whole.Size bytes of In, from where it stands, as the parts Request.PartSize gives, in
// one read: each part records the whole file's CRC-32, written into its header once the last part
// is done. Whole has the name, description and size (and whether the header carries its check).
// Read reports the bytes read. Result holds the warnings so far.
TCommandResult ConvertInParts(const TConvertRequest& Request, const TCommandProgress& Progress, const TStreamProgress& Read,
                              TByteSource& In, THexquillHeader Whole, TCommandResult Result);
