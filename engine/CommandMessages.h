#pragma once
// Every message the commands raise or warn, as a kind with its arguments. The English texts are
// built in one place (EnglishText); a front end that speaks another language maps each id to its
// own text and puts the same arguments in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/CodePage.h" // DisplayText

// Arguments are listed after each id, in the order Args holds them. Numbers come formatted as the
// English text shows them ("1,000"). Ids are never renumbered: add new ones at the end.
enum class TMessageId : uint16_t {
    Text,                    // [text]: a reason the system or a caller gave as text
    NoSuchFile,              // "no such file"
    SourceUnreadable,        // [system's reason]: the source cannot be looked at
    SourceIsFolder,          // "is a folder, not a file"
    SourceIsFifo,            // "is a FIFO (named pipe), not a regular file"
    SourceIsDevice,          // "is a device, not a regular file"
    SourceIsSocket,          // "is a socket, not a regular file"
    SourceIsOther,           // "is not a regular file; only files are read"
    CannotOpen,              // [path, system's reason]
    ProducedEarlier,         // the output was written earlier in the same run
    OutputIsFolder,          // the output path is a folder
    OutputExists,            // the output exists and is not replaced
    OutputWriteProtected,    // the same, write-protected
    DescriptionUnreadable,   // [description]: holds "|", ">" or a control character
    ChecksumNeedsHeader,     // a checksum is asked for without a header
    LargerThanLimit,         // [limit in bytes, unformatted]
    LargerThanHeaderHolds,   // [4,294,967,295]
    EmptySource,             // the file to convert is empty
    TextWouldReplaceSource,  // the text's path is the source's
    RestoreWouldReplaceText, // the restored file's path is the text file's
    HeaderLookalike,         // a text without a header would begin with a line read as a header
    FewerBytes,              // [bytes the text gives, bytes the header records]
    MoreBytes,               // [bytes the text gives, bytes the header records]
    ChecksumMismatch,        // [recorded CRC32, CRC32 of the bytes], 8 hexadecimal digits each
    EmptyText,               // the text file holds no line
    NoHeaderName,            // the text has no header naming the output; an output path is needed
    DamagedHeader,           // [what is wrong with it, may be empty]
    BadPair,                 // [the pair's characters as typed]; the error's line number says where
    SourceChanged,           // [bytes at the start, bytes at the end or "more"]
    SizelessTooLarge,        // a file without a size holds more than the copy takes
    Cancelled,               // the user stopped the command
    NotEnoughMemory,         // memory ran out
    ReadFailed,              // [system's reason, may be empty]
    WriteFailed,             // [system's reason, may be empty]
    CannotCreate,            // [path, system's reason]
    UnusableName,            // [the name the header records]
    OutputNotRegular,        // [what is there: "fifo", "device", "socket", "folder" or "other"; "link" when a
                             // symbolic link leads to it, else empty]: only a regular file is replaced
    SourceChangedUnderChecksum, // the bytes written are not those the checksum was taken of
    HeaderAmongPairs,        // a text without a header holds a header line; the error's line number says where
    LoneDigit,               // [the digit]: a text without a header ends with a digit left over; the line says where
    OutputFolderRefused,     // [folder, system's reason]: the output's folder takes no new file
    OutputFileRefused,       // ["sticky" or "", system's reason]: the file there may not be replaced
    OutputIsLink,            // [the link's target]: the output is a symbolic link and is not replaced
    // Warnings: the command succeeded.
    NameCharsReplaced,       // [stored name]
    NameShortened,           // [stored name]
    NameRecoded,             // [stored name]
    DescriptionShortened,    // [stored description]
    // Parts of a file's text form.
    PartSizeTooSmall,        // [the size asked, the smallest that works]: a part cannot hold its header and a line
    PartsNeedHeader,         // parts are asked for without a header
    PartsNeedFiles,          // parts are asked for on standard output
    TooManyParts,            // [parts, the files a process may hold open, the smallest part size that makes
                             // at most that many parts, or "" when none does]
    PartsMissing,            // [the file's name, how many are missing, the count, the missing ones as "2, 5-7"]
    PartDamaged,             // [part, count, line, what is wrong in English, then that message: its id as a
                             // number and its arguments]
    PartsDiffer,             // [part, count, the line of the second copy's header]
    PartsDoNotFit,           // [the file's name]: the parts' places leave a gap or overlap
    HeaderRepaired,          // [line]: warning: the header failed its check and one digit mended it
    SeveralFilesOneOutput,   // [first file's name, another file's name, the first's name when its bytes went to
                             // standard output, else ""]: one output was named for the texts of several files
    MailBase64,              // a text without a header is a mail message as sent, its text base64-encoded
    Last = MailBase64,
};

struct TCommandMessage {
    TMessageId Id = TMessageId::Text;
    std::vector<std::string> Args;

    // Argument I, or "" when the message has fewer.
    const std::string& Arg(size_t I) const noexcept
    {
        static const std::string none;
        return I < Args.size() ? Args[I] : none;
    }
};

// Text, then ": " and Reason when there is one (the system's reason for a failed read or write).
std::string TextWithReason(const std::string& Text, const std::string& Reason);

// The English text of a message (without the file name and line the error puts in front).
std::string EnglishText(const TCommandMessage& Message);

// A count with thousands separators: 1,000.
std::string FormatByteCount(uint64_t Count);
