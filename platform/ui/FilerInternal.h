#pragma once
// What the parts of the form filer share: names compare without regard to case.

#include <cctype>
#include <string>
#include <strings.h>

namespace FilerDetail {

inline std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline bool SameText(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace FilerDetail
