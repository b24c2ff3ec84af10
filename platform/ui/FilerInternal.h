#pragma once
// What the parts of the form filer share: names compare without regard to case.

#include <string>
#include <strings.h>

#include "rtl/SysUtils.h"

namespace FilerDetail {

inline std::string Lower(const std::string& s)
{
    return LowerCase(s);
}

inline bool SameText(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace FilerDetail
