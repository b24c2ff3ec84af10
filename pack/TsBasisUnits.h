#pragma once
// Basic routines of the component pack.

#include "System.h"

// ==== Hexadecimal and binary-digit codecs, string splitting, size probe, output names ====
// Turns bytes into lines of upper-case hexadecimal pairs and back, writes header text as binary
// digits, and names the files the commands write.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Classes.h"
#include "SysUtils.h"

// Progress of a conversion: Position bytes done out of Max. Raised once per byte, so handlers
// must be cheap (store the numbers; draw elsewhere).
using TOnProgress = TClosure<void(int64_t Position, int64_t Max)>;
// One finished line of pairs and its 1-based number. Line is valid only during the call.
using TOnHexLine = TClosure<void(std::string_view Line, int32_t LineNo)>;

// A pair that is not two hexadecimal digits. The message is the integer conversion's
// ("'$4G' is not a valid integer value"); LineNo is the 1-based line of the text it stands on.
class EHexPairError : public EConvertError {
public:
    EHexPairError(std::string Message, int64_t ALineNo) : EConvertError(std::move(Message)), LineNo(ALineNo) {}
    int64_t LineNo;
};

// A name that cannot be used for an output file, or an output that would replace its own input.
class EOutputNameError : public Exception {
public:
    using Exception::Exception;
};

// Reads Stream from position 0 one byte at a time. LineLength 0: all pairs go to Text. Otherwise
// each full line of LineLength bytes goes to OnLine, then one last call carries the rest (empty
// when the size is a multiple of LineLength). OnProgress follows every byte, after OnLine. An
// empty stream raises EReadError "Stream read error".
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

// Binary digits: each hexadecimal digit 0-9, A-F is four digits 0/1. Other characters add nothing.
std::string HexDigitsToBin(std::string_view Digits);
// Pads to a multiple of four with leading 0s; a group of four that is not binary adds nothing.
std::string BinDigitsToHex(std::string_view Digits);
// 0-9 and A-F give 0 to 15; anything else (lower case too) gives 0.
int32_t HexDigitValue(char C);
// Eight binary digits per byte of Text; empty for a text of blanks only.
std::string TextToBinDigits(std::string_view Text);
// Eight binary digits back to one byte; a lone last hexadecimal digit d gives the byte 16 * d.
std::string BinDigitsToText(std::string_view Digits);
// Pieces of Text between the separators; at least one (an empty text gives one empty piece).
TStringArray SplitText(std::string_view Text, std::string_view Separator);
// The text after the first StartMark up to the first EndMark (markers found ignoring a-z case).
std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark);

// A header field: UTF-8 (bytes that are not valid UTF-8 are read as Windows-1252), cut to at most
// 64 bytes at a character boundary.
inline constexpr size_t HeaderFieldMaxBytes = 64;
std::string HeaderField(std::string_view S);

// Size of an existing file in bytes, 0 when it cannot be found or is not a file.
uint64_t FileSizeOf(const std::string& FileName);
// The path up to the first "." of the file's name: /d/report.final.pdf gives /d/report.
std::string FileNameStem(const std::string& FileName);
// Where the text form of FileName goes: FileNameStem + ".txt", or FileName + ".txt" when the
// former would be FileName itself (a source named x.txt).
std::string TextOutputPath(const std::string& FileName);
// A header's file name made safe to write beside the text file: its last path component (split
// at "/" and "\"). Raises EOutputNameError for an empty result, ".", "..", or a name holding a
// control character.
std::string SafeOutputName(std::string_view HeaderFileName);
// True when both names lead to the same file (or, when one does not exist, the same path).
bool SameFile(const std::string& A, const std::string& B);

// Saves FileName without ever leaving a damaged one: Save writes the given temporary file (a new
// file in FileName's folder) and returns true, whereupon it is renamed over FileName (a symbolic
// link there is replaced, not followed). When Save returns false or raises, the temporary file is
// removed, FileName stays as it was, and the result is false or the error travels on.
bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save);


// ==== Shell folder under the pointer ====
// The folder under the pointer at the end of a drag from the drop control: the desktop gives
// the desktop folder, a file manager's window the folder its title shows; paths are absolute
// and end with "/". Windows are inspected through ShellWindows(), so with no window system to
// inspect nothing is found.
#include <string>

#include "ShellWindows.h"

using TOnDropPath = TClosure<void(const std::string& Path)>;

enum class TShellWindowKind {
    None,
    Desktop,
    FolderWindow, // a file manager's window; Window is its top-level window
};

struct TShellWindowAt {
    TShellWindowKind Kind = TShellWindowKind::None;
    TShellWindowHandle Window = NoShellWindow;
};

// The whole work of the drop control's mouse-up: when OnDropPath is assigned and the folder
// under the pointer names an existing directory, raises OnDropPath with it.
void ReportShellFolderUnderCursor(const TOnDropPath& OnDropPath);

// The folder under the pointer, or "" when there is none.
std::string GetShellFolderUnderCursor();

// What the window at Point (screen coordinates) is: a window of this program or of an unknown
// kind is None.
TShellWindowAt GetShellWindowAt(TShellPoint Point);

// The nearest file manager's main window among Window and its ancestors, or NoShellWindow.
TShellWindowHandle FindCabinetAncestor(TShellWindowHandle Window);

// The text of a file manager's window that may hold its folder path (its title).
std::string GetExplorerFolderText(TShellWindowHandle FolderWindow);

// The path cut out of a text: from the first word that starts with "/" or "~" (alone or
// followed by "/") to the end, trimmed; "" when there is none.
std::string ExtractDrivePath(const std::string& S);

// The user's folder with the given XDG name ("DESKTOP", "DOCUMENTS", ...) from
// user-dirs.dirs, created if missing; "" when it cannot be found or made.
std::string GetSpecialFolderPath(const std::string& Folder);

// The window's title, "" when it has none.
std::string GetWindowTextByMessage(TShellWindowHandle Window);

// True for the class of a known file manager's window.
bool IsFileManagerClass(const TShellWindowClass& Class);
