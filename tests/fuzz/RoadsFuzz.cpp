// The outputs the one restore road plans for, on any text: a named file and standard output take
// one file, a folder and a check every file the text holds. The named file agrees with the reading
// model; standard output gives the named file's verdict and bytes, the check the folder's verdict
// (a text that names no usable file, which a folder cannot take, the named file's), and nothing is left
// behind when a restore refuses.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ModelCheck.h"
#include "ScratchFolder.h"

using namespace modelcheck;

namespace {

void Describe(const char* Road, const TOutcome& R)
{
    std::fprintf(stderr, "%s: %s (message %d) line %lld part %u, %zu bytes, %zu files, %zu repairs\n", Road,
                 R.Refused ? "refused" : "restored", R.Refused ? static_cast<int>(*R.Refused) : -1,
                 static_cast<long long>(R.Line), R.Part, R.Bytes.size(), R.Files, R.Repairs);
}

bool SameVerdict(const TOutcome& A, const TOutcome& B)
{
    return A.Refused == B.Refused && A.Line == B.Line && A.Part == B.Part && A.Files == B.Files &&
           A.Repairs == B.Repairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-roads");
    const fs::path root = scratch.Root();
    const fs::path text = root / "in.txt", out = root / "out";
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    WriteFile(text, input);

    const TModelResult model = ModelRead(input);
    const TOutcome named = Restore(TOutputKind::NamedFile, text, out);
    if (!Agree(model, named, true)) {
        Report("named output's", model, named);
        Fail("the reader and the model disagree");
    }
    const TOutcome sent = Restore(TOutputKind::StandardOutput, text, out);
    if (!SameVerdict(named, sent) || (!named.Refused && named.Bytes != sent.Bytes)) {
        Describe("named output", named);
        Describe("standard output", sent);
        Fail("standard output and a named output disagree");
    }

    const TOutcome folder = Restore(TOutputKind::Folder, text, out);
    const TOutcome checked = Restore(TOutputKind::CheckOnly, text, out);
    // A text without a header, or whose header records a name no file can have, names no file to
    // put in a folder; its check, which names no output, reads it as the named output does.
    const bool unnamed = folder.Refused == TMessageId::NoHeaderName || folder.Refused == TMessageId::UnusableName;
    const TOutcome& like = unnamed ? named : folder;
    if (!SameVerdict(like, checked)) {
        Describe("folder", folder);
        Describe("check", checked);
        Fail("a check and a restore into a folder disagree");
    }
    return 0;
}
