/*
 * Routes every hex encode and decode call through one chosen kernel record: a table-driven
 * portable version, plus SSE2, SSSE3 and AVX2 versions on x86 when the CPU reports them. The
 * choice is made on first use and held in an atomic pointer. The environment variable
 * HQ_HEX_KERNEL may name a version; otherwise the last one in the supported list wins.
 * SelectHexKernel can switch later, and it refuses names that are not in that list.
 */
#include "engine/HexKernels.h"

#include <atomic>
#include <cstdlib>

#include "engine/HexKernelVersions.h"
#include "rtl/SysUtils.h"

namespace {

// Built at compile time. Pairs holds each byte's two upper-case digits; for example, 0xA7 gives
// 'A' and '7'.
struct TPairTables {
    char Pairs[256][2];
    uint8_t Nibble[256]; // value of a hexadecimal digit of either case, 0xFF for any other byte
    constexpr TPairTables() : Pairs(), Nibble()
    {
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            Pairs[i][0] = digits[i >> 4];
            Pairs[i][1] = digits[i & 15];
            Nibble[i] = static_cast<uint8_t>(HexDigitValue(static_cast<char>(i)));
        }
    }
};
constexpr TPairTables Tables;

const THexKernel Portable{"portable", hexkernels::EncodePortable, hexkernels::DecodePortable,
                          hexkernels::DecodeLinesPortable};
#ifdef HQ_HEX_KERNELS_X86
const THexKernel Sse2{"sse2", hexkernels::EncodeSse2, hexkernels::DecodeSse2, hexkernels::DecodeLinesSse2};
const THexKernel Ssse3{"ssse3", hexkernels::EncodeSsse3, hexkernels::DecodeSsse3, hexkernels::DecodeLinesSsse3};
const THexKernel Avx2{"avx2", hexkernels::EncodeAvx2, hexkernels::DecodeAvx2, hexkernels::DecodeLinesAvx2};
#endif

// Portable always comes first, and x86 versions are appended in ascending order, so back() is the
// widest set the CPU supports. A fresh vector is built on every call.
std::vector<const THexKernel*> Supported()
{
    std::vector<const THexKernel*> all{&Portable};
#ifdef HQ_HEX_KERNELS_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        all.push_back(&Sse2);
    if (__builtin_cpu_supports("ssse3"))
        all.push_back(&Ssse3);
    if (__builtin_cpu_supports("avx2"))
        all.push_back(&Avx2);
#endif
    return all;
}

// Only supported versions match, so the name of a version the CPU lacks gives nullptr.
const THexKernel* Find(std::string_view Name)
{
    for (const THexKernel* k : Supported())
        if (Name == k->Name)
            return k;
    return nullptr;
}

// Relaxed is enough: every value stored is a pointer to a constant that exists from the start.
std::atomic<const THexKernel*> Active{nullptr};

// An unknown or unsupported name in the environment variable falls back to the default. If two
// threads choose at once, each stores a valid pointer.
const THexKernel& Choose() noexcept
{
    const THexKernel* k = nullptr;
    try {
        if (const char* asked = std::getenv("HQ_HEX_KERNEL"))
            k = Find(asked);
        if (!k)
            k = Supported().back();
    } catch (...) { // no memory for the list: the portable version needs no check
        k = &Portable;
    }
    Active.store(k, std::memory_order_relaxed);
    return *k;
}

inline const THexKernel& Current() noexcept
{
    const THexKernel* k = Active.load(std::memory_order_relaxed);
    if (!k) [[unlikely]]
        return Choose();
    return *k;
}

} // namespace

void hexkernels::EncodePortable(const uint8_t* Src, size_t Count, char* Dst) noexcept
{
    for (size_t i = 0; i < Count; ++i) {
        Dst[2 * i] = Tables.Pairs[Src[i]][0];
        Dst[2 * i + 1] = Tables.Pairs[Src[i]][1];
    }
}

// Returns how many pairs were decoded before the first bad one, with those bytes already written.
// For "4G", hi is 4 and lo is 0xFF, so the 0xF0 test stops the loop at that pair.
size_t hexkernels::DecodePortable(const char* Src, size_t Count, uint8_t* Dst) noexcept
{
    for (size_t i = 0; i < Count; ++i) {
        const uint8_t hi = Tables.Nibble[static_cast<uint8_t>(Src[2 * i])];
        const uint8_t lo = Tables.Nibble[static_cast<uint8_t>(Src[2 * i + 1])];
        if ((hi | lo) & 0xF0)
            return i;
        Dst[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return Count;
}

size_t hexkernels::DecodeLinesPortable(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst,
                                       size_t Room) noexcept
{
    return DecodeLinesWith<DecodePortable>(Src, Chars, Pairs, CrLf, Dst, Room);
}

void EncodeHexPairs(const uint8_t* Src, size_t Count, char* Dst) noexcept
{
    Current().Encode(Src, Count, Dst);
}

size_t DecodeHexPairs(const char* Src, size_t Count, uint8_t* Dst) noexcept
{
    return Current().Decode(Src, Count, Dst);
}

size_t DecodeHexLines(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept
{
    return Current().DecodeLines(Src, Chars, Pairs, CrLf, Dst, Room);
}

std::vector<THexKernel> SupportedHexKernels()
{
    std::vector<THexKernel> all;
    for (const THexKernel* k : Supported())
        all.push_back(*k);
    return all;
}

// An unknown or unsupported name returns false and leaves the active kernel unchanged.
bool SelectHexKernel(std::string_view Name)
{
    const THexKernel* k = Find(Name);
    if (k)
        Active.store(k, std::memory_order_relaxed);
    return k != nullptr;
}

const char* ActiveHexKernel()
{
    return Current().Name;
}
