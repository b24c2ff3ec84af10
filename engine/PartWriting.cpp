// Writing a file's text in parts, each a text of its own.

#include "engine/PartWriting.h"

#include <algorithm>
#include <memory>

#include "engine/Checksum.h"
#include "engine/CommandSteps.h"
#include "engine/TextFormWriter.h"
#include "engine/TextParts.h"

namespace {
namespace partwriting {

// Every part is held open until the last is written: the process must be let hold them all. When
// it may not, the message gives the smallest part size that makes few enough parts.
void ReserveFilesFor(TDisk& Disk, const std::string& Source, uint32_t Count, const THexquillHeader& Whole, int32_t LineLength)
{
    constexpr uint64_t Spare = 64;
    const uint64_t need = uint64_t{Count} + Spare;
    const uint64_t may = Disk.FilesHeldOpen(need);
    if (may >= need)
        return;
    // Below Count, so it fits in 32 bits.
    const auto allowed = static_cast<uint32_t>(may > Spare ? std::min<uint64_t>(may - Spare, Count) : 0);
    RaiseCommandError(Source, TMessageId::TooManyParts,
                      {FormatByteCount(Count), FormatByteCount(allowed),
                       allowed > 0 ? FormatByteCount(SmallestPartSize(Whole, LineLength, allowed)) : std::string()});
}

} // namespace partwriting
} // namespace

using namespace partwriting;

TCommandResult ConvertInParts(const TConvertRequest& Request, const TCommandProgress& Progress, const TStreamProgress& Read,
                              TByteSource& In, THexquillHeader Whole, TCommandResult Result)
{
    const std::string& source = Request.Source;
    TDisk& disk = DiskOf(Request);
    const std::optional<TPartPlan> plan = PlanParts(Request.PartSize, Whole, Request.LineLength);
    if (!plan)
        RaiseCommandError(source, TMessageId::PartSizeTooSmall,
                          {FormatByteCount(Request.PartSize), FormatByteCount(SmallestPartSize(Whole, Request.LineLength))});
    const std::string text = ConvertOutputFor(Request);
    for (uint32_t k = 1; k <= plan->Count; ++k) {
        Result.OutputPaths.push_back(PartPathFor(text, k, plan->Count));
        CheckTextNotSource(Result.OutputPaths.back(), source, disk);
        CheckOutputFree(Result.OutputPaths.back(), Request.Overwrite, Request.Produced, disk);
    }
    Result.OutputPath = Result.OutputPaths.front();
    ReserveFilesFor(disk, source, plan->Count, Whole, Request.LineLength);
    BeginWriting(Progress, source);
    // Every part is written whole before any takes its name: a failure or a cancel leaves none.
    // Each records the whole file's checksum, known only once the last is read: their headers
    // are written again at the end, over lines of the same width. The parts follow each other in
    // the source: each is read from where the one before ended.
    std::vector<std::unique_ptr<TSavedFile>> parts;
    std::vector<THexquillHeader> headers;
    uint32_t wholeCrc = 0;
    for (uint32_t k = 1; k <= plan->Count; ++k) {
        const std::string& path = Result.OutputPaths[k - 1];
        const uint32_t offset = (k - 1) * plan->BytesEach;
        THexquillHeader header = Whole;
        header.Crc32 = 0;
        header.Part = THexquillHeader::TPart{k, plan->Count, offset, std::min(plan->BytesEach, Whole.Size - offset), 0};
        const uint32_t length = header.Part->Length;
        NamedStep(source, path, [&] {
            parts.push_back(disk.Save(path));
            TCrc32Sink crc;
            TOffsetProgress progress{&Read, offset, Whole.Size};
            const bool last = k == plan->Count;
            const uint64_t read = StreamTextForm(In, *parts.back(), HeaderLineOf(header), Request.LineLength, length, progress.Of(),
                                                 TOnBytes::Of<&TCrc32Sink::Add>(&crc), last);
            if (read != length)
                RaiseCommandError(source, TMessageId::SourceChanged,
                                  {FormatByteCount(Whole.Size),
                                   read > length ? std::string("more") : FormatByteCount(uint64_t{offset} + read)});
            header.Part->Crc32 = crc.Crc;
            wholeCrc = Crc32Combine(wholeCrc, crc.Crc, length);
        });
        headers.push_back(std::move(header));
    }
    for (uint32_t k = 0; k < plan->Count; ++k)
        NamedStep(source, Result.OutputPaths[k], [&] {
            headers[k].Crc32 = wholeCrc;
            const std::string line = HeaderLineOf(headers[k]);
            parts[k]->WriteAt(line.data(), line.size(), 0);
        });
    size_t placed = 0;
    // The parts take their names as one step: an interrupt is handled once all have them.
    const std::shared_ptr<void> held = disk.HoldInterrupts();
    try {
        for (; placed < parts.size(); ++placed)
            NamedStep(source, Result.OutputPaths[placed], [&] { parts[placed]->Place(Request.Overwrite, Request.Sync); });
    } catch (...) {
        // New files only: the ones placed are taken back (a replaced one is already gone).
        if (!Request.Overwrite)
            for (size_t i = 0; i < placed; ++i)
                parts[i]->Unplace();
        throw;
    }
    if (Request.Produced)
        for (const std::string& path : Result.OutputPaths)
            Request.Produced->Add(path, disk);
    return Result;
}

