#include "engine/TextParts.h"

#include <algorithm>
#include <cstdio>

#include "engine/CommandError.h"
#include "engine/HeaderProbe.h"
#include "rtl/SysUtils.h"

namespace {
namespace textparts {

uint64_t Digits(uint64_t N)
{
    return std::to_string(N).size();
}

// The longest header any part of Whole may have when there are at most CountDigits digits of
// parts: every number at its widest.
uint64_t LongestPartHeader(const THexquillHeader& Whole, uint64_t CountDigits)
{
    THexquillHeader h = Whole;
    h.Part.reset();
    // Every part records the whole file's checksum: it says which set the part belongs to.
    h.Crc32 = h.Crc32.value_or(0);
    const uint64_t size = Digits(Whole.Size);
    // "|PART:" k "/" n "," offset "," length "," 8 digits
    return HeaderLineOf(h).size() + 8 * (6 + 2 * CountDigits + 2 * size + 3 + 8 + 1);
}

// The bytes a part may hold when its header has at most HeaderDigits digits; 0 when not one line.
uint64_t BytesInPart(uint64_t PartSize, uint64_t HeaderDigits, int32_t LineLength)
{
    const uint64_t fixed = TextFormLength(HeaderDigits, 0, LineLength);
    if (PartSize <= fixed)
        return 0;
    const uint64_t room = PartSize - fixed;
    if (LineLength <= 0)
        return room / 2;
    const auto line = static_cast<uint64_t>(LineLength);
    return room / (2 * line + 2) * line;
}

// The name before its last ".part" that a digit follows ("x" of "x.part2-of-6 (1).txt"); without
// one, the name without ".txt".
std::string PartStem(const std::string& Name)
{
    for (size_t at = Name.rfind(".part"); at != std::string::npos; at = at ? Name.rfind(".part", at - 1) : std::string::npos)
        if (at + 5 < Name.size() && Name[at + 5] >= '0' && Name[at + 5] <= '9')
            return Name.substr(0, at);
    if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".txt") == 0)
        return Name.substr(0, Name.size() - 4);
    return Name;
}

// The first header of Path when it is a part's; nothing for a text that cannot be read or holds
// no part first.
std::optional<THexquillHeader> PartHeaderOf(const std::string& Path, TDisk& Disk)
{
    try {
        const TTextHeader text = ReadTextHeader(Path, HeaderProbeChars, Disk);
        if (text.Found && text.Header.Part)
            return text.Header;
    } catch (const ECommandError&) {
    }
    return std::nullopt;
}

} // namespace textparts
} // namespace

using namespace textparts;

uint64_t TextFormLength(uint64_t HeaderDigits, uint64_t Bytes, int32_t LineLength)
{
    // The header's line end, the last line's (an empty line after whole ones) and the closing one.
    const uint64_t ends = (HeaderDigits ? 2 : 0) + 4;
    if (LineLength <= 0)
        return HeaderDigits + ends + 2 * Bytes;
    const auto line = static_cast<uint64_t>(LineLength);
    return HeaderDigits + ends + Bytes / line * (2 * line + 2) + 2 * (Bytes % line);
}

std::optional<TPartPlan> PlanParts(uint64_t PartSize, const THexquillHeader& Whole, int32_t LineLength)
{
    if (Whole.Size == 0)
        return std::nullopt;
    // The count's width sets the header's, which sets the count: grow the width until they agree.
    for (uint64_t width = 1; width <= 10; ++width) {
        const uint64_t header = LongestPartHeader(Whole, width);
        uint64_t each = BytesInPart(PartSize, header, LineLength);
        // The whole file in one part, its last line short of the others.
        if (each < Whole.Size && TextFormLength(header, Whole.Size, LineLength) <= PartSize)
            each = Whole.Size;
        if (each == 0)
            return std::nullopt;
        const uint64_t count = (Whole.Size + each - 1) / each;
        if (Digits(count) <= width)
            return TPartPlan{static_cast<uint32_t>(count), static_cast<uint32_t>(std::min<uint64_t>(each, Whole.Size))};
    }
    return std::nullopt;
}

uint64_t SmallestPartSize(const THexquillHeader& Whole, int32_t LineLength, uint32_t MaxParts)
{
    // One line a part works; fewer parts with shorter headers may work at less. A size that works
    // works at any larger size (and gives no more parts), so the smallest is found by halving.
    const auto works = [&](uint64_t PartSize) {
        const std::optional<TPartPlan> plan = PlanParts(PartSize, Whole, LineLength);
        return plan && plan->Count <= MaxParts;
    };
    const uint64_t line = LineLength > 0 ? std::min<uint64_t>(static_cast<uint64_t>(LineLength), Whole.Size) : 1;
    uint64_t high = TextFormLength(LongestPartHeader(Whole, 10), line, LineLength) + 4 * line + 8;
    while (!works(high))
        high *= 2;
    uint64_t low = 0; // fails
    while (high - low > 1) {
        const uint64_t mid = low + (high - low) / 2;
        if (works(mid))
            high = mid;
        else
            low = mid;
    }
    return high;
}

std::string PartPathFor(const std::string& TextPath, uint32_t Index, uint32_t Count)
{
    std::string stem = TextPath;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".txt") == 0)
        stem.resize(stem.size() - 4);
    const int width = static_cast<int>(Digits(Count));
    char part[48];
    std::snprintf(part, sizeof part, ".part%0*u-of-%u.txt", width, static_cast<unsigned>(Index), static_cast<unsigned>(Count));
    return stem + part;
}

std::string PartSetKey(const THexquillHeader& H)
{
    std::string key = H.FileName;
    key += '\0';
    key += H.Description;
    key += '\0';
    key += std::to_string(H.Size) + '/' + (H.Crc32 ? std::to_string(*H.Crc32) : std::string("-")) + '/' +
           std::to_string(H.Part ? H.Part->Count : 1);
    return key;
}

bool SamePartSet(const THexquillHeader& A, const THexquillHeader& B)
{
    return PartSetKey(A) == PartSetKey(B);
}

std::vector<std::string> SiblingPartPaths(const std::string& PartPath, const THexquillHeader& Header, TDisk& Disk)
{
    const TFileFacts given = Disk.Facts(PartPath);
    if (!Header.Part || Header.Part->Count < 2 || !given.Regular())
        return {};
    const std::string folder = ExtractFilePath(PartPath);
    const std::string prefix = PartStem(ExtractFileName(PartPath)) + ".part";
    std::vector<std::string> siblings;
    for (const std::string& name : Disk.Names(folder)) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + name;
        const TFileFacts facts = Disk.Facts(path);
        if (!facts.Regular() || facts.SameFileAs(given))
            continue;
        const std::optional<THexquillHeader> header = PartHeaderOf(path, Disk);
        if (header && SamePartSet(*header, Header))
            siblings.push_back(path);
    }
    std::sort(siblings.begin(), siblings.end());
    return siblings;
}
