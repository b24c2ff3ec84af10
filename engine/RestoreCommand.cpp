// The restore: texts read as they come, their parts joined into their files; a whole text is a
// file in one part, and a text without a header takes a small road of its own.

#include "engine/RestoreCommand.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/Checksum.h"
#include "engine/CommandSteps.h"
#include "engine/TextFormReader.h"
#include "engine/TextFormWriter.h"
#include "engine/TextParts.h"

namespace {
namespace restorecommand {

// The parts of one file, as they come. A whole text is a file in one part.
struct TPartSet {
    struct TSeen {
        uint32_t Offset = 0;
        uint32_t Length = 0;
        uint32_t Crc = 0;
    };
    THexquillHeader Whole; // without its part
    THexquillHeader First; // the first part's header, which the others of the set match
    uint32_t Count = 1;
    bool InParts = false;  // its texts are parts (a whole text is not)
    std::string FirstText; // the text its first part came from: where it goes, whom messages name
    std::string OutputPath;
    std::unique_ptr<TSavedFile> Save;     // kept once placed new, to be taken back
    std::unique_ptr<TByteSink> Scratch;   // for standard output
    TByteSink* Out = nullptr;             // where its bytes go while it is open
    bool Streamed = false; // its bytes go to standard output as they come
    bool Concluded = false; // judged, and placed when good: its output is closed
    bool PlacedNew = false; // placed where no file was
    // Only the parts seen: a count in a header costs nothing until its parts come.
    std::map<uint32_t, TSeen> Parts;
    uint64_t Bytes = 0;
    bool Checked = true; // every part so far had a checksum
    std::optional<ECommandError> Error;

    void Fail(ECommandError E)
    {
        if (!Error)
            Error = std::move(E);
    }
};


// A part's bytes to their place in the file (or, streamed, to standard output in order); those
// past its length (a damaged part's) are only counted, never written over the next part's.
struct TPartSink {
    TByteSink* Out;
    bool Sequential;
    uint64_t At;
    uint64_t End;
    TCrc32Sink Crc;
    void Add(const uint8_t* Bytes, size_t Count)
    {
        Crc.Add(Bytes, Count);
        if (Out && At < End) {
            const auto n = static_cast<size_t>(std::min<uint64_t>(Count, End - At));
            if (Sequential)
                Out->Write(Bytes, n);
            else
                Out->WriteAt(Bytes, n, At);
        }
        At += Count;
    }
};

// How many complete files may wait for the end of the input, each holding its output open.
size_t WaitingFiles(TDisk& Disk)
{
    return static_cast<size_t>(std::clamp<uint64_t>(Disk.FilesHeldOpen(0) / 4, 1, 256));
}

// "2, 5-7" for the parts of Count not among Seen.
std::string MissingList(const std::map<uint32_t, TPartSet::TSeen>& Seen, uint32_t Count)
{
    std::string list;
    const auto add = [&list](uint64_t From, uint64_t To) {
        list += (list.empty() ? "" : ", ") + std::to_string(From) + (To > From ? "-" + std::to_string(To) : "");
    };
    uint64_t next = 1;
    for (const auto& [index, part] : Seen) {
        if (index > next)
            add(next, index - 1);
        next = uint64_t{index} + 1;
    }
    if (next <= Count)
        add(next, Count);
    return list;
}

// The one restore: the request's text and the others it names read in turn, each file they hold
// (or the one file of a text without a header) planned, written and placed or refused here.
class TRestore {
public:
    TRestore(const TRestoreRequest& Request, const TCommandProgress& Progress)
        : R(Request), P(Progress), FDisk(DiskOf(Request)), FRead{Progress.OnProgress, Progress.Cancel},
          FOneOutput(OneOutputNamed(Request)), FMaxWaiting(WaitingFiles(FDisk))
    {
    }

    TCommandResult Run()
    {
        const std::string& text = R.TextFile;
        std::unique_ptr<TByteSource> opened;
        if (!R.TextSource)
            opened = OpenSource(text, FDisk);
        TByteSource& source = R.TextSource ? *R.TextSource : *opened;
        TTextFormReader reader(source, std::max<int64_t>(0, source.Size()));
        THexquillHeader header;
        NamedStep(text, [&] { reader.ReadStart(header); });
        if (reader.Empty())
            RaiseCommandError(text, TMessageId::EmptyText);
        // A mail message as sent, its text in base64: read on, it would only be refused for the
        // first pair of its first line, which says nothing of what to do.
        if (!reader.HeaderFound() && reader.SaysBase64())
            RaiseCommandError(text, TMessageId::MailBase64);
        if (!reader.HeaderFound())
            return PlainHex(reader);
        // A text with a header is a file in one part, or a part, or several of them one after
        // another.
        NamedStep(text, [&] { ReadText(text, reader, header); });
        for (const std::string& more : R.MoreTexts)
            ReadMore(more);
        // Found here, with the text's first header in hand: the text is opened once.
        if (R.PartsBeside && !R.TextSource)
            for (const std::string& sibling : SiblingPartPaths(text, header, FDisk))
                if (std::find(R.MoreTexts.begin(), R.MoreTexts.end(), sibling) == R.MoreTexts.end())
                    ReadMore(sibling);
        return Finish();
    }

private:
    // Another text, read when its first header is a part (or any header, with one output named).
    void ReadMore(const std::string& More)
    {
        std::unique_ptr<TByteSource> in;
        THexquillHeader first;
        std::unique_ptr<TTextFormReader> reader;
        try {
            in = OpenSource(More, FDisk);
            reader = std::make_unique<TTextFormReader>(*in, in->Size());
            reader->ReadStart(first);
        } catch (const Exception&) {
            return; // not a text of parts: the caller's to read on its own
        }
        // With one output named, a whole text is read too: a second file there refuses them all.
        if (!reader->HeaderFound() || (!first.Part && !FOneOutput))
            return;
        if (R.TextsRead)
            R.TextsRead->push_back(More);
        NamedStep(More, [&] { ReadText(More, *reader, first); });
    }

    // Places Save at its name. Over a file there without Overwrite: held for the caller to ask about
    // (true) when the request and the caller let it, else refused.
    bool PlaceOrHold(TSavedFile& Save, bool MayHold)
    {
        try {
            Save.Place(R.Overwrite, R.Sync);
            return false;
        } catch (const ENameTakenError&) {
            if (!R.HoldOverExisting || !MayHold)
                throw;
            return true;
        }
    }

    // A text without a header, streamed as it is decoded: no parts, no checks but the pairs'.
    TCommandResult PlainHex(TTextFormReader& Reader)
    {
        const std::string& text = R.TextFile;
        TCommandResult result;
        if (!R.ToStandardOutput && !R.CheckOnly)
            result.OutputPath = PlanRestoreOutput(R, text, nullptr);
        if (!R.CheckOnly)
            BeginWriting(P, text);
        const auto decode = [&](TByteSink* Out) {
            TPartSink sink{Out, true, 0, UINT64_MAX, {}};
            result.Text.Bytes = Reader.DecodeTo(TOnBytes::Of<&TPartSink::Add>(&sink), FRead);
        };
        if (R.CheckOnly) {
            NamedStep(text, [&] { decode(nullptr); });
            return result;
        }
        if (R.ToStandardOutput) {
            NamedStep(text, "standard output", [&] { decode(&FDisk.StandardOutput()); });
            return result;
        }
        std::unique_ptr<TSavedFile> save;
        bool held = false;
        NamedStep(text, result.OutputPath, [&] {
            save = FDisk.Save(result.OutputPath);
            decode(save.get());
            held = PlaceOrHold(*save, true);
        });
        if (held)
            result.Held = std::move(save);
        else if (R.Produced)
            R.Produced->Add(result.OutputPath, FDisk);
        return result;
    }

    // Every text Reader holds, from the one whose header it has just read.
    void ReadText(const std::string& Text, TTextFormReader& Reader, THexquillHeader Header)
    {
        for (;;) {
            if (Reader.HeaderRepaired())
                FWarnings.push_back({Text, TCommandMessage{TMessageId::HeaderRepaired, {std::to_string(Reader.HeaderLineNo())}}});
            if (!ReadPart(Text, Reader, Header))
                return;
            try {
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
        for (const auto& set : FSets) {
            if (!set->Concluded)
                Conclude(*set, FHeld ? nullptr : &FHeld);
            TJoinedFile file;
            file.TextFile = set->FirstText;
            file.OutputPath = set->Error ? std::string() : set->OutputPath;
            file.Text.HeaderFound = true;
            file.Text.Header = set->Whole;
            file.Text.Bytes = set->Bytes;
            file.Parts = set->InParts ? set->Count : 0;
            file.Checksummed = set->Whole.Crc32 || (set->InParts && set->Checked);
            file.Error = set->Error;
            result.Joined.push_back(std::move(file));
        }
        result.Warnings = std::move(FWarnings);
        const TJoinedFile& first = result.Joined.front();
        if (result.Joined.size() == 1 && first.Error)
            throw *first.Error;
        // A held file is the one the caller asks about: its path goes with it.
        result.OutputPath = FHeld ? FHeld->FileName() : first.OutputPath;
        result.Text = first.Text;
        result.Held = std::move(FHeld);
        // One whole text answers as a text, not as a join.
        if (result.Joined.size() == 1 && !FSets.front()->InParts)
            result.Joined.clear();
        return result;
    }

private:
    // False when the rest of the text is not read: a whole text with pairs past its count is
    // refused at the first of them, however many follow.
    bool ReadPart(const std::string& Text, TTextFormReader& Reader, const THexquillHeader& Header)
    {
        const THexquillHeader::TPart part =
            Header.Part.value_or(THexquillHeader::TPart{1, 1, 0, Header.Size, Header.Crc32.value_or(0)});
        const bool checked = Header.Part || Header.Crc32;
        TPartSet& set = SetFor(Header, Text);
        const auto seen = set.Parts.find(part.Index);
        const bool again = seen != set.Parts.end();
        const int64_t line = Reader.HeaderLineNo();
        // What is wrong goes along as English and as the message it is, for a caller that words
        // it in another language. A whole text's fault is its own message.
        const auto damaged = [&](int64_t Line, const TCommandMessage& What, int64_t WhatLine) {
            if (!set.InParts) {
                set.Fail(ECommandError(Text, What, WhatLine));
                return;
            }
            std::vector<std::string> args{std::to_string(part.Index), std::to_string(part.Count), std::to_string(Line),
                                          EnglishText(What), std::to_string(static_cast<int>(What.Id))};
            args.insert(args.end(), What.Args.begin(), What.Args.end());
            set.Fail(ECommandError(Text, TCommandMessage{TMessageId::PartDamaged, std::move(args)}));
        };
        const bool write = !again && !set.Concluded && !set.Error;
        TPartSink sink{write ? set.Out : nullptr, set.Streamed, part.Offset, uint64_t{part.Offset} + part.Length, {}};
        TOffsetProgress progress{&FRead, FDone, FTotal};
        uint64_t count = 0;
        try {
            count = Reader.DecodeTo(TOnBytes::Of<&TPartSink::Add>(&sink), progress.Of(), part.Length, true);
        } catch (const EHexPairError& e) {
            damaged(e.LineNo, TCommandMessage{TMessageId::BadPair, {e.Pair}}, e.LineNo);
            return true;
        }
        FDone += static_cast<int64_t>(std::min<uint64_t>(count, part.Length));
        try {
            CheckDecodedSize(Text, count, part.Length);
            if (checked)
                CheckChecksum(Text, sink.Crc.Crc, part.Crc32);
        } catch (const ECommandError& e) {
            damaged(line, e.Content(), 0);
            return set.InParts || e.Id() != TMessageId::MoreBytes;
        }
        if (!again) {
            set.Checked = set.Checked && checked;
            set.Parts.emplace(part.Index, TPartSet::TSeen{part.Offset, part.Length, sink.Crc.Crc});
            set.Bytes += count;
            // A file whose parts are all here waits for the end of the input (a copy of a part that
            // differs may still come), but only so many at once: past that the oldest is placed,
            // so that a text of many files holds few open.
            if (set.Parts.size() == set.Count && !FOneOutput && !set.Concluded) {
                FComplete.push_back(&set);
                if (FComplete.size() > FMaxWaiting) {
                    Conclude(*FComplete.front(), FHeld ? nullptr : &FHeld);
                    FComplete.pop_front();
                }
            }
        } else if (seen->second.Offset != part.Offset || seen->second.Length != part.Length ||
                   seen->second.Crc != sink.Crc.Crc) {
            set.Fail(ECommandError(Text, TCommandMessage{TMessageId::PartsDiffer, {std::to_string(part.Index),
                                                                                  std::to_string(part.Count),
                                                                                  std::to_string(line)}}));
            // Placed already as a new file (many files ago): taken back.
            if (set.PlacedNew)
                set.Save->Unplace();
        }
        return true;
    }

    TPartSet& SetFor(const THexquillHeader& Header, const std::string& Text)
    {
        const std::string key = PartSetKey(Header);
        if (const auto found = FIndex.find(key); found != FIndex.end())
            return *FSets[found->second];
        if (FOneOutput && !FSets.empty()) {
            const TPartSet& first = *FSets.front();
            throw ECommandError(R.TextFile, TCommandMessage{TMessageId::SeveralFilesOneOutput,
                                                            {first.Whole.FileName, Header.FileName,
                                                             first.Streamed && FStreamedAny ? first.Whole.FileName : ""}});
        }
        auto set = std::make_unique<TPartSet>();
        set->First = Header;
        set->Whole = Header;
        set->Whole.Part.reset();
        set->InParts = Header.Part.has_value();
        set->Count = Header.Part ? Header.Part->Count : 1;
        set->FirstText = Text;
        FTotal += Header.Size;
        if (!R.CheckOnly) {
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
        FIndex.emplace(key, FSets.size());
        FSets.push_back(std::move(set));
        return *FSets.back();
    }

    void OpenOutput(TPartSet& Set)
    {
        if (R.ToStandardOutput) {
            // A whole text goes out as it is read; parts come in any order, and standard output
            // takes the bytes in theirs at the end.
            if (!Set.InParts) {
                Set.Streamed = true;
                Set.Out = &FDisk.StandardOutput();
                FStreamedAny = Set.Whole.Size > 0;
                return;
            }
            NamedStep(Set.FirstText, [&] { Set.Scratch = FDisk.Scratch(); });
            Set.Out = Set.Scratch.get();
            return;
        }
        Set.OutputPath = PlanRestoreOutput(R, Set.FirstText, &Set.Whole);
        NamedStep(Set.FirstText, Set.OutputPath, [&] { Set.Save = FDisk.Save(Set.OutputPath); });
        Set.Out = Set.Save.get();
    }

    // Judges a set and places it when good; its output is closed either way.
    void Conclude(TPartSet& Set, std::unique_ptr<TSavedFile>* Hold)
    {
        Set.Concluded = true;
        if (!Set.Error)
            Verdict(Set);
        if (!Set.Error) {
            try {
                Place(Set, Hold);
            } catch (const ECommandError& e) {
                Set.Fail(e);
            }
        }
        if (!Set.PlacedNew)
            Set.Save.reset();
        Set.Scratch.reset();
        Set.Out = nullptr;
    }

    // Every part there, in its place, and the whole file's checksum matched.
    void Verdict(TPartSet& Set)
    {
        if (Set.Parts.size() < Set.Count) {
            Set.Fail(ECommandError(Set.FirstText, TCommandMessage{TMessageId::PartsMissing,
                                                                  {Set.Whole.FileName,
                                                                   std::to_string(Set.Count - Set.Parts.size()),
                                                                   std::to_string(Set.Count), MissingList(Set.Parts, Set.Count)}}));
            return;
        }
        uint64_t at = 0;
        uint32_t crc = 0;
        for (const auto& [index, part] : Set.Parts) {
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

    void Place(TPartSet& Set, std::unique_ptr<TSavedFile>* Hold)
    {
        if (R.CheckOnly || Set.Streamed)
            return;
        if (Set.Scratch) {
            NamedStep(Set.FirstText, "standard output", [&] {
                auto buffer = std::make_unique_for_overwrite<char[]>(StreamBlockBytes);
                for (uint64_t at = 0; at < Set.Whole.Size;) {
                    const size_t n = Set.Scratch->ReadAt(
                        buffer.get(), static_cast<size_t>(std::min<uint64_t>(StreamBlockBytes, Set.Whole.Size - at)), at);
                    if (n == 0)
                        throw EReadError(SReadError);
                    FDisk.StandardOutput().Write(buffer.get(), n);
                    at += n;
                }
            });
            return;
        }
        // Two files of these texts for one output name: the first placed keeps it.
        if (FOutputs.contains(Set.OutputPath))
            RaiseCommandError(Set.OutputPath, TMessageId::ProducedEarlier);
        bool held = false;
        NamedStep(Set.FirstText, Set.OutputPath, [&] { held = PlaceOrHold(*Set.Save, Hold != nullptr); });
        FOutputs.insert(Set.OutputPath);
        if (held) {
            *Hold = std::move(Set.Save);
        } else {
            Set.PlacedNew = !R.Overwrite;
            if (R.Produced)
                R.Produced->Add(Set.OutputPath, FDisk);
        }
    }

    const TRestoreRequest& R;
    const TCommandProgress& P;
    TDisk& FDisk;
    const TStreamProgress FRead;
    const bool FOneOutput;
    std::vector<std::unique_ptr<TPartSet>> FSets;
    std::unordered_map<std::string, size_t> FIndex;
    std::unordered_set<std::string> FOutputs; // the outputs placed
    std::vector<TCommandWarning> FWarnings;
    std::unique_ptr<TSavedFile> FHeld; // the one file held for the caller to ask about
    // Files complete and not yet placed, oldest first; at most a quarter of the files the process
    // may hold open wait.
    const size_t FMaxWaiting;
    std::deque<TPartSet*> FComplete;
    int64_t FDone = 0;
    int64_t FTotal = 0;
    bool FWriting = false;
    bool FStreamedAny = false;
};

} // namespace restorecommand
} // namespace

using namespace restorecommand;

TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress)
{
    return TRestore(Request, Progress).Run();
}
