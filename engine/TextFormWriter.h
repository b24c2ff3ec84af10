#pragma once
// The writer of the text form: a file's bytes read from a source and written as a text to a sink
// in large blocks as they go, so memory stays the same whatever the file's size. Every command
// writes its texts through it (the window's converter, which keeps whole files in memory, lays
// its lines out with the same engine/TextLayout.h). Reading the text form back is the text form's
// reader's (engine/TextFormReader.h).

#include <cstdint>
#include <string_view>

#include "engine/Disk.h"
#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"

// The block sizes: bounded buffers of this order are all the memory a stream uses.
inline constexpr size_t StreamBlockBytes = 256 * 1024;

// Writes the text form of the bytes of In, read from where it stands to its end, to Out:
// HeaderLine (binary digits; nothing when empty) and CR LF, the lines of LineLength bytes as pairs
// (LineLength <= 0: one line), each with CR LF, and one more CR LF. Size is the byte count the
// header records: reading stops after Size + 1 bytes, and the count read is returned (the caller
// compares). Raises EReadError "Stream read error" for an input without a byte, what In and Out
// raise when a read or write fails, EStreamCancelled.
// OnBytes, when given, sees every block of bytes read (for a checksum) before its text is
// written. ToTheEnd false: the bytes are some of a larger input (a part), and reading stops after
// Size.
uint64_t StreamTextForm(TByteSource& In, TByteSink& Out, std::string_view HeaderLine, int32_t LineLength, uint64_t Size,
                        const TStreamProgress& Progress = {}, TOnBytes OnBytes = {}, bool ToTheEnd = true);
