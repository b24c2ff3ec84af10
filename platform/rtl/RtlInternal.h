#pragma once
// Pieces shared by the layer's own sources; not for users of the layer.

#include <cstddef>
#include <cstdint>
#include <string>

// "<what> "<file>". <system's reason for err>", the message of every file error the layer raises.
std::string FileErrorText(const char* what, const std::string& FileName, int err);

// Opens an existing file that is not a folder for reading; raises EFOpenError naming the file.
int OpenForReading(const std::string& FileName);

// Reads into Buffer up to Count bytes; returns the bytes read (fewer only at the end). On an error
// closes fd and raises EReadError naming the file.
size_t ReadFully(int fd, const std::string& FileName, uint8_t* Buffer, size_t Count);

// The size of a regular file, or 0 where there is none to tell (a pipe, a device).
int64_t FileSizeHint(int fd);
