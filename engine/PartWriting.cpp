// Writing a file's text in parts, each a text of its own.

#include "engine/PartCommands.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine/Checksum.h"
#include "engine/CommandSteps.h"
#include "engine/HexStreaming.h"
#include "engine/SafeSave.h"
#include "engine/TextParts.h"
#include "rtl/FileIo.h"

namespace {
namespace partwriting {

// Every part is held open until the last is written: the process must be let hold them all. When
// it may not, the message gives the smallest part size that makes few enough parts.
void ReserveFilesFor(const std::string& Source, uint32_t Count, const THexquillHeader& Whole, int32_t LineLength)
{
    constexpr rlim_t Spare = 64;
    const rlim_t need = rlim_t{Count} + Spare;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= need)
        return;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= need) {
        limit.rlim_cur = need;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
            return;
    }
    // Below Count, so it fits in 32 bits.
    const auto allowed = static_cast<uint32_t>(limit.rlim_max > Spare ? std::min<rlim_t>(limit.rlim_max - Spare, Count) : 0);
    RaiseCommandError(Source, TMessageId::TooManyParts,
                      {FormatByteCount(Count), FormatByteCount(allowed),
                       allowed > 0 ? FormatByteCount(SmallestPartSize(Whole, LineLength, allowed)) : std::string()});
}

// Holds off the signals that end a program (Ctrl-C, SIGTERM, SIGHUP) while it lives: the parts
// take their names as one step, and an interrupt is handled once all have them.
class TInterruptsHeld {
public:
    TInterruptsHeld()
    {
        sigset_t stop;
        sigemptyset(&stop);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stop, s);
        ::pthread_sigmask(SIG_BLOCK, &stop, &FBefore);
    }
    ~TInterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &FBefore, nullptr); }
    TInterruptsHeld(const TInterruptsHeld&) = delete;
    TInterruptsHeld& operator=(const TInterruptsHeld&) = delete;

private:
    sigset_t FBefore;
};

} // namespace partwriting
} // namespace

using namespace partwriting;

TCommandResult ConvertInParts(const TConvertRequest& Request, const TCommandProgress& Progress, const TStreamProgress& Read,
                              int In, THexquillHeader Whole, TCommandResult Result)
{
    const std::string& source = Request.Source;
    const std::optional<TPartPlan> plan = PlanParts(Request.PartSize, Whole, Request.LineLength);
    if (!plan)
        RaiseCommandError(source, TMessageId::PartSizeTooSmall,
                          {FormatByteCount(Request.PartSize), FormatByteCount(SmallestPartSize(Whole, Request.LineLength))});
    const std::string text = ConvertOutputFor(Request);
    for (uint32_t k = 1; k <= plan->Count; ++k) {
        Result.OutputPaths.push_back(PartPathFor(text, k, plan->Count));
        CheckTextNotSource(Result.OutputPaths.back(), source);
        CheckOutputFree(Result.OutputPaths.back(), Request.Overwrite, Request.Produced);
    }
    Result.OutputPath = Result.OutputPaths.front();
    ReserveFilesFor(source, plan->Count, Whole, Request.LineLength);
    BeginWriting(Progress, source);
    // Every part is written whole before any takes its name: a failure or a cancel leaves none.
    // Each records the whole file's checksum, known only once the last is read: their headers
    // are written again at the end, over lines of the same width.
    std::vector<std::unique_ptr<TPendingSave>> parts;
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
            parts.push_back(std::make_unique<TPendingSave>(path));
            const int out = parts.back()->Fd();
            FileIo::SeekOrRaise(In, offset);
            TCrc32Sink crc;
            TOffsetProgress progress{&Read, offset, Whole.Size};
            const bool last = k == plan->Count;
            const uint64_t read = StreamTextForm(In, out, HeaderLineOf(header), Request.LineLength, length, progress.Of(),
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
            FileIo::PWriteAllOrRaise(parts[k]->Fd(), line.data(), line.size(), 0);
        });
    size_t placed = 0;
    const TInterruptsHeld held;
    try {
        for (; placed < parts.size(); ++placed)
            NamedStep(source, Result.OutputPaths[placed], [&] { parts[placed]->Finish({Request.Overwrite, Request.Sync}); });
    } catch (...) {
        // New files only: the ones placed are taken back (a replaced one is already gone).
        if (!Request.Overwrite)
            for (size_t i = 0; i < placed; ++i)
                ::unlink(Result.OutputPaths[i].c_str());
        throw;
    }
    if (Request.Produced)
        for (const std::string& path : Result.OutputPaths)
            Request.Produced->Add(path);
    return Result;
}

