#pragma once
// The converter: holds the hexadecimal lines of one file and its header, and moves them between
// the binary form (any file) and the text form (a header line of binary digits, then the lines).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/HeaderText.h"
#include "engine/HexCodec.h"
#include "engine/OutputNaming.h"

// The header record. Both strings are UTF-8 of at most 64 bytes, cut at a character boundary.
struct THexquillHeader {
    std::string FileName;
    std::string Description;
    uint32_t Size = 0;
    // The CRC-32 of the bytes, written as a fourth field "CRC32:" and eight hexadecimal digits when
    // present. Readers that know three fields read such a header as before.
    std::optional<uint32_t> Crc32 = std::nullopt;

    friend bool operator==(const THexquillHeader&, const THexquillHeader&) = default;
};

// The header line of a record: its text "<FileName|Description|Size>" (with "|CRC32:XXXXXXXX"
// before the ">" when the record has a checksum) as binary digits.
std::string HeaderLineOf(const THexquillHeader& Header);
// Reads a header line into Header. False, changing nothing, when the line decodes to nothing
// between "<" and ">"; else the fields are set in order and an error of a field leaves those
// before it set: fewer than three fields raise ERangeError, a size that is not a number from 0
// to 4,294,967,295 the errors of HeaderSizeValue, a fourth field "CRC32:" without eight
// hexadecimal digits EConvertError. Other fourth fields, and fields after it, are ignored.
bool ParseHeaderLineInto(std::string_view Line, THexquillHeader& Header);

class TtsHexquill : public TObject {
public:
    TtsHexquill() = default;
    ~TtsHexquill() override;
    TtsHexquill(const TtsHexquill&) = delete;
    TtsHexquill& operator=(const TtsHexquill&) = delete;

    // bText false: reads any file (a missing one silently gives nothing) to its end into lines of
    // LineLength bytes, setting the header's FileName (as StoredFileName gives it) and Size, and
    // clearing its checksum. bText true: reads a text form, taking its
    // first line as the header when it is one.
    void LoadFromFile(const std::string& Filename, bool bText);
    // bText true: writes the text form (header line when WriteHeader, every line, one more CR LF).
    // bText false: writes the bytes of the lines (nothing, not even a file, when there are none). A
    // character left over at the end of a line of odd length, counted in characters, is ignored.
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
    bool ParseHeaderLine(std::string_view Line);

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

// Where a restore of TextFileName writes: the text file's folder and the header's file name made
// safe (SafeOutputName). Raises EOutputNameError when the last load found no header, when the name
// is not usable, or when the result is the text file itself.
std::string RestoreOutputPath(const std::string& TextFileName, const TtsHexquill& Converter);
