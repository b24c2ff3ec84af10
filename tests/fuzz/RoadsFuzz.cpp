// The same text through both roads of the restore, the converter's (the window's) and the
// streamed one (the command line's): they write the same bytes, or both refuse it for the same
// reason, and neither leaves anything behind when it refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/Commands.h"
#include "engine/HexConverter.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

struct TOutcome {
    std::optional<TMessageId> Refused;
    int64_t LineNo = 0;
    std::string Bytes;
};

TOutcome RestoreBy(bool WithConverter, const fs::path& Text, const fs::path& Out, bool ToFolder)
{
    fs::remove_all(Out);
    fs::create_directory(Out);
    TRestoreRequest request;
    request.TextFile = Text.string();
    request.Output = ToFolder ? Out.string() : (Out / "named").string();
    TOutcome r;
    try {
        TtsHexquill converter;
        const TCommandResult result = WithConverter ? RestoreToFile(request, {}, &converter) : RestoreToFile(request);
        std::ifstream in(result.OutputPath, std::ios::binary);
        r.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const ECommandError& e) {
        r.Refused = e.Id();
        r.LineNo = e.LineNo();
        if (!fs::is_empty(Out)) {
            std::fprintf(stderr, "a refused restore left a file behind\n");
            std::abort();
        }
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-roads");
    const fs::path root = scratch.Root();
    const fs::path text = root / "in.txt", out = root / "out";
    std::ofstream(text, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data),
                                                                 static_cast<std::streamsize>(Size));
    for (bool toFolder : {true, false}) {
        const TOutcome streamed = RestoreBy(false, text, out, toFolder);
        const TOutcome converter = RestoreBy(true, text, out, toFolder);
        if (streamed.Refused != converter.Refused || streamed.LineNo != converter.LineNo ||
            streamed.Bytes != converter.Bytes) {
            std::fprintf(stderr, "the roads disagree: streamed %d line %lld (%zu bytes), converter %d line %lld (%zu bytes)\n",
                         streamed.Refused ? static_cast<int>(*streamed.Refused) : -1, static_cast<long long>(streamed.LineNo),
                         streamed.Bytes.size(), converter.Refused ? static_cast<int>(*converter.Refused) : -1,
                         static_cast<long long>(converter.LineNo), converter.Bytes.size());
            std::abort();
        }
    }
    return 0;
}
