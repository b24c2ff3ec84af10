#include "engine/LinuxDisk.h"
#include "engine/Hexquill.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/LinePairs.h"
#include "engine/TextFormReader.h"
#include "engine/TextLayout.h"
#include "rtl/CodePage.h"
#include "rtl/TextFile.h"
#include "rtl/FileIo.h"

TtsHexquill::~TtsHexquill()
{
    ClearLines();
}

void TtsHexquill::SetHeader(const THexquillHeader& Value)
{
    FHeader.FileName = HeaderField(Value.FileName);
    FHeader.Description = HeaderField(Value.Description);
    FHeader.Size = Value.Size;
    FHeader.Crc32 = Value.Crc32;
}

void TtsHexquill::ClearLines()
{
    if (FLineCount > 0) {
        FLineCount = 0;
        FLines.Clear();
    }
    FLinesEnded = false;
}

void TtsHexquill::AddLine(std::string_view Line, int32_t LineNo)
{
    // Lines come in order: appending spares filling a new slot only to overwrite it. In a large
    // store each is kept with its line end after it, so that the text save writes the store as
    // it is.
    if (static_cast<size_t>(LineNo) == FLines.size() + 1) {
        if (FLinesEnded)
            FLines.Add(Line, TextFormLineEnd);
        else
            FLines.Add(Line);
    } else {
        FLinesEnded = false;
        FLines.SetLength(static_cast<size_t>(LineNo));
        FLines.Set(static_cast<size_t>(LineNo) - 1, Line);
    }
    FLineCount = LineNo;
}

void TtsHexquill::LoadFromFile(const std::string& Filename, bool bText)
{
    ClearLines();
    FHeaderFound = false;
    if (bText)
        LoadFromTextFile(Filename);
    else
        LoadFromBinaryFile(Filename);
}

void TtsHexquill::SaveToFile(const std::string& Filename, bool bText)
{
    if (bText)
        SaveToTextFile(Filename);
    else
        SaveToBinaryFile(Filename);
}

// The progress events go to the codec as they are: forwarding them through a method of ours would
// only add a second call per byte. The file is read through a buffered stream rather than loaded
// whole into memory: the same bytes, without a second copy of a large file. The size seen at open
// is only trusted when the file ends there: a file that grew or shrank while it was read, and a
// file whose size the system does not know (those of /proc say 0), are read again whole, to their
// end.
void TtsHexquill::LoadFromBinaryFile(const std::string& Filename)
{
    if (!FileExists(Filename))
        return;
    ClearLines();
    {
        TFileStream stream(Filename, fmOpenRead);
        if (stream.Size() > 0) {
            bool whole = false;
            try {
                LoadFromStream(stream, Filename);
                uint8_t more;
                whole = stream.Read(&more, 1) == 0;
            } catch (const EReadError&) {
                // Shorter than at open; read again below, where a real read error shows itself.
            }
            if (whole)
                return;
            ClearLines();
        }
    }
    TMemoryStream stream;
    stream.LoadFromFile(Filename);
    LoadFromStream(stream, Filename);
}

template <class S>
void TtsHexquill::LoadFromStream(S& Stream, const std::string& Filename)
{
    Stream.SetPosition(0);
    if (static_cast<uint64_t>(Stream.Size()) > UINT32_MAX)
        RaiseRangeError();
    FHeader.Size = static_cast<uint32_t>(Stream.Size());
    FHeader.FileName = StoredFileName(ExtractFileName(Filename)).Name;
    FHeader.Crc32.reset();
    const auto size = static_cast<size_t>(Stream.Size());
    const auto onLine = TOnHexLine::Of<&TtsHexquill::AddLine>(this);
    std::string text;
    if (FLineLength != 0) {
        // Room for every line and its line end up front: growing by doubling would cost up to
        // twice the text.
        // The line ends cost 2 bytes a line more in memory; the single write they allow only
        // pays off for large files, where the line-by-line save is the larger cost.
        const size_t lines = FLineLength > 0 ? size / static_cast<size_t>(FLineLength) + 2 : 2;
        FLinesEnded = size >= 32 * 1024 * 1024;
        FLines.Reserve(size * 2 + (FLinesEnded ? lines * 2 : 0), lines);
        StreamToHexLines(Stream, FLineLength, text, onLine, FOnToText);
    } else {
        StreamToHexLines(Stream, 0, text, onLine, FOnToText);
        FLines.Add(std::move(text));
        FLineCount = static_cast<int32_t>(FLines.size());
    }
}

void TtsHexquill::LoadFromTextFile(const std::string& Filename)
{
    TFileDescriptor fd(FileIo::Open(Filename.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.Valid() && FileIo::FStat(fd.Get(), st) && S_ISDIR(st.st_mode)) {
        fd.Reset();
        errno = EISDIR;
    }
    if (!fd.Valid())
        throw EFOpenError("Cannot open file \"" + Filename + "\". " + std::strerror(errno));
    TFdSource source(fd.Get());
    auto reader = std::make_unique<TTextFormReader>(source, 0);
    THexquillHeader header = FHeader;
    try {
        reader->ReadStart(header);
    } catch (const EHeaderDamaged&) {
        SetHeader(header);
        throw;
    }
    if (reader->Empty() && reader->BlankLines() == 0)
        return;
    ClearLines();
    TStringArray lines;
    if (reader->HeaderFound()) {
        for (int64_t i = 0; i < reader->BlankLines(); ++i)
            lines.Add(std::string_view());
        SetHeader(header);
        FHeaderFound = true;
        lines.Add(std::string_view());
    } else {
        // Without a header every line is data, kept as it stands for the binary save to judge:
        // the reader passed over lines of prose (and the quoting of the first of the data) while
        // it looked for a header, so the text is read again from its start.
        FileIo::SeekOrRaise(fd.Get(), 0);
        reader = std::make_unique<TTextFormReader>(source, 0);
        reader->StartAtFirstLine();
    }
    std::string line;
    while (reader->NextLine(line))
        lines.Add(line);
    if (lines.size() > static_cast<size_t>(INT32_MAX))
        RaiseRangeError();
    FLineCount = static_cast<int32_t>(lines.size());
    FLines = std::move(lines);
}

void TtsHexquill::SaveToBinaryFile(const std::string& Filename)
{
    if (FLineCount <= 0)
        return;
    // The codec decodes each line's paired part itself: a lone last character, however many
    // bytes it takes, is left out there.
    HexTextToFile(Filename, FLines, FOnToFile);
}

void TtsHexquill::SaveToTextFile(const std::string& Filename)
{
    TextFile f;
    AssignFile(f, Filename);
    Rewrite(f);
    TTextLayout writer([&f](std::string_view S) { Write(f, S); });
    if (FWriteHeader)
        writer.Header(BuildHeaderLine());
    // The same bytes as writing Text, without building it: straight from the store when it holds
    // every line with its line end, else line by line.
    if (FLinesEnded && FLines.TotalChars() + TextFormLineEnd.size() * FLines.size() == FLines.Storage().size()) {
        writer.Text(FLines.Storage());
    } else {
        for (std::string_view line : FLines)
            writer.Line(line);
    }
    writer.Close();
    CloseFile(f);
}

std::string TtsHexquill::BuildHeaderLine() const
{
    return HeaderLineOf(FHeader);
}
