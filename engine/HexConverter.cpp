#include "engine/HexConverter.h"

#include "rtl/CodePage.h"
#include "rtl/TextFile.h"

TtsHexquill::~TtsHexquill()
{
    ClearLines();
}

void TtsHexquill::SetHeader(const THexquillHeader& Value)
{
    FHeader.FileName = HeaderField(Value.FileName);
    FHeader.Description = HeaderField(Value.Description);
    FHeader.Size = Value.Size;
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
            FLines.Add(Line, "\r\n");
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
// whole into memory: the same bytes, without a second copy of a large file.
void TtsHexquill::LoadFromBinaryFile(const std::string& Filename)
{
    if (!FileExists(Filename))
        return;
    ClearLines();
    TFileStream stream(Filename, fmOpenRead);
    stream.SetPosition(0);
    if (static_cast<uint64_t>(stream.Size()) > UINT32_MAX)
        RaiseRangeError();
    FHeader.Size = static_cast<uint32_t>(stream.Size());
    FHeader.FileName = HeaderField(ExtractFileName(Filename));
    const auto size = static_cast<size_t>(stream.Size());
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
        StreamToHexLines(stream, FLineLength, text, onLine, FOnToText);
    } else {
        StreamToHexLines(stream, 0, text, onLine, FOnToText);
        FLines.Add(std::move(text));
        FLineCount = static_cast<int32_t>(FLines.size());
    }
}

void TtsHexquill::LoadFromTextFile(const std::string& Filename)
{
    TStringList list;
    list.LoadFromFile(Filename);
    const int32_t count = list.Count();
    if (count == 0)
        return;
    ClearLines();
    size_t first = 0;
    if (count >= 2 && ParseHeaderLine(list[0])) {
        first = 1;
        FHeaderFound = true;
    }
    FLines = list.TakeItems();
    if (first == 1)
        FLines.Set(0, {});
    FLineCount = count;
}

void TtsHexquill::SaveToBinaryFile(const std::string& Filename)
{
    if (FLineCount <= 0)
        return;
    HexTextToFile(Filename, FLines, FOnToFile);
}

void TtsHexquill::SaveToTextFile(const std::string& Filename)
{
    TextFile f;
    AssignFile(f, Filename);
    Rewrite(f);
    if (FWriteHeader)
        Writeln(f, BuildHeaderLine());
    // The same bytes as writing Text, without building it: straight from the store when it holds
    // every line with its line end, else line by line.
    if (FLinesEnded && FLines.TotalChars() + 2 * FLines.size() == FLines.Storage().size()) {
        Write(f, FLines.Storage());
    } else {
        for (std::string_view line : FLines)
            Writeln(f, line);
    }
    Writeln(f);
    CloseFile(f);
}

std::string TtsHexquill::BuildHeaderLine() const
{
    return TextToBinDigits("<" + FHeader.FileName + "|" + FHeader.Description + "|" + std::to_string(FHeader.Size) + ">");
}

bool TtsHexquill::ParseHeaderLine(std::string_view Line)
{
    const std::string t = TextBetween(BinDigitsToText(Line), "<", ">");
    if (t.empty())
        return false;
    const TStringArray parts = SplitText(t, "|");
    FHeader.FileName = HeaderField(parts[0]);
    FHeader.Description = HeaderField(parts[1]);
    const int32_t size = StrToInt(Utf8OrWindows1252(parts[2]));
    if (size < 0)
        RaiseRangeError();
    FHeader.Size = static_cast<uint32_t>(size);
    return true;
}

std::string RestoreOutputPath(const std::string& TextFileName, const TtsHexquill& Converter)
{
    if (!Converter.HeaderFound())
        throw EOutputNameError("\"" + TextFileName + "\" has no header naming the file to restore");
    const std::string out = ExtractFilePath(TextFileName) + SafeOutputName(Converter.Header().FileName);
    if (SameFile(out, TextFileName))
        throw EOutputNameError("The restored file \"" + out + "\" would replace the text file it is read from");
    return out;
}
