#include "engine/OutputNaming.h"
#include "rtl/FileIo.h"

#include <sys/stat.h>

#include <filesystem>

uint64_t FileSizeOf(const std::string& FileName)
{
    struct stat st;
    if (FileName.empty() || !FileIo::Stat(FileName.c_str(), st) || S_ISDIR(st.st_mode))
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
    if (FileIo::Stat(A.c_str(), sa) && FileIo::Stat(B.c_str(), sb))
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    const auto pa = std::filesystem::absolute(A, ec).lexically_normal();
    const auto pb = std::filesystem::absolute(B, ec).lexically_normal();
    return pa == pb;
}
