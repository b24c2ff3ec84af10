#include "SysUtils.h"

#include <cstring>

void RaiseLastOSError(int err)
{
    throw EOSError("System Error.  Code: " + std::to_string(err) + ".\n" + std::strerror(err), err);
}
