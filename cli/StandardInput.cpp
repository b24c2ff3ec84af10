/*
 * The constructor makes the scratch file in TemporaryFolder, and Fill copies standard input into
 * it in 1 MiB blocks while counting FSize, so Path and Size can be handed to the commands
 * afterwards. Every failure raises ECommandError naming standard input.
 */
#include "cli/StandardInput.h"

#include <unistd.h>

#include <cstring>

#include "engine/Commands.h"
#include "rtl/FileIo.h"
#include "engine/ScratchFile.h"

namespace {

[[noreturn]] void RaiseNotKept(const std::string& Folder, int Err)
{
    throw ECommandError(StandardInputName,
                        "cannot be kept in a temporary file in " + Folder + ": " + std::strerror(Err));
}

} // namespace

TStandardInputSpool::TStandardInputSpool()
{
    FFolder = TemporaryFolder();
    FFile = std::make_unique<TScratchFile>(FFolder, "hexquill-cli-stdin");
    // A negative descriptor means the file could not be made; Errno gives the reason.
    if (FFile->Fd() < 0)
        RaiseNotKept(FFolder, FFile->Errno());
}

TStandardInputSpool::~TStandardInputSpool() = default;

const std::string& TStandardInputSpool::Path() const noexcept
{
    return FFile->OpenPath();
}

void TStandardInputSpool::Fill(uint64_t Limit, TOnProgress OnProgress)
{
    constexpr size_t Block = 1024 * 1024;
    auto buf = std::make_unique_for_overwrite<char[]>(Block);
    for (;;) {
        const ssize_t n = FileIo::ReadSome(STDIN_FILENO, buf.get(), Block);
        if (n == 0)
            break;
        if (n < 0)
            throw ECommandError(StandardInputName, std::string("cannot be read: ") + std::strerror(errno));
        FSize += static_cast<uint64_t>(n);
        // Checked before the block is written: with Limit 1000, 900 bytes kept and 200 read, 1100
        // raises and nothing of that block is written.
        if (Limit && FSize > Limit)
            throw ECommandError(StandardInputName, "holds more than " + std::to_string(Limit) +
                                                       " bytes, more than a text form can record");
        // WriteAll answers the errno of a failed write, 0 otherwise.
        if (const int err = FileIo::WriteAll(FFile->Fd(), buf.get(), static_cast<size_t>(n)))
            RaiseNotKept(FFolder, err);
        // Total is passed as 0 because the input's size is not known until its end.
        if (OnProgress)
            OnProgress(static_cast<int64_t>(FSize), 0);
    }
}
