#pragma once
// The converter: holds the hexadecimal lines of one file and its header, and moves them between
// the binary form (any file) and the text form (a header line of binary digits, then the lines).
// It is the component as designed, with its events and its own reading of a text without a
// header (every line data); it sits beside the commands' one road, not on it: a command given a
// converter only reports its progress through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/HeaderText.h"
#include "engine/HexCodec.h"
#include "engine/OutputNaming.h"

class TtsHexquill : public TObject {
public:
    TtsHexquill() = default;
    ~TtsHexquill() override;
    TtsHexquill(const TtsHexquill&) = delete;
    TtsHexquill& operator=(const TtsHexquill&) = delete;

    // bText false: reads any file (a missing one silently gives nothing) to its end into lines of
    // LineLength bytes, setting the header's FileName (as StoredFileName gives it) and Size, and
    // clearing its checksum. bText true: reads a text form through the text form's reader (engine/
    // TextFormReader.h). With a header every line after it is kept, blank lines before it too, and
    // the header's line is kept as an empty line in its place. Without one every line is data and
    // is kept as it stands, prose and bad pairs included: the binary save judges them. A damaged
    // header raises EHeaderDamaged with the fields before the damaged one set and no lines.
    void LoadFromFile(const std::string& Filename, bool bText);
    // bText true: writes the text form (header line when WriteHeader, every line, one more CR LF).
    // bText false: writes the bytes of the lines (nothing, not even a file, when there are none). A
    // character left over at the end of a line of odd length, counted in characters, is ignored.
    // A pair that is not two hexadecimal digits raises EHexPairError ("'$4G' is not a valid
    // integer value"); the new file keeps the bytes before it.
    void SaveToFile(const std::string& Filename, bool bText);

    const TStringArray& Lines() const noexcept { return FLines; }
    int32_t LineCount() const noexcept { return FLineCount; }
    // Every line followed by CR LF. The saves stream the lines and never build this.
    std::string Text() const { return FLines.Join("\r\n"); }

    TOnProgress OnToTexProgress() const noexcept { return FOnToText; }
    void SetOnToTexProgress(TOnProgress Value) noexcept { FOnToText = Value; }
    TOnProgress OnToFileProgress() const noexcept { return FOnToFile; }
    void SetOnToFileProgress(TOnProgress Value) noexcept { FOnToFile = Value; }

    int32_t LineLength() const noexcept { return FLineLength; }
    void SetLineLength(int32_t Value) noexcept { FLineLength = Value; }
    const THexquillHeader& Header() const noexcept { return FHeader; }
    // Stores the record, its strings made header fields (UTF-8, at most 64 bytes).
    void SetHeader(const THexquillHeader& Value);
    bool WriteHeader() const noexcept { return FWriteHeader; }
    void SetWriteHeader(bool Value) noexcept { FWriteHeader = Value; }

    // True when the last load was a text load that read a header from the file. Header keeps
    // earlier values otherwise, so a restore must not take its name from it then.
    bool HeaderFound() const noexcept { return FHeaderFound; }

private:
    void ClearLines();
    void AddLine(std::string_view Line, int32_t LineNo);
    void LoadFromBinaryFile(const std::string& Filename);
    template <class S>
    void LoadFromStream(S& Stream, const std::string& Filename);
    void LoadFromTextFile(const std::string& Filename);
    void SaveToBinaryFile(const std::string& Filename);
    void SaveToTextFile(const std::string& Filename);
    std::string BuildHeaderLine() const;

    TStringArray FLines;
    TOnProgress FOnToText;
    TOnProgress FOnToFile;
    int32_t FLineCount = 0;
    int32_t FLineLength = 0;
    THexquillHeader FHeader;
    bool FWriteHeader = true;
    bool FHeaderFound = false;
    bool FLinesEnded = false; // every line is stored followed by CR LF (a binary load)
};
