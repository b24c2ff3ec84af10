#include "shell/DropFiles.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_set>

#include "rtl/SysUtils.h"

struct TDropList {
    std::vector<std::string> Paths;
};

namespace {

// Live lists, so that a stray or second DragFinish is harmless.
std::mutex GLock;
std::unordered_set<HDROP>& Live()
{
    static std::unordered_set<HDROP> live;
    return live;
}

bool IsLive(HDROP Drop)
{
    std::lock_guard<std::mutex> lock(GLock);
    return Drop && Live().count(Drop) != 0;
}

std::u16string ToUtf16(const std::string& s)
{
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        if (i + n > s.size()) { out.push_back(0xFFFD); break; }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) { out.push_back(0xFFFD); ++i; continue; }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace

HDROP DragCreateList(std::vector<std::string> Paths)
{
    auto* d = new TDropList{std::move(Paths)};
    std::lock_guard<std::mutex> lock(GLock);
    Live().insert(d);
    return d;
}

void DragFinish(HDROP Drop)
{
    {
        std::lock_guard<std::mutex> lock(GLock);
        if (!Drop || Live().erase(Drop) == 0)
            return;
    }
    delete Drop;
}

int DragLiveLists()
{
    std::lock_guard<std::mutex> lock(GLock);
    return static_cast<int>(Live().size());
}

uint32_t DragQueryFileCount(HDROP Drop)
{
    return IsLive(Drop) ? static_cast<uint32_t>(Drop->Paths.size()) : 0;
}

std::string DragQueryFile(HDROP Drop, uint32_t Index)
{
    if (!IsLive(Drop) || Index >= Drop->Paths.size())
        return {};
    return Drop->Paths[Index];
}

uint32_t DragQueryFileW(HDROP Drop, uint32_t Index, char16_t* Buffer, uint32_t Cch)
{
    if (!IsLive(Drop))
        return 0;
    if (Index == 0xFFFFFFFFu)
        return static_cast<uint32_t>(Drop->Paths.size());
    if (Index >= Drop->Paths.size())
        return 0;
    const std::u16string name = ToUtf16(Drop->Paths[Index]);
    if (!Buffer)
        return static_cast<uint32_t>(name.size());
    if (Cch == 0)
        return 0;
    const size_t n = std::min<size_t>(name.size(), Cch - 1);
    name.copy(Buffer, n);
    Buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

std::vector<std::string> LocalPathsFromUriList(const std::string& UriList)
{
    std::vector<std::string> paths;
    size_t pos = 0;
    while (pos <= UriList.size()) {
        size_t end = UriList.find('\n', pos);
        if (end == std::string::npos)
            end = UriList.size();
        std::string line = UriList.substr(pos, end - pos);
        pos = end + 1;
        // Only the line end goes: a space that belongs to a name arrives as %20, and anything
        // else left at the end is part of what the sender gave.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        static const std::string scheme = "file://";
        if (line.size() < scheme.size() || line.compare(0, scheme.size(), scheme) != 0) {
            // Schemes compare without regard to case.
            bool same = line.size() >= scheme.size();
            for (size_t i = 0; same && i < scheme.size(); ++i)
                same = std::tolower(static_cast<unsigned char>(line[i])) == scheme[i];
            if (!same)
                continue;
        }
        std::string rest = line.substr(scheme.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            continue;
        std::string path;
        const std::string enc = rest.substr(slash);
        bool bad = false;
        for (size_t i = 0; i < enc.size(); ++i) {
            if (enc[i] == '%') {
                int h = i + 2 < enc.size() ? HexDigitValue(enc[i + 1]) : -1;
                int l = i + 2 < enc.size() ? HexDigitValue(enc[i + 2]) : -1;
                if (h < 0 || l < 0) { bad = true; break; }
                path.push_back(static_cast<char>(h * 16 + l));
                i += 2;
            } else if (enc[i] == '?' || enc[i] == '#') {
                break;
            } else {
                path.push_back(enc[i]);
            }
        }
        if (!bad && path.find('\0') == std::string::npos)
            paths.push_back(std::move(path));
    }
    return paths;
}
