/*
 * Checks that commands run before or while they work: each returns quietly or throws through
 * RaiseCommandError, so a caller can run them one by one. The checks that look at files ask a
 * TDisk for TFileFacts; the calls that pass false are the ones where a symbolic link shows up as
 * Kind Link. TProducedFiles keeps the device and inode of each output a run wrote (Add, once the
 * file exists), and CheckOutputFree asks it (Holds) before the next write. The warnings at the end
 * only collect TCommandWarning values for the caller.
 */
#include "engine/CommandChecks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/HeaderText.h"
#include "engine/OutputNaming.h"

TOutputState OutputStateOf(const std::string& Path, TDisk& Disk)
{
    const TFileFacts facts = Disk.Facts(Path, false);
    if (!facts.Exists())
        return TOutputState::Absent;
    // A link or a folder counts as Exists without looking at Writable, so WriteProtected is
    // reported only for something else that has no write permission.
    if (facts.Kind == TFileFacts::TKind::Link || facts.Folder())
        return TOutputState::Exists;
    return facts.Writable ? TOutputState::Exists : TOutputState::WriteProtected;
}

bool TProducedFiles::Holds(const std::string& Path, TDisk& Disk) const
{
    const TFileFacts facts = Disk.Facts(Path, false);
    // Identity is the device and inode pair, so two spellings of one file match; a path that does
    // not exist is never held. The search is linear over every file added.
    return facts.Exists() &&
           std::find(FFiles.begin(), FFiles.end(), std::pair<uint64_t, uint64_t>(facts.Device, facts.Inode)) != FFiles.end();
}

void TProducedFiles::Add(const std::string& Path, TDisk& Disk)
{
    const TFileFacts facts = Disk.Facts(Path, false);
    // Nothing is recorded for a path that does not exist yet, so Add has to come after the output
    // is written.
    if (facts.Exists())
        FFiles.emplace_back(facts.Device, facts.Inode);
}

void ValidateDescription(std::string_view Description)
{
    if (!DescriptionReadsBack(Description))
        RaiseCommandError("", TMessageId::DescriptionUnreadable, {std::string(Description)});
}

void CheckSourceFile(const std::string& FileName, TDisk& Disk)
{
    using K = TFileFacts::TKind;
    const TFileFacts facts = Disk.Facts(FileName);
    // RaiseCommandError never returns, so the raising cases do not fall into the next one; only
    // Regular returns normally.
    switch (facts.Kind) {
    case K::Missing:
        // ENOENT, or ENOTDIR (a part of the path is not a folder), both read as "no such file";
        // any other errno, such as EACCES, is passed on as its strerror text.
        if (facts.Errno == ENOENT || facts.Errno == ENOTDIR)
            RaiseCommandError(FileName, TMessageId::NoSuchFile);
        RaiseCommandError(FileName, TMessageId::SourceUnreadable, {std::strerror(facts.Errno)});
    case K::Regular:
        return;
    case K::Folder:
        RaiseCommandError(FileName, TMessageId::SourceIsFolder);
    case K::Fifo:
        RaiseCommandError(FileName, TMessageId::SourceIsFifo);
    case K::Device:
        RaiseCommandError(FileName, TMessageId::SourceIsDevice);
    case K::Socket:
        RaiseCommandError(FileName, TMessageId::SourceIsSocket);
    case K::Link:
    // Link and Other leave the switch and end in SourceIsOther.
    case K::Other:
        break;
    }
    RaiseCommandError(FileName, TMessageId::SourceIsOther);
}

void CheckSizeLimit(const std::string& Source, uint64_t Size, uint64_t MaxSize)
{
    // A MaxSize of 0 turns the check off; a Size equal to MaxSize passes.
    if (MaxSize && Size > MaxSize)
        RaiseCommandError(Source, TMessageId::LargerThanLimit, {std::to_string(MaxSize)});
}

void CheckRecordableSize(const std::string& Source, uint64_t Size)
{
    if (Size == 0)
        RaiseCommandError(Source, TMessageId::EmptySource);
    // Exactly UINT32_MAX bytes still passes; the message shows the limit as "4,294,967,295".
    if (Size > UINT32_MAX)
        RaiseCommandError(Source, TMessageId::LargerThanHeaderHolds, {FormatByteCount(UINT32_MAX)});
}

namespace {

// Writing Output would replace File itself: a symbolic link at Output is replaced, never the file
// it leads to.
bool OutputReplaces(const std::string& Output, const std::string& File, TDisk& Disk)
{
    // Writing to a link replaces the link, so a link never replaces File, even one that leads to
    // it.
    if (Disk.Facts(Output, false).Kind == TFileFacts::TKind::Link)
        return false;
    return SameFile(Output, File, Disk);
}

// What a file that is not a regular one is, as OutputNotRegular's argument names it.
const char* KindWordOf(TFileFacts::TKind Kind)
{
    using K = TFileFacts::TKind;
    switch (Kind) {
    case K::Folder:
        return "folder";
    case K::Fifo:
        return "fifo";
    case K::Device:
        return "device";
    case K::Socket:
        return "socket";
    default:
        return "other";
    }
}

} // namespace

void CheckTextNotSource(const std::string& Output, const std::string& Source, TDisk& Disk)
{
    if (OutputReplaces(Output, Source, Disk))
        RaiseCommandError(Output, TMessageId::TextWouldReplaceSource);
}

void CheckRestoreNotText(const std::string& Output, const std::string& TextFile, TDisk& Disk)
{
    if (OutputReplaces(Output, TextFile, Disk))
        RaiseCommandError(TextFile, TMessageId::RestoreWouldReplaceText);
}

void CheckOutputFree(const std::string& Output, bool Overwrite, const TProducedFiles* Produced, TDisk& Disk)
{
    using K = TFileFacts::TKind;
    // This refusal comes first and holds even with Overwrite.
    if (Produced && Produced->Holds(Output, Disk))
        RaiseCommandError(Output, TMessageId::ProducedEarlier);
    // Only a regular file is ever replaced (or a link to one, itself): a device, a FIFO or a socket
    // there is something else than a file, with or without Overwrite.
    const TFileFacts there = Disk.Facts(Output, false);
    const bool link = there.Kind == K::Link;
    if (there.Folder())
        RaiseCommandError(Output, TMessageId::OutputIsFolder);
    if (there.Exists() && !there.Regular() && !link)
        RaiseCommandError(Output, TMessageId::OutputNotRegular, {KindWordOf(there.Kind), ""});
    if (link) {
        // Without false the facts are those of what the link leads to; a link that leads nowhere
        // passes this check.
        const TFileFacts target = Disk.Facts(Output);
        if (target.Exists() && !target.Regular())
            RaiseCommandError(Output, TMessageId::OutputNotRegular, {KindWordOf(target.Kind), "link"});
    }
    // From here on, only an existing entry without Overwrite is refused; the refusals above hold
    // even with Overwrite.
    if (Overwrite || !there.Exists())
        return;
    // A link is named as one: what --force would replace is the link, not the file it leads to.
    if (link)
        RaiseCommandError(Output, TMessageId::OutputIsLink, {there.LinkTarget});
    RaiseCommandError(Output, there.Writable ? TMessageId::OutputExists : TMessageId::OutputWriteProtected);
}

void CheckHeaderlessLineBytes(const std::string& Source, const uint8_t* Bytes, size_t Count, bool First)
{
    // The first line is refused when any header start is found in it; every later line only when
    // it looks like a whole header line.
    if (First ? HeaderStartOfBytes(Bytes, Count) != THeaderStart::None : LooksLikeHeaderLineBytes(Bytes, Count))
        RaiseCommandError(Source, TMessageId::HeaderLookalike);
}

void CheckDecodedSize(const std::string& TextFile, uint64_t Decoded, uint32_t HeaderSize)
{
    // Both directions are refused, so only an exact match passes.
    if (Decoded < HeaderSize)
        RaiseCommandError(TextFile, TMessageId::FewerBytes, {FormatByteCount(Decoded), FormatByteCount(HeaderSize)});
    if (Decoded > HeaderSize)
        RaiseCommandError(TextFile, TMessageId::MoreBytes, {FormatByteCount(Decoded), FormatByteCount(HeaderSize)});
}

void CheckChecksum(const std::string& TextFile, uint32_t Actual, uint32_t Recorded)
{
    if (Actual == Recorded)
        return;
    // A 32-bit value gives at most 8 hex digits plus the terminator, well within 16; 0x1A2B is
    // written "00001A2B".
    char recorded[16], actual[16];
    std::snprintf(recorded, sizeof recorded, "%08X", static_cast<unsigned>(Recorded));
    std::snprintf(actual, sizeof actual, "%08X", static_cast<unsigned>(Actual));
    RaiseCommandError(TextFile, TMessageId::ChecksumMismatch, {recorded, actual});
}

std::vector<TCommandWarning> StoredNameWarnings(const std::string& Source)
{
    // A name can raise several warnings at once, always in the order replaced, shortened, recoded.
    const TStoredName stored = StoredFileName(ExtractFileName(Source));
    std::vector<TCommandWarning> warnings;
    if (stored.Replaced)
        warnings.push_back({Source, {TMessageId::NameCharsReplaced, {stored.Name}}});
    if (stored.Shortened)
        warnings.push_back({Source, {TMessageId::NameShortened, {stored.Name}}});
    if (stored.Recoded)
        warnings.push_back({Source, {TMessageId::NameRecoded, {stored.Name}}});
    return warnings;
}

void AddDescriptionWarning(std::vector<TCommandWarning>& Warnings, const std::string& Source,
                           std::string_view Description, const std::string& Stored)
{
    // The description is measured as decoded header bytes against the stored text, so only a
    // stored text shorter than those bytes warns.
    if (DecodeHeaderBytes(Description).size() > Stored.size())
        Warnings.push_back({Source, {TMessageId::DescriptionShortened, {Stored}}});
}
