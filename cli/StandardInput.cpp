#include "cli/StandardInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/Interrupts.h"
#include "engine/Commands.h"

TStandardInputSpool::TStandardInputSpool()
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/hexquill-cli-stdin.XXXXXX";
    // The handlers learn the name before the file exists: an interrupt in between removes nothing
    // of anybody else's, as mkstemp's name is new.
    FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (FFd < 0)
        throw ECommandError(StandardInputName, std::string("cannot create a temporary file to hold it (") + pattern +
                                                   "): " + std::strerror(errno));
    FPath = pattern;
    SetFileToRemoveOnInterrupt(FPath.c_str());
}

TStandardInputSpool::~TStandardInputSpool()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FPath.empty())
        ::unlink(FPath.c_str());
    SetFileToRemoveOnInterrupt(nullptr);
}

void TStandardInputSpool::Fill(uint64_t Limit, TOnProgress OnProgress)
{
    constexpr size_t Block = 1024 * 1024;
    auto buf = std::make_unique_for_overwrite<char[]>(Block);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf.get(), Block);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ECommandError(StandardInputName, std::string("cannot be read: ") + std::strerror(errno));
        }
        FSize += static_cast<uint64_t>(n);
        if (Limit && FSize > Limit)
            throw ECommandError(StandardInputName, "holds more than " + std::to_string(Limit) +
                                                       " bytes, more than a text form can record");
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(FFd, buf.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw ECommandError(StandardInputName,
                                    "cannot be kept in the temporary file " + FPath + ": " + std::strerror(errno));
            done += w;
        }
        if (OnProgress)
            OnProgress(static_cast<int64_t>(FSize), 0);
    }
}
