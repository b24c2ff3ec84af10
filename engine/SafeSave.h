#pragma once
// Saving through a temporary file renamed into place.

#include <functional>
#include <string>

#include "rtl/SysUtils.h"

// The output exists and the save was not allowed to replace it.
class EOutputExistsError : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

// Saves FileName without ever leaving a damaged one: Save writes the given temporary file (a new
// file in FileName's folder) and returns true, whereupon it is renamed over FileName (a symbolic
// link there is replaced, not followed). When Save returns false or raises, the temporary file is
// removed, FileName stays as it was, and the result is false or the error travels on.
// A file that is replaced passes its permission bits (and owner and group, where the process may
// set them) on to the new one. With Replace false an existing FileName is never replaced: the
// save raises EOutputExistsError, also when the file appeared while Save was writing.
bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save,
                     bool Replace = true);

// Removes every temporary file a SaveViaTempFile is writing at this moment. Async-signal-safe, for
// a signal handler that then ends the process: an interrupted command leaves nothing behind.
void RemovePendingTempFiles() noexcept;
