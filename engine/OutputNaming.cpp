/*
 * Derives output file names and tells when two names are one file. The text form's name comes from
 * the stem, and the same-file test keeps it from landing on its source. A header's name is reduced
 * to its last component and refused when unusable, and paths are compared on disk identity first,
 * falling back to normalized spelling.
 */
#include "engine/OutputNaming.h"

#include <vector>

uint64_t FileSizeOf(const std::string& FileName, TDisk& Disk)
{
    return Disk.Facts(FileName).Size;
}

std::string FileNameStem(const std::string& FileName)
{
    const std::string folder = ExtractFilePath(FileName);
    std::string name = ExtractFileName(FileName);
    // Only the name part is searched, so "/d.x/a.b" gives "/d.x/a". A leading dot empties the
    // name: "/d/.rc" gives "/d/".
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return folder + name;
}

std::string TextOutputPath(const std::string& FileName, TDisk& Disk)
{
    const std::string out = FileNameStem(FileName) + ".txt";
    // For "x.txt" the stem plus ".txt" is "x.txt" again, so the output becomes "x.txt.txt". The
    // same happens when another spelling of the name reaches the same file.
    return out == FileName || SameFile(out, FileName, Disk) ? FileName + ".txt" : out;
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

namespace {

// Path with "." and ".." resolved and no doubled "/"; a relative one keeps "./" at its front, so
// that it is never taken for an absolute one.
std::string NormalPath(const std::string& Path)
{
    const bool absolute = !Path.empty() && Path.front() == '/';
    std::vector<std::string> parts;
    for (size_t at = 0; at <= Path.size();) {
        size_t end = Path.find('/', at);
        if (end == std::string::npos)
            end = Path.size();
        const std::string part = Path.substr(at, end - at);
        // A ".." removes the previous real part. At the start of a relative path it is kept, and
        // above the root of an absolute path it is dropped: "a/../../b" gives "./../b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string normal = absolute ? "/" : "./";
    for (size_t i = 0; i < parts.size(); ++i)
        normal += (i ? "/" : "") + parts[i];
    return normal;
}

} // namespace

bool SameFile(const std::string& A, const std::string& B, TDisk& Disk)
{
    const TFileFacts a = Disk.Facts(A), b = Disk.Facts(B);
    // Identity is compared only when both names exist and the first has a nonzero device or inode.
    // Otherwise the normalized spellings decide.
    if (a.Exists() && b.Exists() && (a.Device | a.Inode) != 0)
        return a.SameFileAs(b);
    return NormalPath(A) == NormalPath(B);
}
