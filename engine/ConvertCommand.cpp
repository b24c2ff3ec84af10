// The convert: the source read in bounded blocks and written as its text, so that any size the
// format holds needs the same little memory.

#include "engine/ConvertCommand.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/Checksum.h"
#include "engine/CommandSteps.h"
#include "engine/OutputNaming.h"
#include "engine/PartWriting.h"
#include "engine/RecoveryData.h"
#include "engine/RecoveryText.h"
#include "engine/TextFormWriter.h"

namespace {
namespace convertcommand {

const char* const StandardOutputName = "standard output";

// A source whose first bytes were read already, to be judged before anything is written: they
// come again first.
class TPeekedSource : public TByteSource {
public:
    TPeekedSource(std::unique_ptr<TByteSource> Rest, std::string Peeked) : FRest(std::move(Rest)), FPeeked(std::move(Peeked)) {}
    size_t Read(void* Buffer, size_t Count) override
    {
        const size_t n = std::min(Count, FPeeked.size() - FPos);
        std::memcpy(Buffer, FPeeked.data() + FPos, n);
        FPos += n;
        return n < Count ? n + FRest->Read(static_cast<char*>(Buffer) + n, Count - n) : n;
    }
    int64_t Size() const override { return FRest->Size(); }

private:
    std::unique_ptr<TByteSource> FRest;
    std::string FPeeked;
    size_t FPos = 0;
};

// The bytes a sink holds, read from its start.
class TSinkSource : public TByteSource {
public:
    TSinkSource(TByteSink& Sink, uint64_t Size) noexcept : FSink(Sink), FSize(Size) {}
    size_t Read(void* Buffer, size_t Count) override
    {
        const size_t n = FSink.ReadAt(Buffer, static_cast<size_t>(std::min<uint64_t>(Count, FSize - FAt)), FAt);
        FAt += n;
        return n;
    }
    int64_t Size() const override { return static_cast<int64_t>(FSize); }

private:
    TByteSink& FSink;
    uint64_t FSize;
    uint64_t FAt = 0;
};

// A text without a header must hold no line a restore reads as a header: its first line is judged
// before anything is written (and read again for the text), the others as they are written.
void CheckHeaderlessStart(const std::string& Source, std::unique_ptr<TByteSource>& In, uint64_t Size, int32_t LineLength)
{
    std::string start(ShortestHeaderDigits / 2, '\0');
    size_t first = static_cast<size_t>(std::min<uint64_t>(Size, start.size()));
    if (LineLength > 0)
        first = std::min(first, static_cast<size_t>(LineLength));
    if (In->Read(start.data(), first) != first)
        throw EReadError(SReadError);
    start.resize(first);
    CheckHeaderlessLineBytes(Source, reinterpret_cast<const uint8_t*>(start.data()), first, true);
    In = std::make_unique<TPeekedSource>(std::move(In), std::move(start));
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

// A file the system gives no size for (those of /proc) is read to its end first, into a scratch
// file: the header needs the count before the bytes. The copy's size is its Size().
std::unique_ptr<TByteSink> CopySizelessSource(const std::string& FileName, TByteSource& File, TDisk& Disk, uint64_t& Size)
{
    constexpr size_t Cap = 64 * 1024 * 1024;
    std::unique_ptr<TByteSink> copy = Disk.Scratch();
    auto buf = std::make_unique_for_overwrite<char[]>(StreamBlockBytes);
    Size = 0;
    for (;;) {
        const size_t n = File.Read(buf.get(), StreamBlockBytes);
        if (n == 0)
            break;
        Size += n;
        if (Size > Cap)
            RaiseCommandError(FileName, TMessageId::SizelessTooLarge);
        copy->Write(buf.get(), n);
        if (n < StreamBlockBytes)
            break;
    }
    return copy;
}

// Progress of a command made of two passes over the same bytes: the first pass counts as the first
// half of the work.
struct TTwoPassProgress {
    TOnProgress Inner;
    bool Second = false;
    void On(int64_t Done, int64_t Max) { Inner(Second ? Max + Done : Done, 2 * Max); }
};

// The CRC-32 and the count of the bytes of In, read to its end.
uint32_t Crc32OfSource(TByteSource& In, uint64_t& Count, int64_t Size, const TStreamProgress& Progress)
{
    uint32_t crc = 0;
    Count = 0;
    auto buf = std::make_unique_for_overwrite<uint8_t[]>(StreamBlockBytes);
    for (;;) {
        const size_t n = In.Read(buf.get(), StreamBlockBytes);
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

// The recovery data of a text as its bytes pass: the records are kept in a scratch file (they
// follow the data, and may be a tenth of it or more) and written after the text at its end.
class TRecoveryTail {
public:
    TRecoveryTail(const TRecoveryPlan& Plan, unsigned LineBytes, TDisk& Disk)
        : FLeft(Plan.FileBytes), FLineBytes(LineBytes), FSpool(Disk.Scratch()),
          FEncoder(Plan, [this](const std::vector<uint8_t>& R) { Spool(R); })
    {
    }

    // Sees the bytes as they are read; a byte past the size (a source that grew) is the caller's
    // to refuse.
    void Add(const uint8_t* Bytes, size_t Count)
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(Count, FLeft));
        FEncoder.Add(Bytes, n);
        FLeft -= n;
    }

    // After the text: the recovery data's text to Out.
    void WriteTo(TByteSink& Out)
    {
        FEncoder.Finish();
        std::string text;
        TRecoveryTextWriter writer(FLineBytes, [&](std::string_view S) {
            text += S;
            if (text.size() >= StreamBlockBytes) {
                Out.Write(text.data(), text.size());
                text.clear();
            }
        });
        std::vector<uint8_t> record(FRecordBytes);
        for (uint64_t at = 0; FRecordBytes && at + FRecordBytes <= FSpooled; at += FRecordBytes) {
            if (FSpool->ReadAt(record.data(), record.size(), at) != record.size())
                throw EReadError(SReadError);
            writer.Add(record);
        }
        writer.Finish();
        Out.Write(text.data(), text.size());
    }

private:
    void Spool(const std::vector<uint8_t>& Record)
    {
        FRecordBytes = Record.size();
        FSpool->Write(Record.data(), Record.size());
        FSpooled += Record.size();
    }

    uint64_t FLeft;
    unsigned FLineBytes;
    std::unique_ptr<TByteSink> FSpool;
    uint64_t FSpooled = 0;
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

} // namespace convertcommand
} // namespace

using namespace convertcommand;

TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress)
{
    const std::string& source = Request.Source;
    TDisk& disk = DiskOf(Request);
    CheckConvertRequest(Request);
    std::unique_ptr<TByteSource> in = OpenSource(source, disk);
    std::unique_ptr<TByteSink> copy;
    uint64_t size = static_cast<uint64_t>(in->Size());
    if (size == 0) {
        NamedStep(source, [&] { copy = CopySizelessSource(source, *in, disk, size); });
        in = std::make_unique<TSinkSource>(*copy, size);
    }
    const auto openedSize = static_cast<int64_t>(size);
    CheckSizeLimit(source, size, Request.MaxSize);
    TCommandResult result;
    if (!Request.ToStandardOutput && !Request.PartSize) {
        result.OutputPath = ConvertOutputFor(Request);
        CheckTextNotSource(result.OutputPath, source, disk);
        CheckOutputFree(result.OutputPath, Request.Overwrite, Request.Produced, disk);
    }
    // The header comes before the bytes. Into a file the checksum is taken as they are copied and
    // its header written over the first one at the end (a checksum's field has one width); to
    // standard output, which may not seek, a first pass reads them for it, and the second reads
    // the file again (or the copy of a sizeless one).
    // Parts are held open until the last is written, and take the whole file's checksum then.
    const bool checks = Request.Checksum && Request.WriteHeader;
    const bool crcFirst = checks && Request.ToStandardOutput;
    TTwoPassProgress twoPass{Progress.OnProgress};
    const TStreamProgress progress{crcFirst && Progress.OnProgress ? TOnProgress::Of<&TTwoPassProgress::On>(&twoPass)
                                                                   : Progress.OnProgress,
                                   Progress.Cancel};
    THexquillHeader header;
    if (crcFirst) {
        // The first pass counts the bytes too: what was read, not what the size said at the start.
        NamedStep(source, [&] { header.Crc32 = Crc32OfSource(*in, size, openedSize, progress); });
        in = copy ? std::make_unique<TSinkSource>(*copy, static_cast<uint64_t>(openedSize)) : OpenSource(source, disk);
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
        NamedStep(source, [&] { CheckHeaderlessStart(source, in, size, Request.LineLength); });
    if (Request.PartSize)
        return ConvertInParts(Request, Progress, progress, *in, header, std::move(result));
    BeginWriting(Progress, source);
    const std::string headerLine = Request.WriteHeader ? HeaderLineOf(header) : std::string();
    const std::string shownOutput = Request.ToStandardOutput ? StandardOutputName : result.OutputPath;
    const auto write = [&](TByteSink& Out) {
        TCrc32Sink written;
        THeaderlessLines lines{source, Request.LineLength > 0 ? static_cast<size_t>(Request.LineLength) : 0};
        std::optional<TRecoveryTail> tail;
        TChecksumAndRecovery both{{}, nullptr};
        if (Request.RecoveryPercent) {
            const unsigned lineBytes = Request.LineLength > 0 ? static_cast<unsigned>(Request.LineLength) : 0;
            tail.emplace(PlanRecovery(header.Size, Request.RecoveryPercent, lineBytes), lineBytes, disk);
            both.Tail = &*tail;
        }
        const TOnBytes onBytes = tail                   ? TOnBytes::Of<&TChecksumAndRecovery::Add>(&both)
                                 : header.Crc32         ? TOnBytes::Of<&TCrc32Sink::Add>(&written)
                                 : !Request.WriteHeader ? TOnBytes::Of<&THeaderlessLines::Add>(&lines)
                                                        : TOnBytes();
        const uint64_t read = StreamTextForm(*in, Out, headerLine, Request.LineLength, header.Size, progress, onBytes);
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
            Out.WriteAt(finalLine.data(), finalLine.size(), 0);
        }
        if (tail)
            tail->WriteTo(Out);
    };
    NamedStep(source, shownOutput, [&] {
        if (Request.ToStandardOutput) {
            write(disk.StandardOutput());
            return;
        }
        // The file takes its name only once the whole text is written.
        const std::unique_ptr<TSavedFile> out = disk.Save(result.OutputPath);
        write(*out);
        out->Place(Request.Overwrite, Request.Sync);
    });
    if (Request.Produced && !Request.ToStandardOutput)
        Request.Produced->Add(result.OutputPath, disk);
    return result;
}
