// The restore command on any text: to an explicit output file it gives what the reading model
// gives (the bytes, or the refusal and its line) and leaves nothing behind when it refuses.
// Into a folder, under the header's name, nothing is written outside the folder, and what is
// written is the model's bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "ModelCheck.h"
#include "ScratchFolder.h"

using namespace modelcheck;

namespace {

std::vector<fs::path> Entries(const fs::path& Dir)
{
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(Dir))
        v.push_back(e.path());
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-restore");
    const fs::path root = scratch.Root();
    const fs::path text = root / "in.txt", out = root / "out";
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    WriteFile(text, input);

    const TModelResult model = ModelRead(input);
    CheckAgainstModel(model, text, out);

    const TOutcome named = Restore(TOutputKind::Folder, text, out);
    if (Entries(root).size() != 2)
        Fail("a file was written beside the output folder");
    const std::vector<fs::path> written = Entries(out);
    if (named.Refused)
        return 0;
    // A text may hold the parts of several files, each written under its own name.
    if (written.size() != 1 && named.Files == 1)
        Fail("the output folder holds more than the restored file");
    for (const fs::path& w : written)
        if (!fs::is_regular_file(fs::symlink_status(w)))
            Fail("the output is no plain file");
    if (!fs::exists(out / named.OutputName))
        Fail("the result names another file");
    if (model.Verdict != TModelVerdict::Restored || named.Bytes != model.Bytes)
        Fail("the bytes restored into a folder are not the model's");
    return 0;
}
