#include "engine/LinuxDisk.h"
#include "engine/HeaderProbe.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "engine/CommandError.h"
#include "rtl/FileIo.h"
#include "engine/TextFormReader.h"

TTextHeader ReadTextHeader(const std::string& TextFile, uint64_t MaxChars)
{
    TTextHeader r;
    NamedStep(TextFile, [&] {
        TFileDescriptor fd(FileIo::Open(TextFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd.Valid())
            RaiseCommandError(TextFile, TMessageId::CannotOpen, {TextFile, std::strerror(errno)});
        TFdSource source(fd.Get());
        TTextFormReader reader(source, 0);
        r.Decided = reader.ReadStart(r.Header, MaxChars);
        r.Empty = r.Decided && reader.Empty();
        r.Found = r.Decided && reader.HeaderFound();
    });
    return r;
}
