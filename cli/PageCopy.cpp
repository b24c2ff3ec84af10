/*
 * Finds the browser page at the first of PagePlaces that exists, works out the output path, and
 * copies the page there in 64 KiB blocks through SaveViaDescriptor, with Replace taken from Force.
 * ProgramFolder reads the running executable's path from /proc/self/exe, so the places depend on
 * where the program lies and not on the current folder.
 */
#include "cli/PageCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/CommandChecks.h"
#include "engine/CommandError.h"
#include "engine/SafeSave.h"
#include "rtl/FileIo.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* PageName = "hexquill.html";

std::string ProgramFolder()
{
    char path[4096];
    // readlink writes no terminating NUL, so the string is built from the n bytes it answers; on
    // failure "." makes the places relative to the current folder.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, static_cast<size_t>(n));
    // Drops the last slash and the program's name: /usr/bin/hexquill-cli gives /usr/bin.
    return exe.substr(0, exe.rfind('/'));
}

} // namespace

std::vector<std::string> PagePlaces()
{
    const std::string bin = ProgramFolder();
    return {bin + "/../share/hexquill/" + PageName, bin + "/../web/" + PageName};
}

std::string WritePageCopy(const std::string& Output, bool Force)
{
    std::string page;
    for (const std::string& place : PagePlaces())
        if (FileExists(place)) {
            page = place;
            break;
        }
    if (page.empty())
        RaiseCommandError(PagePlaces().front(), TMessageId::Text,
                          {"the page is not installed (nor built beside this program: " + PagePlaces().back() + ")"});
    // "" gives hexquill.html in the current folder; a folder "out" or "out/" gives
    // out/hexquill.html; any other path is used as given. Output.back() is reached only after the
    // empty case.
    const std::string output = Output.empty()            ? std::string(PageName)
                               : DirectoryExists(Output) ? Output + (Output.back() == '/' ? "" : "/") + PageName
                                                         : Output;
    // The output is checked before the page is opened or anything is written.
    CheckOutputFree(output, Force, nullptr);
    TFileDescriptor source(FileIo::Open(page.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.Valid())
        RaiseCommandError(page, TMessageId::CannotOpen, {page, std::strerror(errno)});
    NamedStep(page, output, [&] {
        TSaveOptions options;
        options.Replace = Force;
        SaveViaDescriptor(
            output,
            [&](int Fd) {
                auto block = std::make_unique_for_overwrite<char[]>(1 << 16);
                // A read that answers 0 bytes ends the copy; read and write errors raise.
                while (const size_t n = FileIo::ReadFullOrRaise(source.Get(), block.get(), 1 << 16))
                    FileIo::WriteAllOrRaise(Fd, block.get(), n);
                return true;
            },
            options);
    });
    return output;
}
