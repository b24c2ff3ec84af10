#include "TsBasisUnits.h"

// ==== Hexadecimal and binary-digit codecs, string splitting, size probe, output names ====
#include <fcntl.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "CodePage.h"

namespace {
namespace hexcodec {

// "00" to "FF", two characters per byte value.
struct PairTable {
    char Pairs[256][2];
    uint8_t Nibble[256]; // value of a hexadecimal digit of either case, 0xFF for any other byte
    constexpr PairTable() : Pairs(), Nibble()
    {
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            Pairs[i][0] = digits[i >> 4];
            Pairs[i][1] = digits[i & 15];
            Nibble[i] = 0xFF;
        }
        for (int i = 0; i < 10; ++i)
            Nibble['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            Nibble['A' + i] = static_cast<uint8_t>(10 + i);
            Nibble['a' + i] = static_cast<uint8_t>(10 + i);
        }
    }
};
constexpr PairTable Table;

// Appends pairs to a string without the per-append bookkeeping of std::string; the string gets
// its true length back when the sink goes away, also when an error leaves the loop.
class PairSink {
public:
    explicit PairSink(std::string& s) : FStr(s), FLen(s.size()) {}
    ~PairSink() { FStr.resize(FLen); }
    void Reserve(size_t chars)
    {
        if (FStr.size() < chars)
            FStr.resize(chars);
    }
    void Put(uint8_t b)
    {
        if (FLen + 2 > FStr.size()) [[unlikely]]
            FStr.resize(std::max<size_t>(FStr.size() * 2, 64));
        std::memcpy(FStr.data() + FLen, Table.Pairs[b], 2);
        FLen += 2;
    }
    void Put(const uint8_t* Bytes, size_t Count)
    {
        if (FLen + 2 * Count > FStr.size())
            FStr.resize(std::max<size_t>(FStr.size() * 2, FLen + 2 * Count));
        char* d = FStr.data() + FLen;
        for (size_t i = 0; i < Count; ++i)
            std::memcpy(d + 2 * i, Table.Pairs[Bytes[i]], 2);
        FLen += 2 * Count;
    }
    // Room for Count more pairs, so that PutRoomy need not check.
    void Room(size_t Count)
    {
        if (FLen + 2 * Count > FStr.size())
            FStr.resize(std::max<size_t>(FStr.size() * 2, FLen + 2 * Count));
    }
    void PutRoomy(uint8_t b)
    {
        std::memcpy(FStr.data() + FLen, Table.Pairs[b], 2);
        FLen += 2;
    }
    std::string_view View() const { return std::string_view(FStr.data(), FLen); }
    void Clear() { FLen = 0; }

private:
    std::string& FStr;
    size_t FLen;
};

template <bool HasProgress, class S>
void StreamToHexLinesT(S& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    Text.clear();
    Stream.SetPosition(0);
    int64_t P = 0;
    uint8_t b;
    if (LineLength == 0) {
        PairSink text(Text);
        const int64_t size = Stream.Size();
        if (size > 0)
            text.Reserve(static_cast<size_t>(size) * 2);
        do {
            ++P;
            Stream.ReadBuffer(&b, 1);
            text.Put(b);
            if constexpr (HasProgress)
                OnProgress(P, Stream.Size());
        } while (Stream.Size() > P);
        return;
    }
    std::string lineBuf;
    PairSink line(lineBuf);
    if (LineLength > 0)
        line.Reserve(static_cast<size_t>(LineLength) * 2);
    int32_t n = 0;
    int64_t L = 0;
    // A full line goes out and the next begins.
    auto FinishLine = [&] {
        ++L;
        n = 0;
        if (L > INT32_MAX) [[unlikely]]
            RaiseRangeError();
        if (OnLine)
            OnLine(line.View(), static_cast<int32_t>(L));
        line.Clear();
    };
    // The remaining pairs (or an empty line) always go out at the end.
    auto LastLine = [&] {
        if (L + 1 > INT32_MAX)
            RaiseRangeError();
        if (OnLine)
            OnLine(line.View(), static_cast<int32_t>(L + 1));
    };
    if constexpr (requires(size_t c) { Stream.ReadAhead(c); }) {
        // The same steps as below, taking the bytes straight from the stream's read-ahead: the
        // loop then keeps its state in registers between the events.
        if (LineLength > 0) {
            bool more = true;
            do {
                size_t avail = 0;
                const uint8_t* src = Stream.ReadAhead(avail);
                if (avail == 0) {
                    Stream.ReadBuffer(&b, 1); // reports the end or the error
                    avail = 1;
                    src = &b;
                }
                size_t k = 0;
                if constexpr (!HasProgress) {
                    // No events to call between the bytes: a run up to the line's end at once
                    // (at least one byte, as the loop below takes).
                    while (k < avail && more) {
                        const int64_t left = Stream.Size() - P;
                        size_t run = std::min<size_t>(avail - k, static_cast<size_t>(LineLength - n));
                        run = std::min<size_t>(run, left > 1 ? static_cast<uint64_t>(left) : 1);
                        line.Put(src + k, run);
                        k += run;
                        P += static_cast<int64_t>(run);
                        n += static_cast<int32_t>(run);
                        if (n == LineLength) {
                            FinishLine();
                        }
                        more = Stream.Size() > P;
                    }
                }
                if constexpr (HasProgress) {
                    // Up to the line's end the bytes need only their pair and their event.
                    while (k < avail && more) {
                        const size_t run = std::min<size_t>(avail - k, static_cast<size_t>(LineLength - n - 1));
                        line.Room(run);
                        for (const size_t stop = k + run; k < stop && more; ++k) {
                            ++P;
                            ++n;
                            line.PutRoomy(src[k]);
                            OnProgress(P, Stream.Size());
                            more = Stream.Size() > P;
                        }
                        if (k == avail || !more)
                            break;
                        ++P;
                        ++n;
                        line.Put(src[k]);
                        if (n == LineLength) {
                            FinishLine();
                        }
                        OnProgress(P, Stream.Size());
                        more = Stream.Size() > P;
                        ++k;
                    }
                }
                for (; k < avail && more; ++k) {
                    ++P;
                    ++n;
                    line.Put(src[k]);
                    if (n == LineLength) {
                        FinishLine();
                    }
                    if constexpr (HasProgress)
                        OnProgress(P, Stream.Size());
                    more = Stream.Size() > P;
                }
                if (src != &b)
                    Stream.Skip(k);
            } while (more);
            LastLine();
            return;
        }
    }
    do {
        ++P;
        ++n;
        Stream.ReadBuffer(&b, 1);
        line.Put(b);
        if (n == LineLength) {
            FinishLine();
        }
        if constexpr (HasProgress)
            OnProgress(P, Stream.Size());
    } while (Stream.Size() > P);
    LastLine();
}

template <class S>
void StreamToHexLinesDispatch(S& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    if (OnProgress)
        StreamToHexLinesT<true>(Stream, LineLength, Text, OnLine, OnProgress);
    else
        StreamToHexLinesT<false>(Stream, LineLength, Text, OnLine, OnProgress);
}

[[noreturn]] void RaiseBadPair(std::string_view Line, size_t At, size_t LineIndex)
{
    // Show whole characters even when the pair cuts one in two.
    size_t b = At, e = At + 2;
    while (b > 0 && (static_cast<unsigned char>(Line[b]) & 0xC0) == 0x80)
        --b;
    while (e < Line.size() && (static_cast<unsigned char>(Line[e]) & 0xC0) == 0x80)
        ++e;
    std::string msg = SInvalidInteger;
    msg.replace(msg.find("%s"), 2, "$" + std::string(Line.substr(b, e - b)));
    throw EHexPairError(msg, static_cast<int64_t>(LineIndex) + 1);
}

template <bool HasProgress, class S>
void LinesToStreamT(S& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    const auto Max = static_cast<int64_t>(Lines.TotalChars() / 2);
    int64_t P = 0;
    const size_t count = Lines.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string_view line = Lines[i];
        const size_t pairs = line.size() / 2;
        const auto* p = reinterpret_cast<const unsigned char*>(line.data());
        if constexpr (HasProgress) {
            for (size_t k = 0; k < pairs; ++k) {
                const uint8_t hi = Table.Nibble[p[2 * k]];
                const uint8_t lo = Table.Nibble[p[2 * k + 1]];
                if ((hi | lo) & 0x80) [[unlikely]]
                    RaiseBadPair(line, 2 * k, i);
                const auto v = static_cast<uint8_t>(hi << 4 | lo);
                Stream.WriteBuffer(&v, 1);
                OnProgress(++P, Max);
            }
            continue;
        }
        // Without events: decoded a block at a time and written with one call; the bytes before
        // a bad pair are written before it is reported.
        constexpr size_t Block = 4096;
        uint8_t out[Block];
        for (size_t k0 = 0; k0 < pairs; k0 += Block) {
            const size_t end = std::min(pairs, k0 + Block);
            size_t k = k0;
            bool bad = false;
            for (; k < end; ++k) {
                const uint8_t hi = Table.Nibble[p[2 * k]];
                const uint8_t lo = Table.Nibble[p[2 * k + 1]];
                if ((hi | lo) & 0x80) [[unlikely]] {
                    bad = true;
                    break;
                }
                out[k - k0] = static_cast<uint8_t>(hi << 4 | lo);
            }
            Stream.WriteBuffer(out, static_cast<int64_t>(k - k0));
            if (bad) [[unlikely]]
                RaiseBadPair(line, 2 * k, i);
        }
    }
}

template <class S>
void LinesToStream(S& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    if (OnProgress)
        LinesToStreamT<true>(Stream, Lines, OnProgress);
    else
        LinesToStreamT<false>(Stream, Lines, OnProgress);
}

TStringArray SplitLines(std::string_view Text)
{
    TStringList list;
    list.SetText(Text);
    return list.TakeItems();
}

const char* const BinRows[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                 "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
const char HexRowDigits[] = "0123456789ABCDEF";

bool IsBlank(std::string_view S)
{
    for (char c : S)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// 0-based place of Mark in Text, comparing a-z as A-Z; npos when absent.
size_t FindFolded(std::string_view Text, std::string_view Mark)
{
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (Mark.empty())
        return std::string_view::npos;
    for (size_t i = 0; i + Mark.size() <= Text.size(); ++i) {
        size_t k = 0;
        while (k < Mark.size() && fold(Text[i + k]) == fold(Mark[k]))
            ++k;
        if (k == Mark.size())
            return i;
    }
    return std::string_view::npos;
}

} // namespace hexcodec
} // namespace

void StreamToHexLines(TStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    hexcodec::StreamToHexLinesDispatch(Stream, LineLength, Text, OnLine, OnProgress);
}

void StreamToHexLines(TMemoryStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    hexcodec::StreamToHexLinesDispatch(Stream, LineLength, Text, OnLine, OnProgress);
}

void StreamToHexLines(TFileStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress)
{
    hexcodec::StreamToHexLinesDispatch(Stream, LineLength, Text, OnLine, OnProgress);
}

void HexTextToStream(TStream& Stream, std::string_view Text, TOnProgress OnProgress)
{
    hexcodec::LinesToStream(Stream, hexcodec::SplitLines(Text), OnProgress);
}

void HexTextToStream(TStream& Stream, const TStringArray& Lines, TOnProgress OnProgress)
{
    hexcodec::LinesToStream(Stream, Lines, OnProgress);
}

void HexTextToFile(const std::string& FileName, const TStringArray& Lines, TOnProgress OnProgress)
{
    TFileStream file(FileName, fmCreate | fmOpenWrite);
    hexcodec::LinesToStream(file, Lines, OnProgress);
    file.Flush();
}

void HexTextToFile(const std::string& FileName, std::string_view Text, TOnProgress OnProgress)
{
    HexTextToFile(FileName, hexcodec::SplitLines(Text), OnProgress);
}

std::string HexDigitsToBin(std::string_view Digits)
{
    std::string r;
    r.reserve(Digits.size() * 4);
    for (char c : Digits) {
        for (int row = 0; row < 16; ++row)
            if (c == hexcodec::HexRowDigits[row]) {
                r += hexcodec::BinRows[row];
                break;
            }
    }
    return r;
}

std::string BinDigitsToHex(std::string_view Digits)
{
    std::string padded((4 - Digits.size() % 4) % 4, '0');
    padded.append(Digits);
    std::string r;
    r.reserve(padded.size() / 4);
    for (size_t i = 0; i + 4 <= padded.size(); i += 4) {
        const std::string_view group(padded.data() + i, 4);
        for (int row = 0; row < 16; ++row)
            if (group == hexcodec::BinRows[row]) {
                r += hexcodec::HexRowDigits[row];
                break;
            }
    }
    return r;
}

int32_t HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return 0;
}

std::string TextToBinDigits(std::string_view Text)
{
    if (hexcodec::IsBlank(Text))
        return {};
    std::string r;
    r.reserve(Text.size() * 8);
    for (char c : Text)
        r += HexDigitsToBin(std::string_view(hexcodec::Table.Pairs[static_cast<unsigned char>(c)], 2));
    return r;
}

std::string BinDigitsToText(std::string_view Digits)
{
    if (hexcodec::IsBlank(Digits))
        return {};
    const std::string h = BinDigitsToHex(Digits);
    std::string r;
    r.reserve(h.size() / 2 + 1);
    for (size_t i = 0; i < h.size(); i += 2) {
        const int32_t lo = i + 1 < h.size() ? HexDigitValue(h[i + 1]) : 0;
        r += static_cast<char>(16 * HexDigitValue(h[i]) + lo);
    }
    return r;
}

TStringArray SplitText(std::string_view Text, std::string_view Separator)
{
    TStringArray r;
    if (Separator.empty()) {
        r.Add(Text);
        return r;
    }
    size_t from = 0;
    for (;;) {
        const size_t at = Text.find(Separator, from);
        if (at == std::string_view::npos) {
            r.Add(Text.substr(from));
            return r;
        }
        r.Add(Text.substr(from, at - from));
        from = at + Separator.size();
    }
}

std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark)
{
    // 1-based places as the string routines count them; 0 when not found.
    const size_t sa = hexcodec::FindFolded(Text, StartMark);
    const size_t sb = hexcodec::FindFolded(Text, EndMark);
    const int64_t a = sa == std::string_view::npos ? 0 : static_cast<int64_t>(sa) + 1;
    const int64_t b = sb == std::string_view::npos ? 0 : static_cast<int64_t>(sb) + 1;
    int64_t s = a + static_cast<int64_t>(StartMark.size());
    const int64_t len = b - s;
    if (len <= 0)
        return {};
    if (s < 1)
        s = 1;
    if (s > static_cast<int64_t>(Text.size()))
        return {};
    return std::string(Text.substr(static_cast<size_t>(s - 1), static_cast<size_t>(len)));
}

std::string HeaderField(std::string_view S)
{
    return Utf8Truncate(Utf8OrWindows1252(S), HeaderFieldMaxBytes);
}

uint64_t FileSizeOf(const std::string& FileName)
{
    struct stat st;
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

std::string FileNameStem(const std::string& FileName)
{
    const std::string folder = ExtractFilePath(FileName);
    std::string name = ExtractFileName(FileName);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return folder + name;
}

std::string TextOutputPath(const std::string& FileName)
{
    const std::string out = FileNameStem(FileName) + ".txt";
    return out == FileName || SameFile(out, FileName) ? FileName + ".txt" : out;
}

std::string SafeOutputName(std::string_view HeaderFileName)
{
    const size_t sep = HeaderFileName.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? HeaderFileName : HeaderFileName.substr(sep + 1);
    bool control = false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            control = true;
    if (name.empty() || name == "." || name == ".." || control) {
        std::string shown;
        for (char c : HeaderFileName)
            shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        throw EOutputNameError("The header names \"" + shown + "\", which is not a usable file name");
    }
    return std::string(name);
}

bool SameFile(const std::string& A, const std::string& B)
{
    struct stat sa, sb;
    if (::stat(A.c_str(), &sa) == 0 && ::stat(B.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    const auto pa = std::filesystem::absolute(A, ec).lexically_normal();
    const auto pb = std::filesystem::absolute(B, ec).lexically_normal();
    return pa == pb;
}

bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save)
{
    const std::string folder = ExtractFilePath(FileName);
    // Keep the temporary name within the system's limit for one name.
    const std::string base = Utf8Truncate(ExtractFileName(FileName), 200);
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        temp = folder + "." + base + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    }
    ::close(fd);
    bool saved;
    try {
        saved = Save(temp);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (!saved) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), FileName.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(err));
    }
    return true;
}


// ==== Shell folder under the pointer ====
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace shell_folder {

// Nobody nests windows this deep; the bound only guards against a broken window tree.
constexpr int MaxWindowDepth = 64;

// Window classes (WM_CLASS instance or class name, compared without case) of the file managers
// whose main window may carry its folder path in the title.
const char* const FileManagerClasses[] = {
    "nautilus", "org.gnome.nautilus", "nemo", "caja", "thunar", "pcmanfm", "pcmanfm-qt",
    "dolphin", "org.kde.dolphin", "konqueror", "org.kde.konqueror", "krusader",
    "org.kde.krusader", "doublecmd", "spacefm", "xfe", "rox-filer", "io.elementary.files",
    "dde-file-manager", "peony", "qtfm",
};

// What separates a title's path from the program name after it (" - Thunar", " — Dolphin").
const char* const TitleSeparators[] = {" - ", " \xE2\x80\x93 ", " \xE2\x80\x94 "};

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Removes control characters and spaces from both ends.
std::string Trim(const std::string& s)
{
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && IsBlank(s[first]))
        ++first;
    while (last > first && IsBlank(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsExistingDirectory(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string HomeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// "~" and "~/..." made absolute; any other text that is not absolute gives "".
std::string ExpandHome(const std::string& path)
{
    if (path == "~" || path.starts_with("~/")) {
        const std::string home = HomeDirectory();
        return home.empty() ? std::string() : home + path.substr(1);
    }
    return path.starts_with('/') ? path : std::string();
}

// The directory a title's path names: the whole path when it exists, else the longest part in
// front of a separator that does (so " - Thunar" falls away, while a folder that itself is
// named "a - b" stays whole). "" when none exists.
std::string ExistingFolderOfTitlePath(const std::string& path)
{
    std::vector<std::size_t> cuts {path.size()};
    for (const char* separator : TitleSeparators)
        for (std::size_t at = path.find(separator); at != std::string::npos; at = path.find(separator, at + 1))
            cuts.push_back(at);
    std::sort(cuts.rbegin(), cuts.rend());
    for (std::size_t cut : cuts) {
        const std::string candidate = ExpandHome(Trim(path.substr(0, cut)));
        if (IsExistingDirectory(candidate))
            return WithTrailingSlash(candidate);
    }
    return {};
}

// The value of one user-dirs.dirs assignment made absolute, or "" when it is neither
// "$HOME/..." nor an absolute path.
std::string UserDirValue(const std::string& raw, const std::string& home)
{
    std::string value;
    if (raw.starts_with('"')) {
        for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
    } else {
        value = Trim(raw);
    }
    for (const char* homeVar : {"$HOME", "${HOME}"}) {
        const std::string var = homeVar;
        if (value.starts_with(var) && (value.size() == var.size() || value[var.size()] == '/'))
            return home.empty() ? std::string() : home + value.substr(var.size());
    }
    return value.starts_with('/') ? value : std::string();
}

} // namespace shell_folder
} // namespace

bool IsFileManagerClass(const TShellWindowClass& Class)
{
    const std::string instance = shell_folder::Lower(Class.Instance);
    const std::string className = shell_folder::Lower(Class.Class);
    for (const char* known : shell_folder::FileManagerClasses)
        if (instance == known || className == known)
            return true;
    return false;
}

void ReportShellFolderUnderCursor(const TOnDropPath& OnDropPath)
{
    // Without a handler the search would have no effect (bar creating a missing desktop folder).
    if (!OnDropPath)
        return;
    const std::string path = GetShellFolderUnderCursor();
    if (shell_folder::IsExistingDirectory(path))
        OnDropPath(path);
}

std::string GetShellFolderUnderCursor()
{
    TShellPoint point;
    if (!ShellWindows().GetCursorPos(point))
        return {};
    const TShellWindowAt at = GetShellWindowAt(point);
    switch (at.Kind) {
    case TShellWindowKind::Desktop:
        return shell_folder::WithTrailingSlash(GetSpecialFolderPath("DESKTOP"));
    case TShellWindowKind::FolderWindow:
        return shell_folder::ExistingFolderOfTitlePath(ExtractDrivePath(GetExplorerFolderText(at.Window)));
    case TShellWindowKind::None:
        break;
    }
    return {};
}

TShellWindowAt GetShellWindowAt(TShellPoint Point)
{
    TShellWindows& windows = ShellWindows();
    const TShellWindowHandle window = windows.WindowFromPoint(Point);
    if (window == NoShellWindow)
        return {};
    // Ours before anything else: a release over the drop control itself does nothing. The
    // desktop next, since desktop windows often carry their file manager's class.
    TShellWindowHandle h = window;
    for (int depth = 0; h != NoShellWindow && depth < shell_folder::MaxWindowDepth; ++depth) {
        if (windows.IsOwnWindow(h))
            return {};
        if (windows.GetWindowType(h) == TShellWindowType::Desktop)
            return {TShellWindowKind::Desktop, NoShellWindow};
        h = windows.GetParent(h);
    }
    const TShellWindowHandle folderWindow = FindCabinetAncestor(window);
    if (folderWindow == NoShellWindow)
        return {};
    return {TShellWindowKind::FolderWindow, folderWindow};
}

TShellWindowHandle FindCabinetAncestor(TShellWindowHandle Window)
{
    TShellWindows& windows = ShellWindows();
    TShellWindowHandle h = Window;
    for (int depth = 0; h != NoShellWindow && depth < shell_folder::MaxWindowDepth; ++depth) {
        // A file manager's dialogs (properties, progress) share its class but show no folder.
        TShellWindowClass windowClass;
        if (windows.GetClassName(h, windowClass) && IsFileManagerClass(windowClass)) {
            const TShellWindowType type = windows.GetWindowType(h);
            if (type == TShellWindowType::Normal || type == TShellWindowType::Unknown)
                return h;
        }
        h = windows.GetParent(h);
    }
    return NoShellWindow;
}

std::string GetExplorerFolderText(TShellWindowHandle FolderWindow)
{
    if (FolderWindow == NoShellWindow)
        return {};
    return GetWindowTextByMessage(FolderWindow);
}

std::string ExtractDrivePath(const std::string& S)
{
    for (std::size_t i = 0; i < S.size(); ++i) {
        if (i > 0 && !shell_folder::IsBlank(S[i - 1]))
            continue;
        const bool root = S[i] == '/';
        const bool home = S[i] == '~' && (i + 1 == S.size() || S[i + 1] == '/' || shell_folder::IsBlank(S[i + 1]));
        if (root || home)
            return shell_folder::Trim(S.substr(i));
    }
    return {};
}

std::string GetSpecialFolderPath(const std::string& Folder)
{
    const std::string home = shell_folder::HomeDirectory();
    const std::string key = "XDG_" + Folder + "_DIR";
    std::string path;

    std::string config;
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && configHome[0] == '/')
        config = configHome;
    else if (!home.empty())
        config = home + "/.config";
    if (!config.empty()) {
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        // Later assignments win, as when the file is sourced by a shell.
        while (std::getline(dirs, line)) {
            line = shell_folder::Trim(line);
            if (line.starts_with(key + "="))
                if (std::string value = shell_folder::UserDirValue(line.substr(key.size() + 1), home); !value.empty())
                    path = value;
        }
    }
    if (path.empty())
        if (const char* value = std::getenv(key.c_str()); value && value[0] == '/')
            path = value;
    if (path.empty() && !home.empty())
        path = Folder == "DESKTOP" ? home + "/Desktop" : home;
    if (path.empty())
        return {};

    std::error_code error;
    std::filesystem::create_directories(path, error);
    return path;
}

std::string GetWindowTextByMessage(TShellWindowHandle Window)
{
    std::string text;
    if (Window == NoShellWindow || !ShellWindows().GetWindowText(Window, text))
        return {};
    return text;
}
