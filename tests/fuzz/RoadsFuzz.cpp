// The same text through the one restore road from both its callers, the window's (with a
// converter hearing the progress) and the command line's, to an explicit output file so that a
// text without a header is read too: each gives what the reading model gives (the bytes, or the
// refusal and its line), and neither leaves anything behind when it refuses. Into a folder, both
// agree as well.
#include <cstdint>
#include <string>

#include "ModelCheck.h"
#include "ScratchFolder.h"

using namespace modelcheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-roads");
    const fs::path root = scratch.Root();
    const fs::path text = root / "in.txt", out = root / "out";
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    WriteFile(text, input);

    CheckBothCallers(ModelRead(input), text, out);

    const TOutcome streamed = Restore(false, text, out, true);
    const TOutcome converter = Restore(true, text, out, true);
    if (streamed.Refused != converter.Refused || streamed.Line != converter.Line ||
        streamed.Bytes != converter.Bytes || streamed.OutputName != converter.OutputName)
        Fail("the roads disagree restoring into a folder");
    return 0;
}
