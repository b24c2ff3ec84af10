// Joining the parts of files, as they come, into their files.

#include "engine/PartCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/Checksum.h"
#include "engine/CommandSteps.h"
#include "engine/HexStreaming.h"
#include "engine/OutputNaming.h"
#include "engine/SafeSave.h"
#include "engine/TextFormReader.h"
#include "engine/TextParts.h"
#include "rtl/FileIo.h"

namespace {
namespace partjoining {

// The parts of one file, as they come.
struct TPartSet {
    // What the first decoded copy of a part gave, against which any repeat of that part is
    // compared.
    struct TSeen {
        bool Seen = false;
        uint32_t Offset = 0;
        uint32_t Length = 0;
        uint32_t Crc = 0;
    };
    THexquillHeader Whole; // without its part
    THexquillHeader First; // the first part's header, which the others of the set match
    // How many parts the set has, with 1 for a whole text. Parts holds one slot per part.
    uint32_t Count = 1;
    std::string FirstText; // the text its first part came from: where it goes, whom messages name
    std::string OutputPath;
    std::unique_ptr<TPendingSave> Save;
    std::unique_ptr<TScratchFile> Scratch; // for standard output
    // The descriptor the parts are written to, from Save or Scratch. It stays -1 when only
    // checking or when the output could not be opened, and parts are then decoded without being
    // written.
    int Fd = -1;
    std::vector<TSeen> Parts;
    // The decoded bytes of each part's first copy only.
    uint64_t Bytes = 0;
    bool Checked = true; // every part so far had a checksum
    std::optional<ECommandError> Error;

    bool Holds(const THexquillHeader& H) const
    {
        return SamePartSet(H, First);
    }
    // Keeps the first error and drops any later ones.
    void Fail(ECommandError E)
    {
        if (!Error)
            Error = std::move(E);
    }
};

// A part's bytes to their place in the file; those past its length (a damaged part's) are only
// counted, never written over the next part's.
struct TPartSink {
    // -1 for a repeated part, which is decoded and checked but not written.
    int Fd;
    uint64_t At;
    uint64_t End;
    TCrc32Sink Crc;
    void Add(const uint8_t* Bytes, size_t Count)
    {
        Crc.Add(Bytes, Count);
        // Writes are clamped to the part's end. For offset 100, length 50 and 60 bytes decoded,
        // only 50 are written, while At still moves on by 60, so later writes are skipped.
        if (Fd >= 0 && At < End)
            FileIo::PWriteAllOrRaise(Fd, Bytes, static_cast<size_t>(std::min<uint64_t>(Count, End - At)), static_cast<off_t>(At));
        At += Count;
    }
};

// "2, 5-7" for the parts not seen.
std::string MissingList(const std::vector<TPartSet::TSeen>& Parts, size_t& Missing)
{
    std::string list;
    Missing = 0;
    for (size_t k = 0; k < Parts.size(); ++k) {
        if (Parts[k].Seen)
            continue;
        size_t end = k;
        while (end + 1 < Parts.size() && !Parts[end + 1].Seen)
            ++end;
        list += (list.empty() ? "" : ", ") + std::to_string(k + 1) + (end > k ? "-" + std::to_string(end + 1) : "");
        Missing += end - k + 1;
        // Jumps past the run, and the loop's increment moves to the next part.
        k = end;
    }
    return list;
}

// ReadText is called once for each text and Finish once at the end. Sets are kept in the order
// their first part arrived, with progress counted over all of them.
class TJoiner {
public:
    TJoiner(const TRestoreRequest& Request, const TCommandProgress& Progress)
        : R(Request), P(Progress), FRead{Progress.OnProgress, Progress.Cancel}
    {
    }

    // Every part Reader holds, from the one whose header it has just read.
    void ReadText(const std::string& Text, TTextFormReader& Reader, THexquillHeader Header)
    {
        for (;;) {
            ReadPart(Text, Reader, Header);
            try {
                // NextPart returns false when the text holds no further header.
                if (!Reader.NextPart(Header))
                    return;
            } catch (const EHeaderDamaged& e) {
                throw ECommandError(Text, TCommandMessage{TMessageId::DamagedHeader, {e.Detail}}, Reader.HeaderLineNo());
            }
        }
    }

    TCommandResult Finish()
    {
        TCommandResult result;
        std::unique_ptr<THeldSave> held;
        // A set's own error is not thrown here: it goes with that file, so the other files can
        // still be placed.
        for (const auto& set : FSets) {
            if (!set->Error)
                Verdict(*set);
            TJoinedFile file;
            file.TextFile = set->FirstText;
            file.Text.HeaderFound = true;
            file.Text.Header = set->Whole;
            file.Text.Bytes = set->Bytes;
            file.Parts = set->Count;
            file.Checksummed = set->Whole.Crc32 || set->Checked;
            if (!set->Error) {
                try {
                    // Only one file can be held. Once a held save exists, later sets are given no
                    // slot in which to hold.
                    Place(*set, held ? nullptr : &held);
                    file.OutputPath = set->OutputPath;
                } catch (const ECommandError& e) {
                    set->Fail(e);
                }
            }
            file.Error = set->Error;
            result.Joined.push_back(std::move(file));
        }
        // There is at least one set, since the first ReadPart of the first text creates one.
        const TJoinedFile& first = result.Joined.front();
        // With a single file, its error is thrown. With several, each error stays on its own file
        // in Joined.
        if (result.Joined.size() == 1 && first.Error)
            throw *first.Error;
        // A held file is the one the caller asks about: its path goes with it.
        result.OutputPath = held ? held->FileName() : first.OutputPath;
        result.Text = first.Text;
        result.Held = std::move(held);
        return result;
    }

private:
    void ReadPart(const std::string& Text, TTextFormReader& Reader, const THexquillHeader& Header)
    {
        // A whole text among parts is a file in one part.
        const THexquillHeader::TPart part =
            Header.Part.value_or(THexquillHeader::TPart{1, 1, 0, Header.Size, Header.Crc32.value_or(0)});
        // A part header always carries a CRC. A whole text is checked only when its header has
        // one.
        const bool checked = Header.Part || Header.Crc32;
        TPartSet& set = SetFor(Header, Text);
        TPartSet::TSeen& seen = set.Parts[part.Index - 1];
        const bool again = seen.Seen;
        const int64_t line = Reader.HeaderLineNo();
        // What is wrong goes along as English and as the message it is, for a caller that words
        // it in another language.
        const auto damaged = [&](int64_t Line, const TCommandMessage& What) {
            std::vector<std::string> args{std::to_string(part.Index), std::to_string(part.Count), std::to_string(Line),
                                          EnglishText(What), std::to_string(static_cast<int>(What.Id))};
            args.insert(args.end(), What.Args.begin(), What.Args.end());
            set.Fail(ECommandError(Text, TCommandMessage{TMessageId::PartDamaged, std::move(args)}));
        };
        // A repeated part gets no descriptor, so it never writes over the first copy.
        TPartSink sink{again ? -1 : set.Fd, part.Offset, uint64_t{part.Offset} + part.Length, {}};
        TOffsetProgress progress{&FRead, FDone, FTotal};
        uint64_t count = 0;
        try {
            // Decoding is limited to part.Length bytes. A bad pair marks the set as failed but
            // still lets the other texts be read.
            count = Reader.DecodeTo(TOnBytes::Of<&TPartSink::Add>(&sink), progress.Of(), part.Length, true);
        } catch (const EHexPairError& e) {
            damaged(e.LineNo, TCommandMessage{TMessageId::BadPair, {e.Pair}});
            return;
        }
        FDone += static_cast<int64_t>(count);
        try {
            // The size is checked before the CRC, and either failure is reported against the
            // part's header line.
            CheckDecodedSize(Text, count, part.Length);
            if (checked)
                CheckChecksum(Text, sink.Crc.Crc, part.Crc32);
        } catch (const ECommandError& e) {
            damaged(line, e.Content());
            return;
        }
        if (!again) {
            set.Checked = set.Checked && checked;
            seen = {true, part.Offset, part.Length, sink.Crc.Crc};
            set.Bytes += count;
        } else if (seen.Offset != part.Offset || seen.Length != part.Length || seen.Crc != sink.Crc.Crc) {
            set.Fail(ECommandError(Text, TCommandMessage{TMessageId::PartsDiffer, {std::to_string(part.Index),
                                                                                  std::to_string(part.Count),
                                                                                  std::to_string(line)}}));
        }
    }

    // Finds the set that the header belongs to by a linear search, or starts a new one from this
    // header.
    TPartSet& SetFor(const THexquillHeader& Header, const std::string& Text)
    {
        for (const auto& set : FSets)
            if (set->Holds(Header))
                return *set;
        auto set = std::make_unique<TPartSet>();
        set->First = Header;
        set->Whole = Header;
        set->Whole.Part.reset();
        set->Count = Header.Part ? Header.Part->Count : 1;
        set->FirstText = Text;
        set->Parts.resize(set->Count);
        // The progress total grows by each file's whole size as its first part arrives.
        FTotal += Header.Size;
        if (!R.CheckOnly) {
            // BeginWriting runs only once, at the first set that will be written.
            if (!FWriting) {
                BeginWriting(P, R.TextFile);
                FWriting = true;
            }
            try {
                OpenOutput(*set);
            } catch (const ECommandError& e) {
                set->Fail(e);
            }
        }
        FSets.push_back(std::move(set));
        return *FSets.back();
    }

    void OpenOutput(TPartSet& Set)
    {
        if (R.ToStandardOutput) {
            // The parts come in any order; standard output takes the bytes in theirs at the end.
            Set.Scratch = std::make_unique<TScratchFile>(TemporaryFolder(), ".hexquill-join");
            if (Set.Scratch->Fd() < 0)
                RaiseCommandError(Set.FirstText, TMessageId::WriteFailed, {std::strerror(Set.Scratch->Errno())});
            Set.Fd = Set.Scratch->Fd();
            return;
        }
        // Each set has its own request, so its path is derived from its own first text. Only the
        // request's own text passes its descriptor on.
        TRestoreRequest request;
        request.TextFile = Set.FirstText;
        request.TextFd = Set.FirstText == R.TextFile ? R.TextFd : -1;
        request.Output = R.Output;
        request.Overwrite = R.Overwrite;
        request.Produced = R.Produced;
        request.HoldOverExisting = R.HoldOverExisting;
        Set.OutputPath = RestorePathFor(request, &Set.Whole);
        // Two files for one output (a file named for all): the first takes it.
        for (const auto& other : FSets)
            if (SameFile(other->OutputPath, Set.OutputPath))
                RaiseCommandError(Set.OutputPath, TMessageId::ProducedEarlier);
        CheckRestoreOutput(request, Set.OutputPath);
        // The pending save is created before any part is decoded, so parts are written straight to
        // their offsets.
        NamedStep(Set.FirstText, Set.OutputPath, [&] { Set.Save = std::make_unique<TPendingSave>(Set.OutputPath); });
        Set.Fd = Set.Save->Fd();
    }

    // Every part there, in its place, and the whole file's checksum matched.
    void Verdict(TPartSet& Set)
    {
        size_t missing = 0;
        const std::string list = MissingList(Set.Parts, missing);
        // A missing part makes every further check meaningless, so the verdict stops at the first
        // failure.
        if (missing) {
            Set.Fail(ECommandError(Set.FirstText, TCommandMessage{TMessageId::PartsMissing,
                                                                  {Set.Whole.FileName, std::to_string(missing),
                                                                   std::to_string(Set.Count), list}}));
            return;
        }
        uint64_t at = 0;
        uint32_t crc = 0;
        // The parts must follow one another without gaps and cover the whole size: lengths 100,
        // 100 and 50 need offsets 0, 100 and 200 and a size of 250. Their CRCs combine in that
        // order into the file's CRC.
        for (const TPartSet::TSeen& part : Set.Parts) {
            if (part.Offset != at) {
                Set.Fail(ECommandError(Set.FirstText, TCommandMessage{TMessageId::PartsDoNotFit, {Set.Whole.FileName}}));
                return;
            }
            at += part.Length;
            crc = Crc32Combine(crc, part.Crc, part.Length);
        }
        if (at != Set.Whole.Size) {
            Set.Fail(ECommandError(Set.FirstText, TCommandMessage{TMessageId::PartsDoNotFit, {Set.Whole.FileName}}));
            return;
        }
        if (Set.Whole.Crc32) {
            try {
                CheckChecksum(Set.FirstText, crc, *Set.Whole.Crc32);
            } catch (const ECommandError& e) {
                Set.Fail(e);
            }
        }
    }

    void Place(TPartSet& Set, std::unique_ptr<THeldSave>* Hold)
    {
        if (R.CheckOnly)
            return;
        // Copies the scratch bytes to descriptor 1 in blocks of at most StreamBlockBytes, reading
        // by offset from 0 up to the whole size.
        if (Set.Scratch) {
            NamedStep(Set.FirstText, "standard output", [&] {
                auto buffer = std::make_unique_for_overwrite<char[]>(StreamBlockBytes);
                for (uint64_t at = 0; at < Set.Whole.Size;) {
                    const size_t n = FileIo::PReadFullOrRaise(
                        Set.Fd, buffer.get(), static_cast<size_t>(std::min<uint64_t>(StreamBlockBytes, Set.Whole.Size - at)),
                        static_cast<off_t>(at));
                    // A scratch file that ends before the whole size raises a read error instead
                    // of looping forever.
                    if (n == 0)
                        throw EReadError(SReadError);
                    FileIo::WriteAllOrRaise(STDOUT_FILENO, buffer.get(), n);
                    at += n;
                }
            });
            return;
        }
        std::unique_ptr<THeldSave> held;
        NamedStep(Set.FirstText, Set.OutputPath, [&] {
            // A held save is asked for only when the request allows holding and this call has a
            // slot for it.
            Set.Save->Finish({R.Overwrite, R.Sync, R.HoldOverExisting && Hold ? &held : nullptr});
        });
        // A held file goes to the caller. Only a file actually placed is recorded as produced.
        if (held)
            *Hold = std::move(held);
        else if (R.Produced)
            R.Produced->Add(Set.OutputPath);
    }

    const TRestoreRequest& R;
    const TCommandProgress& P;
    // The reading progress shared by every part, which advances through an offset progress built
    // for each part from FDone and FTotal.
    const TStreamProgress FRead;
    std::vector<std::unique_ptr<TPartSet>> FSets;
    int64_t FDone = 0;
    int64_t FTotal = 0;
    bool FWriting = false;
};

} // namespace partjoining
} // namespace

using namespace partjoining;

// Reads the first text from its first header on, then each further text that starts with a part
// header, and then the first part's siblings. All of it goes into one joiner, which decides and
// places every file together at the end.
TCommandResult JoinParts(const TRestoreRequest& Request, const TCommandProgress& Progress, TTextFormReader& Reader,
                         const THexquillHeader& First)
{
    TJoiner joiner(Request, Progress);
    NamedStep(Request.TextFile, [&] { joiner.ReadText(Request.TextFile, Reader, First); });
    // A text that cannot be opened or read, or whose first header is not a part, is skipped here
    // without an error and left to the caller.
    const auto readMore = [&](const std::string& more) {
        TFileDescriptor in;
        THexquillHeader header;
        std::unique_ptr<TTextFormReader> reader;
        try {
            const int64_t size = OpenSource(more, in);
            reader = std::make_unique<TTextFormReader>(in.Get(), size);
            reader->ReadStart(header);
        } catch (const Exception&) {
            return; // not a text of parts: the caller's to read on its own
        }
        if (!reader->HeaderFound() || !header.Part)
            return;
        if (Request.TextsRead)
            Request.TextsRead->push_back(more);
        NamedStep(more, [&] { joiner.ReadText(more, *reader, header); });
    };
    // Texts named in MoreTexts are read first. Siblings already among them are not read a second
    // time, and siblings are searched only when the text was opened by name, not from a
    // descriptor.
    for (const std::string& more : Request.MoreTexts)
        readMore(more);
    // Found here, with the text's first header in hand: the text is opened once.
    if (Request.PartsBeside && Request.TextFd < 0)
        for (const std::string& sibling : SiblingPartPaths(Request.TextFile, First))
            if (std::find(Request.MoreTexts.begin(), Request.MoreTexts.end(), sibling) == Request.MoreTexts.end())
                readMore(sibling);
    return joiner.Finish();
}
