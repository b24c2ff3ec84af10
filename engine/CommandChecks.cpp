#include "engine/CommandChecks.h"

#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/HeaderText.h"
#include "engine/OutputNaming.h"
#include "rtl/FileIo.h"

TOutputState OutputStateOf(const std::string& Path)
{
    struct stat st;
    if (!FileIo::Stat(Path.c_str(), st, false))
        return TOutputState::Absent;
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
        return TOutputState::Exists;
    // The superuser may write anything: a file without any write bit is still meant to be kept.
    const bool writable = ::access(Path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    return writable ? TOutputState::Exists : TOutputState::WriteProtected;
}

bool TProducedFiles::Holds(const std::string& Path) const
{
    struct stat st;
    if (!FileIo::Stat(Path.c_str(), st, false))
        return false;
    return std::find(FFiles.begin(), FFiles.end(), std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino)) != FFiles.end();
}

void TProducedFiles::Add(const std::string& Path)
{
    struct stat st;
    if (FileIo::Stat(Path.c_str(), st, false))
        FFiles.emplace_back(st.st_dev, st.st_ino);
}

void ValidateDescription(std::string_view Description)
{
    if (!DescriptionReadsBack(Description))
        RaiseCommandError("", TMessageId::DescriptionUnreadable, {std::string(Description)});
}

void CheckSourceFile(const std::string& FileName)
{
    struct stat st;
    if (FileName.empty() || !FileIo::Stat(FileName.c_str(), st)) {
        const int err = FileName.empty() ? ENOENT : errno;
        if (err == ENOENT || err == ENOTDIR)
            RaiseCommandError(FileName, TMessageId::NoSuchFile);
        RaiseCommandError(FileName, TMessageId::SourceUnreadable, {std::strerror(err)});
    }
    if (S_ISDIR(st.st_mode))
        RaiseCommandError(FileName, TMessageId::SourceIsFolder);
    if (S_ISFIFO(st.st_mode))
        RaiseCommandError(FileName, TMessageId::SourceIsFifo);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        RaiseCommandError(FileName, TMessageId::SourceIsDevice);
    if (S_ISSOCK(st.st_mode))
        RaiseCommandError(FileName, TMessageId::SourceIsSocket);
    if (!S_ISREG(st.st_mode))
        RaiseCommandError(FileName, TMessageId::SourceIsOther);
}

void CheckSizeLimit(const std::string& Source, uint64_t Size, uint64_t MaxSize)
{
    if (MaxSize && Size > MaxSize)
        RaiseCommandError(Source, TMessageId::LargerThanLimit, {std::to_string(MaxSize)});
}

void CheckRecordableSize(const std::string& Source, uint64_t Size)
{
    if (Size == 0)
        RaiseCommandError(Source, TMessageId::EmptySource);
    if (Size > UINT32_MAX)
        RaiseCommandError(Source, TMessageId::LargerThanHeaderHolds, {FormatByteCount(UINT32_MAX)});
}

namespace {

// Writing Output would replace File itself: a symbolic link at Output is replaced, never the file
// it leads to.
bool OutputReplaces(const std::string& Output, const std::string& File)
{
    struct stat st;
    if (FileIo::Stat(Output.c_str(), st, false) && S_ISLNK(st.st_mode))
        return false;
    return SameFile(Output, File);
}

} // namespace

void CheckTextNotSource(const std::string& Output, const std::string& Source)
{
    if (OutputReplaces(Output, Source))
        RaiseCommandError(Output, TMessageId::TextWouldReplaceSource);
}

void CheckRestoreNotText(const std::string& Output, const std::string& TextFile)
{
    if (OutputReplaces(Output, TextFile))
        RaiseCommandError(TextFile, TMessageId::RestoreWouldReplaceText);
}

namespace {

// What a file that is not a regular one is, as OutputNotRegular's argument names it.
const char* KindWordOf(mode_t Mode)
{
    if (S_ISDIR(Mode))
        return "folder";
    if (S_ISFIFO(Mode))
        return "fifo";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "device";
    if (S_ISSOCK(Mode))
        return "socket";
    return "other";
}

} // namespace

void CheckOutputFree(const std::string& Output, bool Overwrite, const TProducedFiles* Produced)
{
    if (Produced && Produced->Holds(Output))
        RaiseCommandError(Output, TMessageId::ProducedEarlier);
    // Only a regular file is ever replaced (or a link to one, itself): a device, a FIFO or a socket
    // there is something else than a file, with or without Overwrite.
    struct stat st, target;
    const bool there = FileIo::Stat(Output.c_str(), st, false);
    if (there) {
        if (S_ISDIR(st.st_mode))
            RaiseCommandError(Output, TMessageId::OutputIsFolder);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            RaiseCommandError(Output, TMessageId::OutputNotRegular, {KindWordOf(st.st_mode), ""});
        if (S_ISLNK(st.st_mode) && FileIo::Stat(Output.c_str(), target) && !S_ISREG(target.st_mode))
            RaiseCommandError(Output, TMessageId::OutputNotRegular, {KindWordOf(target.st_mode), "link"});
    }
    if (Overwrite)
        return;
    // A link is named as one: what --force would replace is the link, not the file it leads to.
    if (there && S_ISLNK(st.st_mode)) {
        std::string leadsTo(PATH_MAX, '\0');
        const ssize_t n = ::readlink(Output.c_str(), leadsTo.data(), leadsTo.size());
        leadsTo.resize(n > 0 ? static_cast<size_t>(n) : 0);
        RaiseCommandError(Output, TMessageId::OutputIsLink, {leadsTo});
    }
    switch (OutputStateOf(Output)) {
    case TOutputState::Absent:
        return;
    case TOutputState::Exists:
        RaiseCommandError(Output, TMessageId::OutputExists);
    case TOutputState::WriteProtected:
        RaiseCommandError(Output, TMessageId::OutputWriteProtected);
    }
}

void CheckHeaderlessLineBytes(const std::string& Source, const uint8_t* Bytes, size_t Count, bool First)
{
    if (First ? HeaderStartOfBytes(Bytes, Count) != THeaderStart::None : LooksLikeHeaderLineBytes(Bytes, Count))
        RaiseCommandError(Source, TMessageId::HeaderLookalike);
}

void CheckDecodedSize(const std::string& TextFile, uint64_t Decoded, uint32_t HeaderSize)
{
    if (Decoded < HeaderSize)
        RaiseCommandError(TextFile, TMessageId::FewerBytes, {FormatByteCount(Decoded), FormatByteCount(HeaderSize)});
    if (Decoded > HeaderSize)
        RaiseCommandError(TextFile, TMessageId::MoreBytes, {FormatByteCount(Decoded), FormatByteCount(HeaderSize)});
}

void CheckChecksum(const std::string& TextFile, uint32_t Actual, uint32_t Recorded)
{
    if (Actual == Recorded)
        return;
    char recorded[16], actual[16];
    std::snprintf(recorded, sizeof recorded, "%08X", static_cast<unsigned>(Recorded));
    std::snprintf(actual, sizeof actual, "%08X", static_cast<unsigned>(Actual));
    RaiseCommandError(TextFile, TMessageId::ChecksumMismatch, {recorded, actual});
}

std::vector<TCommandWarning> StoredNameWarnings(const std::string& Source)
{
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
    if (DecodeHeaderBytes(Description).size() > Stored.size())
        Warnings.push_back({Source, {TMessageId::DescriptionShortened, {Stored}}});
}
