#pragma once
// The one road's work on texts with a header: writing a file's text in parts, and joining texts
// into their files. A whole text is a file in one part: parts and whole texts come in any order,
// from any of the texts given, and nothing is written unless every part is there and every check
// passes.

#include "engine/CommandRequests.h"
#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"

class TTextFormReader;

// Writes the Whole.Size bytes of In, from its start, as the parts Request.PartSize gives, in one
// read: each part records the whole file's CRC-32, written into its header once the last part is
// done. Whole has the name, description and size (and whether the header carries its check).
// Read reports the bytes read. Result holds the warnings so far.
TCommandResult ConvertInParts(const TConvertRequest& Request, const TCommandProgress& Progress, const TStreamProgress& Read,
                              int In, THexquillHeader Whole, TCommandResult Result);

// Joins the texts Reader holds (it stands after the first header, First) and those of the texts
// of Request.MoreTexts whose first header is a part (or any header, when one output is named),
// then with Request.PartsBeside those of First's set lying beside the text: each file to its own
// output. One output named takes one file: a second refuses them all before anything is written.
TCommandResult JoinParts(const TRestoreRequest& Request, const TCommandProgress& Progress, TTextFormReader& Reader,
                         const THexquillHeader& First);
