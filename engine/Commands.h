#pragma once
// The convert and restore commands. The window, the command line and the benchmarks call these
// and do not write their own: the same checks, the same names, the same messages everywhere.

#include <string>

#include "engine/CommandRequests.h"

class TtsHexquill;

// Where ConvertToText would write.
std::string ConvertOutputPath(const TConvertRequest& Request);

// Where RestoreToFile would write (reads the text file's header line only); raises ECommandError.
std::string RestoreOutputPathOf(const TRestoreRequest& Request);
// The same for a header already read (a check's result): reads nothing.
std::string RestoreOutputPathOf(const TRestoreRequest& Request, const THexquillHeader& Header);

// Each runs on the calling thread and raises ECommandError. Both stream, block by block in bounded
// memory whatever the size; a Converter given to them only has its OnToTexProgress (convert) or
// OnToFileProgress (restore) event called, unless Progress has its own. Progress is reported once
// per block.
// Every file is looked at, read and written through the request's disk (engine/Disk.h; the
// Linux one when it names none), so that they run where there is no file system as well.
// Nothing is written unless the whole command succeeds: a failed or cancelled command leaves no
// output and no temporary file, and an existing file stays as it was (standard output aside).
// A restore of a text with a header checks the header before it reads the body, and writes
// nothing unless the text gives exactly the bytes its header records (and their CRC-32, when it
// records one). The text is read through the one reader (engine/TextFormReader.h): what a mail
// or chat program does to its layout is skipped, a damaged header is refused, a text of no line
// but blank ones is empty.
TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress = {},
                             TtsHexquill* Converter = nullptr);
// Puts a held restored file in place over its output (Result.Held, then emptied); raises
// ECommandError about TextFile.
void PlaceHeldOutput(const std::string& TextFile, TCommandResult& Result);
