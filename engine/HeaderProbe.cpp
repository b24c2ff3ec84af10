/*
 * Opens the file through Disk, turns an open failure into a command error naming it, and has the
 * text form's reader read the header from the file's start, within MaxChars characters.
 */
#include "engine/HeaderProbe.h"

#include "engine/CommandError.h"
#include "engine/TextFormReader.h"

TTextHeader ReadTextHeader(const std::string& TextFile, uint64_t MaxChars, TDisk& Disk)
{
    TTextHeader r;
    NamedStep(TextFile, [&] {
        std::unique_ptr<TByteSource> source;
        try {
            source = Disk.OpenRead(TextFile);
        } catch (const EFOpenError& e) {
            RaiseCommandError(TextFile, TMessageId::CannotOpen, {TextFile, e.Message()});
        }
        TTextFormReader reader(*source, 0);
        r.Decided = reader.ReadStart(r.Header, MaxChars);
        // Empty and Found stay false when the start could not be decided.
        r.Empty = r.Decided && reader.Empty();
        r.Found = r.Decided && reader.HeaderFound();
    });
    return r;
}
