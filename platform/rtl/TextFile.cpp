#include "rtl/TextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtl/FileIo.h"
#include "rtl/SysUtils.h"

namespace {

// Every page of the buffer is a page fault on first use: small beats few system calls.
constexpr size_t BufferSize = 64 * 1024;

[[noreturn]] void RaiseInOutError(int err)
{
    throw EInOutError(std::strerror(err), err);
}

} // namespace

TextFile::~TextFile()
{
    if (FHandle >= 0) {
        try {
            FlushBuffer();
        } catch (...) {
        }
        ::close(FHandle);
    }
}

void TextFile::FlushBuffer()
{
    const size_t len = FLen;
    FLen = 0;
    WriteOut(FBuf.get(), len);
}

void TextFile::WriteOut(const char* Data, size_t Count)
{
    if (const int err = FileIo::WriteAll(FHandle, Data, Count))
        RaiseInOutError(err);
}

void AssignFile(TextFile& F, const std::string& FileName)
{
    if (F.FHandle >= 0)
        RaiseInOutError(EBUSY);
    F.FName = FileName;
}

void Rewrite(TextFile& F)
{
    if (F.FHandle >= 0)
        CloseFile(F);
    const int fd = ::open(F.FName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        RaiseInOutError(errno);
    F.FHandle = fd;
    if (!F.FBuf)
        F.FBuf = std::make_unique_for_overwrite<char[]>(BufferSize);
    F.FLen = 0;
}

void Write(TextFile& F, std::string_view S)
{
    if (F.FHandle < 0)
        RaiseInOutError(EBADF);
    // A string larger than the buffer goes to the system as it is, sparing a copy.
    if (S.size() >= BufferSize) {
        F.FlushBuffer();
        F.WriteOut(S.data(), S.size());
        return;
    }
    while (!S.empty()) {
        if (F.FLen == BufferSize)
            F.FlushBuffer();
        const size_t n = std::min(S.size(), BufferSize - F.FLen);
        std::memcpy(F.FBuf.get() + F.FLen, S.data(), n);
        F.FLen += n;
        S.remove_prefix(n);
    }
}

void Writeln(TextFile& F, std::string_view S)
{
    Write(F, S);
    Write(F, "\r\n");
}

void CloseFile(TextFile& F)
{
    if (F.FHandle < 0)
        RaiseInOutError(EBADF);
    int err = 0;
    try {
        F.FlushBuffer();
    } catch (const EInOutError& e) {
        err = e.ErrorCode;
    }
    const int fd = F.FHandle;
    F.FHandle = -1;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        RaiseInOutError(err);
}
