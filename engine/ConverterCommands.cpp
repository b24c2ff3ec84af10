// The converter's road: the window keeps the text (or the file) in its converter, so the command
// works on what it holds, with the converter's per-byte events.

#include <memory>

#include "engine/Checksum.h"
#include "engine/CommandRoads.h"
#include "engine/HexConverter.h"
#include "engine/LinePairs.h"
#include "engine/OutputNaming.h"
#include "engine/SafeSave.h"

namespace {
namespace convertercommands {

// The converter's events for the length of a command, given back afterwards. The request's
// progress handler takes the place of the converter's own; with a cancel flag, the flag is polled
// every 64 KiB of progress.
class TEventsScope {
public:
    // The converter's handlers are saved first. Members are built in declaration order, so FToText
    // and FToFile exist before the inner handlers read them. Each inner handler is the request's
    // OnProgress when there is one, else the converter's own. With a cancel flag the converter
    // gets this object's forwarding members; without one it gets the inner handlers and nothing
    // polls.
    TEventsScope(TtsHexquill& Converter, const TCommandProgress& Progress, const std::string& FileName)
        : FConverter(Converter), FToText(Converter.OnToTexProgress()), FToFile(Converter.OnToFileProgress()),
          FInnerToText(Progress.OnProgress ? Progress.OnProgress : FToText),
          FInnerToFile(Progress.OnProgress ? Progress.OnProgress : FToFile), FCancel(Progress.Cancel),
          FFileName(FileName)
    {
        if (FCancel) {
            Converter.SetOnToTexProgress(TOnProgress::Of<&TEventsScope::ToText>(this));
            Converter.SetOnToFileProgress(TOnProgress::Of<&TEventsScope::ToFile>(this));
        } else {
            Converter.SetOnToTexProgress(FInnerToText);
            Converter.SetOnToFileProgress(FInnerToFile);
        }
    }
    // Puts back the handlers found at construction. This also runs when a step of
    // ConvertWithConverter throws.
    ~TEventsScope()
    {
        FConverter.SetOnToTexProgress(FToText);
        FConverter.SetOnToFileProgress(FToFile);
    }
    // A copy would restore the handlers twice, and the installed handlers point at this object.
    TEventsScope(const TEventsScope&) = delete;
    TEventsScope& operator=(const TEventsScope&) = delete;

private:
    void ToText(int64_t Position, int64_t Max)
    {
        if (FInnerToText)
            FInnerToText(Position, Max);
        Poll(Position);
    }
    void ToFile(int64_t Position, int64_t Max)
    {
        if (FInnerToFile)
            FInnerToFile(Position, Max);
        Poll(Position);
    }
    // Polls only when Position is a multiple of 65536: 131072 checks the flag, 131073 does not.
    void Poll(int64_t Position)
    {
        if ((Position & 0xFFFF) == 0 && FCancel->load(std::memory_order_relaxed))
            RaiseCancelled(FFileName);
    }

    TtsHexquill& FConverter;
    TOnProgress FToText;
    TOnProgress FToFile;
    TOnProgress FInnerToText;
    TOnProgress FInnerToFile;
    const std::atomic<bool>* FCancel;
    std::string FFileName;
};

} // namespace convertercommands
} // namespace

using namespace convertercommands;

// The request, source and output are all checked before the converter's settings or events change.
TCommandResult ConvertWithConverter(const TConvertRequest& Request, const TCommandProgress& Progress,
                                    TtsHexquill& Converter)
{
    const std::string& source = Request.Source;
    CheckConvertRequest(Request);
    CheckSourceFile(source);
    // Checked here from the file's size, and again after loading from the header's Size.
    CheckSizeLimit(source, FileSizeOf(source), Request.MaxSize);
    TCommandResult result;
    result.OutputPath = ConvertOutputPath(Request);
    CheckTextNotSource(result.OutputPath, source);
    CheckOutputFree(result.OutputPath, Request.Overwrite, Request.Produced);
    PollCancel(Progress, source);

    TEventsScope events(Converter, Progress, source);
    Converter.SetLineLength(Request.LineLength);
    Converter.SetWriteHeader(Request.WriteHeader);
    if (Request.Description) {
        THexquillHeader h = Converter.Header();
        h.Description = *Request.Description;
        Converter.SetHeader(h);
        AddDescriptionWarning(result.Warnings, source, *Request.Description, Converter.Header().Description);
    }
    NamedStep(source, [&] {
        try {
            Converter.LoadFromFile(source, false);
        } catch (const EReadError& e) {
            if (e.Message() == SReadError && FileSizeOf(source) == 0)
                CheckRecordableSize(source, 0);
            throw;
        }
    });
    CheckSizeLimit(source, Converter.Header().Size, Request.MaxSize);
    if (Request.WriteHeader) {
        for (TCommandWarning& w : StoredNameWarnings(source))
            result.Warnings.push_back(std::move(w));
        // A description left from an earlier text the converter read is kept only as far as a
        // header can carry it.
        THexquillHeader h = Converter.Header();
        // Each '|', '>', control byte and DEL becomes '_': a|b followed by a newline turns into
        // a_b_.
        if (!DescriptionReadsBack(h.Description)) {
            for (char& c : h.Description)
                if (c == '|' || c == '>' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    c = '_';
            Converter.SetHeader(h);
        }
    } else {
        for (size_t i = 0; i < Converter.Lines().size(); ++i)
            CheckHeaderlessLine(source, Converter.Lines()[i], i == 0);
    }
    if (Request.Checksum) {
        THexquillHeader h = Converter.Header();
        // The checksum is put into the header before saving, so the saved text carries it. The
        // callback lets a cancel interrupt the computation.
        NamedStep(source, [&] { h.Crc32 = Crc32OfHexLines(Converter.Lines(), [&] { PollCancel(Progress, source); }); });
        Converter.SetHeader(h);
    }
    BeginWriting(Progress, source);
    NamedStep(source, result.OutputPath, [&] {
        SaveViaTempFile(
            result.OutputPath,
            [&](const std::string& Temp) {
                Converter.SaveToFile(Temp, true);
                // The cancel flag is checked once more after the whole temporary file is written.
                PollCancel(Progress, source);
                return true;
            },
            Request.Overwrite, Request.Sync);
    });
    if (Request.Produced)
        Request.Produced->Add(result.OutputPath);
    return result;
}
