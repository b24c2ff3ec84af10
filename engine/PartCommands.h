#pragma once
// The one road's work on a file's text form in parts: writing the parts, and joining parts that
// come in any order, from any of the texts given, into their files. Nothing is written unless
// every part is there and every check passes.

#include "engine/CommandRequests.h"
#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"

class TTextFormReader;

// Writes the Whole.Size bytes of In, from its start, as the parts Request.PartSize gives. Whole
// has the name, description and size; its Crc32, when set, is that of the bytes. Read reports
// the bytes read. Result holds the warnings so far.
TCommandResult ConvertInParts(const TConvertRequest& Request, const TCommandProgress& Progress, const TStreamProgress& Read,
                              int In, THexquillHeader Whole, TCommandResult Result);

// Joins the parts Reader holds (it stands after the first part's header, First) and those of the
// texts of Request.MoreTexts whose first header is a part, then with Request.PartsBeside those of
// First's set lying beside the text: each file to its own output.
TCommandResult JoinParts(const TRestoreRequest& Request, const TCommandProgress& Progress, TTextFormReader& Reader,
                         const THexquillHeader& First);
