#pragma once
// Saving through a temporary file renamed into place.

#include <functional>
#include <string>

// Saves FileName without ever leaving a damaged one: Save writes the given temporary file (a new
// file in FileName's folder) and returns true, whereupon it is renamed over FileName (a symbolic
// link there is replaced, not followed). When Save returns false or raises, the temporary file is
// removed, FileName stays as it was, and the result is false or the error travels on.
bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save);
