// The one road: both commands read and write in bounded blocks, so that any size the format holds
// needs the same little memory.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/LinuxDisk.h"
#include "engine/Checksum.h"
#include "engine/CommandSteps.h"
#include "engine/StreamedCommands.h"
#include "engine/HexKernels.h"
#include "engine/HexStreaming.h"
#include "engine/RecoveryData.h"
#include "engine/RecoveryText.h"
#include "engine/OutputNaming.h"
#include "engine/PartCommands.h"
#include "engine/SafeSave.h"
#include "engine/TextFormReader.h"
#include "rtl/FileIo.h"

namespace {
namespace streamedcommands {

const char* const StandardOutputName = "standard output";

// Writes through the durable save (the file takes its name only when Write succeeded), or to
// standard output.
template <class F>
void WriteOutput(const std::string& Path, bool ToStandardOutput, const TSaveOptions& Options, F&& Write)
{
    if (ToStandardOutput) {
        Write(STDOUT_FILENO);
        return;
    }
    SaveViaDescriptor(
        Path,
        [&](int Fd) {
            Write(Fd);
            return true;
        },
        Options);
}

// Hands decoded blocks to an output file.
struct TRestoreSink {
    int Fd = -1;
    void Add(const uint8_t* Bytes, size_t Count)
    {
        if (Fd >= 0)
            FileIo::WriteAllOrRaise(Fd, Bytes, Count);
    }
};

// A text without a header must hold no line a restore reads as a header: its first line is judged
// before anything is written, the others as they are written.
void CheckHeaderlessStart(const std::string& Source, int Fd, uint64_t Size, int32_t LineLength)
{
    uint8_t start[ShortestHeaderDigits / 2];
    size_t first = static_cast<size_t>(std::min<uint64_t>(Size, sizeof start));
    if (LineLength > 0)
        first = std::min(first, static_cast<size_t>(LineLength));
    if (FileIo::PReadFullOrRaise(Fd, start, first, 0) != first)
        throw EReadError(SReadError);
    CheckHeaderlessLineBytes(Source, start, first, true);
}

struct THeaderlessLines {
    const std::string& Source;
    size_t Line; // bytes a line; the blocks written hold whole lines
    bool First = true;
    void Add(const uint8_t* Bytes, size_t Count)
    {
        if (2 * Line < ShortestHeaderDigits) {
            First = false;
            return;
        }
        for (size_t k = 0; k < Count; k += Line) {
            if (!First)
                CheckHeaderlessLineBytes(Source, Bytes + k, std::min(Line, Count - k), false);
            First = false;
        }
    }
};

// A file the system gives no size for (those of /proc) is read to its end first, into memory: the
// header needs the count before the bytes. File then reads that copy.
void CopySizelessSource(const std::string& FileName, TFileDescriptor& File)
{
    constexpr size_t Cap = 64 * 1024 * 1024;
    TFileDescriptor copy(::memfd_create("hexquill-source", MFD_CLOEXEC));
    if (!copy.Valid())
        throw EWriteError(FileIo::WithReason(SWriteError, errno));
    auto buf = std::make_unique_for_overwrite<char[]>(StreamBlockBytes);
    size_t total = 0;
    for (;;) {
        const size_t n = FileIo::ReadSomeOrRaise(File.Get(), buf.get(), StreamBlockBytes);
        if (n == 0)
            break;
        total += n;
        if (total > Cap)
            RaiseCommandError(FileName, TMessageId::SizelessTooLarge);
        FileIo::WriteAllOrRaise(copy.Get(), buf.get(), n);
    }
    FileIo::SeekOrRaise(copy.Get(), 0);
    File = std::move(copy);
}

// Progress of a command made of two passes over the same bytes: the first pass counts as the first
// half of the work.
struct TTwoPassProgress {
    TOnProgress Inner;
    bool Second = false;
    void On(int64_t Done, int64_t Max) { Inner(Second ? Max + Done : Done, 2 * Max); }
};

// The CRC-32 and the count of the bytes of Fd from its start to its end; Fd is left at its start.
uint32_t Crc32OfOpenFile(int Fd, uint64_t& Count, int64_t Size, const TStreamProgress& Progress)
{
    uint32_t crc = 0;
    Count = 0;
    auto buf = std::make_unique_for_overwrite<uint8_t[]>(StreamBlockBytes);
    for (;;) {
        const size_t n = FileIo::PReadFullOrRaise(Fd, buf.get(), StreamBlockBytes, static_cast<off_t>(Count));
        if (n == 0)
            break;
        crc = Crc32Of(buf.get(), n, crc);
        Count += n;
        StreamStep(Progress, static_cast<int64_t>(Count), std::max(Size, static_cast<int64_t>(Count)));
        if (n < StreamBlockBytes)
            break;
    }
    return crc;
}

} // namespace streamedcommands
} // namespace

using namespace streamedcommands;

namespace {

// The recovery data of a text as its bytes pass: the records are kept in a scratch file (they
// follow the data, and may be a tenth of it or more) and written after the text at its end.
class TRecoveryTail {
public:
    TRecoveryTail(const TRecoveryPlan& Plan, unsigned LineBytes)
        : FLeft(Plan.FileBytes), FLineBytes(LineBytes), FSpool(std::tmpfile()),
          FEncoder(Plan, [this](const std::vector<uint8_t>& R) { Spool(R); })
    {
        if (!FSpool)
            throw EWriteError(std::string("recovery data: no scratch file: ") + std::strerror(errno));
    }
    ~TRecoveryTail() { std::fclose(FSpool); }
    TRecoveryTail(const TRecoveryTail&) = delete;
    TRecoveryTail& operator=(const TRecoveryTail&) = delete;

    // Sees the bytes as they are read; a byte past the size (a source that grew) is the caller's
    // to refuse.
    void Add(const uint8_t* Bytes, size_t Count)
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(Count, FLeft));
        FEncoder.Add(Bytes, n);
        FLeft -= n;
    }

    // After the text: the recovery data's text to Out.
    void WriteTo(int Out)
    {
        FEncoder.Finish();
        if (std::fflush(FSpool) != 0 || std::fseek(FSpool, 0, SEEK_SET) != 0)
            throw EWriteError(std::string("recovery data: ") + std::strerror(errno));
        std::string text;
        TRecoveryTextWriter writer(FLineBytes, [&](std::string_view S) {
            text += S;
            if (text.size() >= StreamBlockBytes) {
                FileIo::WriteAllOrRaise(Out, text.data(), text.size());
                text.clear();
            }
        });
        std::vector<uint8_t> record(FRecordBytes);
        while (FRecordBytes && std::fread(record.data(), 1, record.size(), FSpool) == record.size())
            writer.Add(record);
        if (std::ferror(FSpool))
            throw EReadError(std::string("recovery data: ") + std::strerror(errno));
        writer.Finish();
        FileIo::WriteAllOrRaise(Out, text.data(), text.size());
    }

private:
    void Spool(const std::vector<uint8_t>& Record)
    {
        FRecordBytes = Record.size();
        if (std::fwrite(Record.data(), 1, Record.size(), FSpool) != Record.size())
            throw EWriteError(std::string("recovery data: ") + std::strerror(errno));
    }

    uint64_t FLeft;
    unsigned FLineBytes;
    std::FILE* FSpool;
    TRecoveryEncoder FEncoder;
    size_t FRecordBytes = 0;
};

// The checksum of the bytes and their recovery data, as they pass.
struct TChecksumAndRecovery {
    TCrc32Sink Crc;
    TRecoveryTail* Tail;
    void Add(const uint8_t* Bytes, size_t Count)
    {
        Crc.Add(Bytes, Count);
        Tail->Add(Bytes, Count);
    }
};

} // namespace

TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress)
{
    const std::string& source = Request.Source;
    CheckConvertRequest(Request);
    TFileDescriptor in;
    int64_t openedSize = OpenSource(source, in);
    if (openedSize == 0) {
        NamedStep(source, [&] { CopySizelessSource(source, in); });
        struct stat st;
        openedSize = FileIo::FStat(in.Get(), st) ? static_cast<int64_t>(st.st_size) : 0;
    }
    CheckSizeLimit(source, static_cast<uint64_t>(openedSize), Request.MaxSize);
    TCommandResult result;
    if (!Request.ToStandardOutput && !Request.PartSize) {
        result.OutputPath = ConvertOutputFor(Request);
        CheckTextNotSource(result.OutputPath, source);
        CheckOutputFree(result.OutputPath, Request.Overwrite, Request.Produced);
    }
    // The header comes before the bytes. Into a file the checksum is taken as they are copied and
    // its header written over the first one at the end (a checksum's field has one width); to
    // standard output, which may not seek, a first pass reads them for it.
    // Parts are held open until the last is written, and take the whole file's checksum then.
    const bool checks = Request.Checksum && Request.WriteHeader;
    const bool crcFirst = checks && Request.ToStandardOutput;
    TTwoPassProgress twoPass{Progress.OnProgress};
    const TStreamProgress progress{crcFirst && Progress.OnProgress ? TOnProgress::Of<&TTwoPassProgress::On>(&twoPass)
                                                                   : Progress.OnProgress,
                                   Progress.Cancel};
    THexquillHeader header;
    uint64_t size = static_cast<uint64_t>(openedSize);
    if (crcFirst) {
        // The first pass counts the bytes too: what was read, not what the size said at the start.
        NamedStep(source, [&] { header.Crc32 = Crc32OfOpenFile(in.Get(), size, openedSize, progress); });
        twoPass.Second = true;
    } else if (checks || Request.PartSize) {
        header.Crc32 = 0; // its digits' room, written over at the end
    }
    // The header's own check goes with the checksum: the default texts have both.
    header.Checked = checks;
    CheckRecordableSize(source, size);
    const std::string recordedName = Request.HeaderName ? *Request.HeaderName : source;
    header.FileName = StoredFileName(ExtractFileName(recordedName)).Name;
    header.Size = static_cast<uint32_t>(size);
    if (Request.Description) {
        header.Description = HeaderField(*Request.Description);
        AddDescriptionWarning(result.Warnings, source, *Request.Description, header.Description);
    }
    if (Request.WriteHeader)
        for (TCommandWarning& w : StoredNameWarnings(recordedName))
            result.Warnings.push_back(std::move(w));
    else
        NamedStep(source, [&] { CheckHeaderlessStart(source, in.Get(), size, Request.LineLength); });
    if (Request.PartSize)
        return ConvertInParts(Request, Progress, progress, in.Get(), header, std::move(result));
    BeginWriting(Progress, source);
    const std::string headerLine = Request.WriteHeader ? HeaderLineOf(header) : std::string();
    const std::string shownOutput = Request.ToStandardOutput ? StandardOutputName : result.OutputPath;
    NamedStep(source, shownOutput, [&] {
        WriteOutput(result.OutputPath, Request.ToStandardOutput, {Request.Overwrite, Request.Sync}, [&](int Out) {
            TCrc32Sink written;
            THeaderlessLines lines{source, Request.LineLength > 0 ? static_cast<size_t>(Request.LineLength) : 0};
            std::optional<TRecoveryTail> tail;
            TChecksumAndRecovery both{{}, nullptr};
            if (Request.RecoveryPercent) {
                const unsigned lineBytes = Request.LineLength > 0 ? static_cast<unsigned>(Request.LineLength) : 0;
                tail.emplace(PlanRecovery(header.Size, Request.RecoveryPercent, lineBytes), lineBytes);
                both.Tail = &*tail;
            }
            const TOnBytes onBytes = tail                   ? TOnBytes::Of<&TChecksumAndRecovery::Add>(&both)
                                     : header.Crc32         ? TOnBytes::Of<&TCrc32Sink::Add>(&written)
                                     : !Request.WriteHeader ? TOnBytes::Of<&THeaderlessLines::Add>(&lines)
                                                            : TOnBytes();
            const uint64_t read = StreamTextForm(in.Get(), Out, headerLine, Request.LineLength, header.Size, progress, onBytes);
            if (tail)
                written = both.Crc;
            if (read != header.Size)
                RaiseCommandError(source, TMessageId::SourceChanged,
                                  {FormatByteCount(header.Size), read > header.Size ? std::string("more") : FormatByteCount(read)});
            if (crcFirst) {
                // The checksum was taken in the first read: the bytes written must be the same ones.
                if (written.Crc != *header.Crc32)
                    RaiseCommandError(source, TMessageId::SourceChangedUnderChecksum);
            } else if (header.Crc32) {
                header.Crc32 = written.Crc;
                const std::string finalLine = HeaderLineOf(header);
                FileIo::PWriteAllOrRaise(Out, finalLine.data(), finalLine.size(), 0);
            }
            if (tail)
                tail->WriteTo(Out);
        });
    });
    if (Request.Produced && !Request.ToStandardOutput)
        Request.Produced->Add(result.OutputPath);
    return result;
}

TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress)
{
    const std::string& text = Request.TextFile;
    TFileDescriptor in;
    const int64_t size = Request.TextFd >= 0 ? 0 : OpenSource(text, in);
    TFdSource source(Request.TextFd >= 0 ? Request.TextFd : in.Get(), size);
    TTextFormReader reader(source, size);
    THexquillHeader header;
    NamedStep(text, [&] { reader.ReadStart(header); });
    if (reader.Empty())
        RaiseCommandError(text, TMessageId::EmptyText);
    // A mail message as sent, its text in base64: read on, it would only be refused for the first
    // pair of its first line, which says nothing of what to do.
    if (!reader.HeaderFound() && reader.SaysBase64())
        RaiseCommandError(text, TMessageId::MailBase64);
    // A text with a header is a file in one part, or a part, or several of them one after another.
    if (reader.HeaderFound())
        return JoinParts(Request, Progress, reader, header);
    TCommandResult result;
    if (!Request.ToStandardOutput && !Request.CheckOnly) {
        result.OutputPath = RestorePathFor(Request, nullptr);
        CheckRestoreOutput(Request, result.OutputPath);
    }
    if (!Request.CheckOnly)
        BeginWriting(Progress, text);
    const TStreamProgress progress{Progress.OnProgress, Progress.Cancel};
    const std::string shownOutput = Request.ToStandardOutput ? StandardOutputName : result.OutputPath;
    const auto decode = [&](int Out) {
        TRestoreSink sink{Out};
        result.Text.Bytes = reader.DecodeTo(TOnBytes::Of<&TRestoreSink::Add>(&sink), progress);
    };
    if (Request.CheckOnly) {
        NamedStep(text, [&] { decode(-1); });
        return result;
    }
    std::unique_ptr<THeldSave> held;
    const TSaveOptions save{Request.Overwrite, Request.Sync, Request.HoldOverExisting ? &held : nullptr};
    NamedStep(text, shownOutput, [&] { WriteOutput(result.OutputPath, Request.ToStandardOutput, save, decode); });
    result.Held = std::move(held);
    if (Request.Produced && !Request.ToStandardOutput && !result.Held)
        Request.Produced->Add(result.OutputPath);
    return result;
}
