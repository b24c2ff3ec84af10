#pragma once
// The restore of a text on either road, and its outcome held against the reading model's: the
// same verdict, the same bytes, and for a bad pair the same line.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "engine/Commands.h"
#include "ReadingModel.h"

namespace modelcheck {

namespace fs = std::filesystem;

struct TOutcome {
    std::optional<TMessageId> Refused;
    int64_t Line = 0;
    std::string Bytes;
    std::string OutputName; // the restored file's name
    uint32_t Part = 0;      // a damaged or doubled part's number
    size_t Files = 1;       // files found: more than one when the texts hold parts of several
    size_t Repairs = 0;     // headers read through a mend of their check (warnings)
};

inline std::string ReadAll(const fs::path& P)
{
    std::ifstream in(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A part's number, and the line a part's damage is at, from the error's arguments.
inline void TakePartArgs(const ECommandError& E, TOutcome& R)
{
    const TCommandMessage& m = E.Content();
    if (m.Id == TMessageId::PartDamaged || m.Id == TMessageId::PartsDiffer) {
        R.Part = static_cast<uint32_t>(std::stoul(m.Arg(0)));
        R.Line = std::stoll(m.Arg(2));
    }
}

// What a restore of Texts gave: the first file's bytes and name, or its refusal.
inline TOutcome OutcomeOf(const TCommandResult& Result)
{
    TOutcome r;
    r.Files = std::max<size_t>(1, Result.Joined.size());
    r.Repairs = static_cast<size_t>(std::count_if(Result.Warnings.begin(), Result.Warnings.end(), [](const TCommandWarning& W) {
        return W.Message.Id == TMessageId::HeaderRepaired;
    }));
    if (!Result.Joined.empty() && Result.Joined.front().Error) {
        const ECommandError& e = *Result.Joined.front().Error;
        r.Refused = e.Id();
        r.Line = e.LineNo();
        TakePartArgs(e, r);
        return r;
    }
    r.Bytes = ReadAll(Result.OutputPath);
    r.OutputName = fs::path(Result.OutputPath).filename().string();
    return r;
}

inline void Fail(const char* What)
{
    std::fprintf(stderr, "check failed: %s\n", What);
    std::abort();
}

// Where a restore puts the bytes: the outputs the one road plans for.
enum class TOutputKind { Folder, NamedFile, StandardOutput, CheckOnly };

// Restores Text into the emptied folder OutDir, to the file OutDir/named, to standard output (sent
// to OutDir/stdout for the call) or only checks it. Nothing may be left in OutDir when the restore
// is refused (standard output aside, which streams).
inline TOutcome Restore(TOutputKind Kind, const fs::path& Text, const fs::path& OutDir)
{
    fs::remove_all(OutDir);
    fs::create_directory(OutDir);
    TRestoreRequest request;
    request.TextFile = Text.string();
    request.Output = Kind == TOutputKind::NamedFile ? (OutDir / "named").string() : OutDir.string();
    request.ToStandardOutput = Kind == TOutputKind::StandardOutput;
    request.CheckOnly = Kind == TOutputKind::CheckOnly;
    const fs::path sent = OutDir / "stdout";
    int savedOut = -1;
    if (request.ToStandardOutput) {
        std::fflush(stdout);
        savedOut = dup(STDOUT_FILENO);
        const int fd = open(sent.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    TOutcome r;
    try {
        r = OutcomeOf(RestoreToFile(request));
    } catch (const ECommandError& e) {
        r.Refused = e.Id();
        r.Line = e.LineNo();
        TakePartArgs(e, r);
    }
    if (savedOut >= 0) {
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
        if (!r.Refused)
            r.Bytes = ReadAll(sent);
        fs::remove(sent);
    }
    // The other files of a call may be written when the first is refused.
    if (r.Refused && r.Files == 1 && !fs::is_empty(OutDir))
        Fail("a refused restore left a file behind");
    return r;
}

// The model's verdict for a refusal of the reader; nullopt for one the model does not know.
inline std::optional<TModelVerdict> VerdictOf(TMessageId Id)
{
    switch (Id) {
    case TMessageId::EmptyText: return TModelVerdict::Empty;
    case TMessageId::DamagedHeader: return TModelVerdict::DamagedHeader;
    case TMessageId::BadPair: return TModelVerdict::BadPair;
    case TMessageId::HeaderAmongPairs: return TModelVerdict::HeaderAmongPairs;
    case TMessageId::LoneDigit: return TModelVerdict::BadPair; // a digit left over at the end
    case TMessageId::FewerBytes: return TModelVerdict::FewerBytes;
    case TMessageId::MoreBytes: return TModelVerdict::MoreBytes;
    case TMessageId::ChecksumMismatch: return TModelVerdict::ChecksumMismatch;
    case TMessageId::PartsMissing: return TModelVerdict::PartsMissing;
    case TMessageId::PartDamaged: return TModelVerdict::PartDamaged;
    case TMessageId::PartsDiffer: return TModelVerdict::PartsDiffer;
    case TMessageId::PartsDoNotFit: return TModelVerdict::PartsDoNotFit;
    default: return std::nullopt;
    }
}

// Agreement on a restore into a folder, or into one named output (OneOutput), which takes the
// bytes of one file only: a text of several is refused from the second on.
inline bool Agree(const TModelResult& M, const TOutcome& R, bool OneOutput)
{
    if (OneOutput && M.Files > 1)
        return R.Refused == TMessageId::SeveralFilesOneOutput;
    if (!R.Refused)
        return M.Verdict == TModelVerdict::Restored && M.Bytes == R.Bytes && M.Repaired.size() == R.Repairs &&
               std::max<size_t>(1, M.Files) == R.Files;
    // A mail message whose text is base64 is named for what it is where the model, which does not
    // tell mail apart, refuses its first line of prose as a bad pair.
    if (*R.Refused == TMessageId::MailBase64)
        return M.Verdict == TModelVerdict::BadPair;
    const auto v = VerdictOf(*R.Refused);
    if (!v || *v != M.Verdict)
        return false;
    if (M.Verdict == TModelVerdict::BadPair || M.Verdict == TModelVerdict::HeaderAmongPairs)
        return M.Line == R.Line;
    if (M.Verdict == TModelVerdict::PartDamaged || M.Verdict == TModelVerdict::PartsDiffer)
        return M.Line == R.Line && M.Part == R.Part;
    return true;
}

inline void Report(const char* Road, const TModelResult& M, const TOutcome& R)
{
    std::fprintf(stderr,
                 "%s road: reader %s (message %d) line %lld, %zu bytes, %zu files, %zu repairs; model %s line %lld, "
                 "%zu bytes, %zu files, %zu repairs",
                 Road, R.Refused ? "refused" : "restored", R.Refused ? static_cast<int>(*R.Refused) : -1,
                 static_cast<long long>(R.Line), R.Bytes.size(), R.Files, R.Repairs, ModelVerdictName(M.Verdict),
                 static_cast<long long>(M.Line), M.Bytes.size(), M.Files, M.Repaired.size());
    if (M.Verdict == TModelVerdict::BadPair)
        std::fprintf(stderr, " (pair '%s')", M.Pair.c_str());
    std::fprintf(stderr, "\n");
}

// Restores Text to an explicit output file, as the command line's -o and the window's save dialog
// do; it must agree with the model.
inline void CheckAgainstModel(const TModelResult& M, const fs::path& Text, const fs::path& OutDir)
{
    const TOutcome named = Restore(TOutputKind::NamedFile, Text, OutDir);
    if (Agree(M, named, true))
        return;
    Report("named output's", M, named);
    Fail("the reader and the model disagree");
}

inline void WriteFile(const fs::path& P, const std::string& Bytes)
{
    std::ofstream(P, std::ios::binary | std::ios::trunc).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

} // namespace modelcheck
