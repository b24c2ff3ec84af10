/*
 * Gives every message id its English text (EnglishText), sorts ids into error kinds (KindOf) and
 * builds ECommandError, whose message is "file: line N: reason". RaiseAsCommandError is used
 * inside a catch block: it rethrows what is being handled and turns each known exception type into
 * an ECommandError. It puts errors about reading or decoding on Input and errors about writing or
 * creating on Output. TCommandWarning::Text reuses the same layout without a line number.
 */
#include "engine/CommandError.h"

#include <cstring>
#include <new>

#include "engine/Disk.h"
#include "engine/HeaderText.h"
#include "engine/HexCodec.h"
#include "engine/SafeSave.h"
#include "engine/StreamProgress.h"
#include "engine/TextFormReader.h"
#include "rtl/CodePage.h"

namespace {

std::string Described(const std::string& FileName, const std::string& Reason, int64_t LineNo)
{
    std::string m = FileName.empty() ? std::string() : DisplayText(FileName) + ": ";
    if (LineNo > 0)
        m += "line " + std::to_string(LineNo) + ": ";
    return m + Reason;
}

// "2, 5-7" as "2 and 5-7".
std::string AndList(std::string List)
{
    // Only the last separator changes: "2, 5-7, 9" becomes "2, 5-7 and 9", and a single item stays
    // as it is.
    const size_t last = List.rfind(", ");
    if (last != std::string::npos)
        List.replace(last, 2, " and ");
    return List;
}

std::string Quoted(std::string_view S)
{
    return "\"" + DisplayText(S) + "\"";
}

// A system error's text after the prefix the run-time library puts in front ("Stream read error: ").
std::string AfterPrefix(const std::string& Message, const char* Prefix)
{
    const std::string_view p = Prefix;
    // Something must follow ": ", because the size must exceed the prefix plus two; "Stream read
    // error: disk full" gives "disk full", and any other text gives "".
    if (Message.size() > p.size() + 2 && Message.compare(0, p.size(), p) == 0 && Message.compare(p.size(), 2, ": ") == 0)
        return Message.substr(p.size() + 2);
    return {};
}

} // namespace

std::string TextWithReason(const std::string& Text, const std::string& Reason)
{
    return Reason.empty() ? Text : Text + ": " + Reason;
}

std::string EnglishText(const TCommandMessage& Message)
{
    // Arg returns "" for a missing argument, so a message built with too few arguments still gets
    // a text instead of failing.
    const auto arg = [&](size_t I) -> const std::string& { return Message.Arg(I); };
    const auto withReason = [&](const char* Text) { return TextWithReason(Text, arg(0)); };
    switch (Message.Id) {
    case TMessageId::Text:
        return arg(0);
    case TMessageId::NoSuchFile:
        return "no such file";
    case TMessageId::SourceUnreadable:
        return arg(0);
    case TMessageId::SourceIsFolder:
        return "is a folder, not a file";
    case TMessageId::SourceIsFifo:
        return "is a FIFO (named pipe), not a regular file";
    case TMessageId::SourceIsDevice:
        return "is a device, not a regular file";
    case TMessageId::SourceIsSocket:
        return "is a socket, not a regular file";
    case TMessageId::SourceIsOther:
        return "is not a regular file; only files are read";
    case TMessageId::CannotOpen:
        return "Cannot open file " + Quoted(arg(0)) + ". " + arg(1);
    case TMessageId::ProducedEarlier:
        return "was written earlier by this same command; two files give this output name, and the first is kept";
    case TMessageId::OutputIsFolder:
        return "is a folder; a file cannot take its place";
    case TMessageId::OutputExists:
        return "already exists; it is not replaced";
    case TMessageId::OutputWriteProtected:
        return "already exists and is write-protected; it is not replaced";
    case TMessageId::DescriptionUnreadable:
        return "the description " + Quoted(arg(0)) +
               " holds \"|\", \">\" or a control character, which a header cannot carry and read back";
    case TMessageId::ChecksumNeedsHeader:
        return "a checksum is kept in the header line, which a text without a header leaves out";
    case TMessageId::LargerThanLimit:
        return "is larger than " + arg(0) + " bytes";
    case TMessageId::LargerThanHeaderHolds:
        return "is larger than " + arg(0) + " bytes, the most a header records";
    case TMessageId::EmptySource:
        // The empty-source text starts with the run-time's read-error text, followed by the
        // explanation.
        return std::string(SReadError) + " (the file is empty; there is nothing to convert)";
    case TMessageId::TextWouldReplaceSource:
        return "the text would replace the file it is made from";
    case TMessageId::RestoreWouldReplaceText:
        return "the restored file would replace the text file it is read from";
    case TMessageId::HeaderLookalike:
        return "a line of its pairs would be read back as a header line and its bytes lost; convert it with a header";
    case TMessageId::FewerBytes:
        return "holds " + arg(0) + " of the " + arg(1) + " bytes its header records: the text is incomplete or damaged";
    case TMessageId::MoreBytes:
        return "holds more bytes than the " + arg(1) + " its header records: the text is damaged";
    case TMessageId::ChecksumMismatch:
        return "its bytes do not match the checksum its header records (CRC32 " + arg(0) + ", the bytes give " + arg(1) +
               "): the text is damaged";
    case TMessageId::EmptyText:
        return "the text file is empty; there is nothing to restore";
    case TMessageId::NoHeaderName:
        return "has no header naming the file to restore; give the output path";
    case TMessageId::DamagedHeader:
        // When the detail is empty the text stands alone; otherwise the detail leads, with the
        // damage in brackets.
        return arg(0).empty() ? std::string("the header line is damaged") : arg(0) + " (the header line is damaged)";
    case TMessageId::BadPair:
        // The pair gets a "$" in front before it goes to InvalidIntegerMessage.
        return InvalidIntegerMessage("$" + arg(0));
    case TMessageId::SourceChanged:
        return "changed while it was read (" + arg(0) + " bytes at the start, " + arg(1) + " at the end); convert it again";
    case TMessageId::SizelessTooLarge:
        return "reports no size and holds more than 64 MiB; copy it to a file first";
    case TMessageId::Cancelled:
        return "cancelled; nothing was written";
    case TMessageId::NotEnoughMemory:
        return "not enough memory";
    case TMessageId::ReadFailed:
        return withReason(SReadError);
    case TMessageId::WriteFailed:
        return withReason(SWriteError);
    case TMessageId::CannotCreate:
        return "Cannot create file " + Quoted(arg(0)) + ". " + arg(1);
    case TMessageId::UnusableName:
        return arg(0);
    case TMessageId::NameCharsReplaced:
        return "the header records the name as " + Quoted(arg(0)) +
               " (\"|\", \">\", \"\\\" and control characters are stored as \"_\")";
    case TMessageId::NameShortened:
        return "the header records the name as " + Quoted(arg(0)) + " (shortened to the 64 bytes a header holds)";
    case TMessageId::NameRecoded:
        return "the header records the name as " + Quoted(arg(0)) +
               " (the name is not UTF-8 and was read as GBK or Windows-1252)";
    case TMessageId::DescriptionShortened:
        return "the description is longer than the 64 bytes a header holds; it is stored as " + Quoted(arg(0));
    case TMessageId::OutputNotRegular: {
        const std::string& kind = arg(0);
        // Any kind word not listed, "other" included, reads as "not a regular file".
        const char* what = kind == "fifo"     ? "a FIFO (named pipe)"
                           : kind == "device" ? "a device"
                           : kind == "socket" ? "a socket"
                           : kind == "folder" ? "a folder"
                                              : "not a regular file";
        // With "link" and "fifo" the text reads "is a symbolic link to a FIFO (named pipe); only a
        // regular file is replaced".
        return std::string(arg(1) == "link" ? "is a symbolic link to " : "is ") + what + "; only a regular file is replaced";
    }
    case TMessageId::SourceChangedUnderChecksum:
        return "changed while it was read (the bytes written are not those its checksum was taken of); convert it again";
    case TMessageId::LoneDigit:
        return "the digit '" + arg(0) + "' at the end has no second digit to make a pair: the text is incomplete or damaged";
    case TMessageId::HeaderAmongPairs:
        return "a header line stands among the pairs: the lines before it are not part of the text form";
    case TMessageId::OutputFolderRefused:
        return "cannot be written: its folder " + Quoted(arg(0)) + " is not writable (" + arg(1) + ")";
    case TMessageId::OutputFileRefused:
        // Only the argument "sticky" picks the sticky-folder text; "" picks the immutable or
        // append-only text.
        return arg(0) == "sticky" ? "cannot be replaced: it is another user's, in a folder where only a file's owner may "
                                    "replace it (" + arg(1) + ")"
                                  : "cannot be replaced: the file itself refuses it, as an immutable or append-only file "
                                    "does (" + arg(1) + ")";
    case TMessageId::OutputIsLink:
        return "already exists as a symbolic link to " + Quoted(arg(0)) + "; it is not replaced";
    case TMessageId::PartSizeTooSmall:
        return "a part of " + arg(0) + " bytes cannot hold its header and one line; the smallest part size for this file is " +
               arg(1) + " bytes";
    case TMessageId::PartsNeedHeader:
        return "each part names its file in its header line, which a text without a header leaves out";
    case TMessageId::PartsNeedFiles:
        return "parts are written as files, one for each part; they cannot go to standard output";
    case TMessageId::TooManyParts:
        return "would be written in " + arg(0) + " parts, more files than the " + arg(1) +
               " the system lets a process hold open; " +
               (arg(2).empty() ? std::string("choose a larger part size")
                               : "a part size of " + arg(2) + " bytes or more makes at most " + arg(1) + " parts");
    case TMessageId::PartsMissing:
        // Args {"f", "2", "9", "2, 5"} give "parts 2 and 5 of 9 are missing ("f"); nothing was
        // written"; a count of "1" makes it singular.
        return (arg(1) == "1" ? "part " : "parts ") + AndList(arg(3)) + " of " + arg(2) + (arg(1) == "1" ? " is" : " are") +
               " missing (" + Quoted(arg(0)) + "); nothing was written";
    case TMessageId::PartDamaged:
        return "part " + arg(0) + " of " + arg(1) + " is damaged at line " + arg(2) + " (" + arg(3) + "); nothing was written";
    case TMessageId::PartsDiffer:
        // A whole text is a file in one part: its copies are the text's, not a part's.
        return (arg(1) == "1" ? std::string("the text") : "part " + arg(0) + " of " + arg(1)) +
               " is given twice with different bytes (again at line " + arg(2) + "); nothing was written";
    case TMessageId::PartsDoNotFit:
        return "the parts of " + Quoted(arg(0)) + " do not fit together (a gap or an overlap between them): the texts are damaged";
    case TMessageId::HeaderRepaired:
        return "the header line (line " + arg(0) + ") failed its check; one digit was wrong, and the header is read as its check says";
    case TMessageId::SeveralFilesOneOutput:
        // Two versions of one file have one name: the second is told apart as such.
        return "holds the texts of several files (" + Quoted(arg(0)) + " and " +
               (arg(0) == arg(1) ? std::string("another version of it") : Quoted(arg(1))) + ") but one output was named for them; " +
               (arg(2).empty() ? std::string("nothing was written")
                               : "only the bytes of " + Quoted(arg(2)) + " went to standard output, and the rest was not restored");
    case TMessageId::MailBase64:
        return "is a mail message whose text is base64-encoded: save the message's text (or its attachment) from the mail "
               "program and restore that";
    }
    // An id that the switch does not list falls back to its first argument.
    return arg(0);
}

std::string FormatByteCount(uint64_t Count)
{
    // A comma goes before each digit that has a multiple of three digits after it: 1234567 gives
    // "1,234,567", and 999 gets no comma.
    const std::string digits = std::to_string(Count);
    std::string r;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            r += ',';
        r += digits[i];
    }
    return r;
}

TCommandErrorKind KindOf(TMessageId Id) noexcept
{
    // The three ids about an existing output share one kind; every id that is not listed is
    // Failed.
    switch (Id) {
    case TMessageId::OutputExists:
    case TMessageId::OutputWriteProtected:
    case TMessageId::OutputIsLink:
        return TCommandErrorKind::OutputExists;
    case TMessageId::Cancelled:
        return TCommandErrorKind::Cancelled;
    case TMessageId::ProducedEarlier:
        return TCommandErrorKind::ProducedEarlier;
    case TMessageId::DescriptionUnreadable:
    case TMessageId::ChecksumNeedsHeader:
    case TMessageId::PartSizeTooSmall:
    case TMessageId::PartsNeedHeader:
    case TMessageId::PartsNeedFiles:
    case TMessageId::TooManyParts:
        return TCommandErrorKind::InvalidRequest;
    default:
        return TCommandErrorKind::Failed;
    }
}

// FReason is built in the initializer list from FContent, which is declared before it, and FKind
// comes from the id. The Exception base gets an empty text, and FMessage is set once the reason
// and the line exist.
ECommandError::ECommandError(std::string AFileName, TCommandMessage AMessage, int64_t ALineNo)
    : Exception(std::string()), FFileName(std::move(AFileName)), FContent(std::move(AMessage)),
      FReason(DisplayText(EnglishText(FContent))), FLineNo(ALineNo), FKind(KindOf(FContent.Id))
{
    FMessage = Described(FFileName, FReason, FLineNo);
}

// The reason text goes in as a Text message, so Reason() is that text. KindOf(Text) would give
// Failed, so the kind the caller gives replaces it afterwards.
ECommandError::ECommandError(std::string AFileName, std::string AReason, int64_t ALineNo, TCommandErrorKind AKind)
    : ECommandError(std::move(AFileName), TCommandMessage{TMessageId::Text, {std::move(AReason)}}, ALineNo)
{
    FKind = AKind;
}

std::string TCommandWarning::Text() const
{
    // A warning never carries a line number.
    return Described(FileName, DisplayText(EnglishText(Message)), 0);
}

void RaiseCommandError(const std::string& FileName, TMessageId Id, std::vector<std::string> Args)
{
    throw ECommandError(FileName, TCommandMessage{Id, std::move(Args)});
}

void RaiseAsCommandError(const std::string& Input, const std::string& Output)
{
    try {
        // Rethrowing what is being handled lets the catch clauses below sort it by type; called
        // with no exception active, this throw ends the program.
        throw;
    } catch (const ECommandError&) {
        // An ECommandError leaves unchanged, with its file, line and kind.
        throw;
    } catch (const EStreamCancelled&) {
        RaiseCommandError(Input, TMessageId::Cancelled);
    } catch (const EHexPairError& e) {
        // Pair, lone-digit and header-among-pairs errors keep the line number of the error they
        // replace.
        throw ECommandError(Input, TCommandMessage{TMessageId::BadPair, {e.Pair}}, e.LineNo);
    } catch (const ELoneDigit& e) {
        throw ECommandError(Input, TCommandMessage{TMessageId::LoneDigit, {e.Digit}}, e.LineNo);
    } catch (const EHeaderAmongPairs& e) {
        throw ECommandError(Input, TCommandMessage{TMessageId::HeaderAmongPairs, {}}, e.LineNo);
    } catch (const EHeaderDamaged& e) {
        // A damaged header is reported without a line number.
        RaiseCommandError(Input, TMessageId::DamagedHeader, {e.Detail});
    } catch (const EReadError& e) {
        const std::string reason = AfterPrefix(e.Message(), SReadError);
        // A read error whose text is exactly the prefix, or the prefix with a reason after it,
        // becomes ReadFailed with that reason (possibly empty); any other text is kept whole as
        // Text.
        if (e.Message() == SReadError || !reason.empty())
            RaiseCommandError(Input, TMessageId::ReadFailed, {reason});
        RaiseCommandError(Input, TMessageId::Text, {e.Message()});
    } catch (const ERangeError&) {
        // The run-time's "Range check error" means a count past what the converter keeps.
        RaiseCommandError(Input, TMessageId::Text, {"holds more lines than the window's converter keeps (2,147,483,647)"});
    } catch (const ENameTakenError&) {
        // Made by someone else while the command wrote.
        RaiseCommandError(Output, TMessageId::OutputExists);
    } catch (const EOutputExistsError&) {
        // The same, from a save of the converter's.
        RaiseCommandError(Output, TMessageId::OutputExists);
    } catch (const EFolderRefusedError& e) {
        // The saved errno becomes the system's text in the second argument.
        RaiseCommandError(Output, TMessageId::OutputFolderRefused, {e.Folder, std::strerror(e.Err)});
    } catch (const EReplaceRefusedError& e) {
        // Sticky is passed as the word "sticky", which is what chooses the sticky-folder text in
        // EnglishText.
        RaiseCommandError(Output, TMessageId::OutputFileRefused, {e.Sticky ? "sticky" : "", std::strerror(e.Err)});
    } catch (const EWriteError& e) {
        const std::string reason = AfterPrefix(e.Message(), SWriteError);
        if (e.Message() == SWriteError || !reason.empty())
            RaiseCommandError(Output, TMessageId::WriteFailed, {reason});
        RaiseCommandError(Output, TMessageId::Text, {e.Message()});
    } catch (const Exception& e) {
        // Catch clauses are tried in order, so the specific types above win over this general one;
        // an exception of a type not listed here leaves the function as it was thrown.
        RaiseCommandError(Output, TMessageId::Text, {e.Message()});
    } catch (const std::bad_alloc&) {
        RaiseCommandError(Output, TMessageId::NotEnoughMemory);
    }
}
