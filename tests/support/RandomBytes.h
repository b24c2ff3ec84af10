#pragma once
// Bytes of a seeded generator: the same every run, so a failure can be made again.

#include <cstdint>
#include <random>
#include <string>

inline std::string RandomBytes(size_t Count, uint32_t Seed)
{
    std::mt19937 gen(Seed);
    std::string s(Count, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}
