#pragma once
// Bytes to lines of upper-case hexadecimal pairs and back.

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

// Progress of a conversion: Position bytes done out of Max. Raised once per byte, so handlers
// must be cheap (store the numbers; draw elsewhere).
using TOnProgress = TClosure<void(int64_t Position, int64_t Max)>;
// One finished line of pairs and its 1-based number. Line is valid only during the call.
using TOnHexLine = TClosure<void(std::string_view Line, int32_t LineNo)>;

// A pair that is not two hexadecimal digits. The message is the integer conversion's
// ("'$4G' is not a valid integer value"); LineNo is the 1-based line of the text it stands on.
class EHexPairError : public EConvertError {
public:
    EHexPairError(std::string APair, int64_t ALineNo)
        : EConvertError(InvalidIntegerMessage("$" + APair)), Pair(std::move(APair)), LineNo(ALineNo)
    {
    }
    std::string Pair; // the pair's characters as typed

    int64_t LineNo;
};

// Reads Stream from position 0 in blocks, the calls coming as if byte by byte. LineLength 0: all
// pairs go to Text. Otherwise each full line of LineLength bytes goes to OnLine, then one last
// call carries the rest (empty when the size is a multiple of LineLength). OnProgress follows
// every byte, after OnLine. An empty stream raises EReadError "Stream read error".
void StreamToHexLines(TStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress);
void StreamToHexLines(TMemoryStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress);
void StreamToHexLines(TFileStream& Stream, int32_t LineLength, std::string& Text, TOnHexLine OnLine, TOnProgress OnProgress);

// Writes the bytes of the pairs of every line (CR, LF or CR LF end a line) at the stream's
// position. A lone last character of a line is ignored. Max is the sum of the line lengths div 2.
// A bad pair raises EHexPairError; the bytes before it stay written.
void HexTextToStream(TStream& Stream, std::string_view Text, TOnProgress OnProgress);
// The same for lines already split (no copy of the text is made).
void HexTextToStream(TStream& Stream, const TStringArray& Lines, TOnProgress OnProgress);
// Creates FileName anew (EFCreateError when it cannot) and writes the bytes into it; the file is
// closed in any case and keeps what was written before an error.
void HexTextToFile(const std::string& FileName, std::string_view Text, TOnProgress OnProgress);
void HexTextToFile(const std::string& FileName, const TStringArray& Lines, TOnProgress OnProgress);
