#pragma once
// The text form written as a stream: the input is read and the output written in large blocks as
// they go, so memory stays the same whatever the file's size. The converter keeps whole files in
// memory; this is the road for files of any size (the command line's). Reading the text form back
// is the text form's reader's (engine/TextFormReader.h).

#include <cstdint>
#include <string_view>

#include "engine/HeaderText.h"
#include "engine/StreamProgress.h"

// The block sizes: bounded buffers of this order are all the memory a stream uses.
inline constexpr size_t StreamBlockBytes = 256 * 1024;

// Writes the text form of the bytes of InFd, read from its current position to its end, to OutFd:
// HeaderLine (binary digits; nothing when empty) and CR LF, the lines of LineLength bytes as pairs
// (LineLength <= 0: one line), each with CR LF, and one more CR LF. Size is the byte count the
// header records: reading stops after Size + 1 bytes, and the count read is returned (the caller
// compares). Raises EReadError "Stream read error" for an input without a byte, EReadError or
// EWriteError with the system's reason when a read or write fails, EStreamCancelled.
// OnBytes, when given, sees every block of bytes read (for a checksum). ToTheEnd false: the bytes
// are some of a larger input (a part), and reading stops after Size.
uint64_t StreamTextForm(int InFd, int OutFd, std::string_view HeaderLine, int32_t LineLength, uint64_t Size,
                        const TStreamProgress& Progress = {}, TOnBytes OnBytes = {}, bool ToTheEnd = true);
