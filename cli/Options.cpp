/*
 * Turns the program's arguments into one TCliRequest: help text, version text, a usage error with
 * the command's usage lines, or a run with filled-in TCliOptions. ParseCommandLine takes the
 * command from argv[1] and chooses that command's short-option string and long-option table. It
 * runs getopt_long over the remaining words, and TakeOption folds each result into the options and
 * a TParseState that keeps the first error plus the help and version flags. Once the options parse
 * cleanly, the words left over become Files, and FilesProblem rejects combinations that cannot run
 * together. Help beats version, and version beats any error.
 */
#include "cli/Options.h"

#include <getopt.h>

#include "engine/CommandMessages.h"
#include "hexquill/Version.h"
#include "rtl/SysUtils.h"

namespace {

// A command's usage lines, returned with each usage error for that command.
const char* const ToTextUsage =
    "Usage: hexquill-cli to-text [-l N] [-d TEXT] [--no-header] [--no-checksum] [--name NAME]\n"
    "                            [--part-size SIZE] [--recovery PERCENT] [-o PATH] [-f] [--sync] [-q]\n"
    "                            FILE...\n";
const char* const RestoreUsage = "Usage: hexquill-cli restore [-o PATH] [-f] [--sync] [-q] FILE...\n";
const char* const CheckUsage = "Usage: hexquill-cli check [-q] FILE...\n";
const char* const PageUsage = "Usage: hexquill-cli page [-o PATH] [-f]\n";

// Serves both as the answer to a bare -h or --help and as the usage when the command is missing or
// unknown.
const char* const GeneralHelp =
    "Usage: hexquill-cli to-text [OPTION]... FILE...\n"
    "       hexquill-cli restore [OPTION]... FILE...\n"
    "       hexquill-cli check [OPTION]... FILE...\n"
    "       hexquill-cli page [OPTION]...\n"
    "       hexquill-cli -h | --help | -V | --version\n"
    "\n"
    "to-text  writes each FILE as text: a header line of 0/1 digits recording the file's name,\n"
    "         description and size, then its bytes as upper-case hexadecimal pairs.\n"
    "restore  reads each text FILE and writes the bytes back under the name its header records.\n"
    "check    reads each text FILE with every check restore makes, and writes nothing.\n"
    "page     writes a copy of the page that restores and converts texts in any web browser,\n"
    "         offline: send it with a text to one who has no Hexquill.\n"
    "\n"
    "FILE - is standard input. 'hexquill-cli COMMAND --help' lists the command's options.\n"
    "Exit status: 0 when every file succeeded, 1 when one failed, 2 for a usage error,\n"
    "128 + the signal's number when interrupted.\n";

const char* const ToTextHelp =
    "Usage: hexquill-cli to-text [OPTION]... FILE...\n"
    "Writes each FILE's text form beside it, named after FILE up to its first dot, with \".txt\"\n"
    "(x.txt gives x.txt.txt). FILE - reads standard input; its text goes to standard output\n"
    "unless -o says otherwise.\n"
    "\n"
    "  -l, --line-length N   bytes per line, 0 to 100 (default 32; 0 puts all bytes on one line)\n"
    "  -d, --description TEXT  the header's description (no '|', '>' or control characters)\n"
    "      --no-header       no header line (restoring then needs -o)\n"
    "      --no-checksum     leave out the checks the header records by default (the bytes'\n"
    "                        CRC-32 and a check of the header itself): the plain text that\n"
    "                        earlier versions write and read\n"
    "      --checksum        record the checks (the default; the last of the two counts)\n"
    "      --name NAME       the name the header records for standard input (default none)\n"
    "      --part-size SIZE  write the text in numbered parts of at most SIZE bytes each,\n"
    "                        header included (SIZE takes a k or M suffix: 1024 or 1048576),\n"
    "                        named NAME.partNN-of-MM.txt so that they sort in order; each\n"
    "                        part's header names the file and places the part in it\n"
    "      --recovery PERCENT  add recovery data of about PERCENT (1 to 100) of the text,\n"
    "                        for repairing lines a channel lost, changed or swapped (restore\n"
    "                        does not repair from it yet)\n"
    "  -o, --output PATH     write to PATH (a file, a folder, or - for standard output);\n"
    "                        with several files PATH must be a folder\n"
    "  -f, --force           replace an existing regular file\n"
    "      --sync            sync each output to the disk before going on\n"
    "  -q, --quiet           no progress bar\n"
    "  -h, --help            this help\n"
    "  -V, --version         the program's version\n"
    "\n"
    "Each written path is printed. Exit status: 0 when every file succeeded, 1 when one failed,\n"
    "2 for a usage error, 128 + the signal's number when interrupted.\n";

const char* const RestoreHelp =
    "Usage: hexquill-cli restore [OPTION]... FILE...\n"
    "Writes the bytes of each text FILE back beside it under the name its header records, after\n"
    "checking them against the header's size (and checksum, when it has one). FILE - reads\n"
    "standard input and writes into the current folder.\n"
    "\n"
    "The parts of a file (to-text --part-size) are joined in any order: given as files, or\n"
    "several in one text with other text between them (a mail thread, a saved chat). The file\n"
    "is written once every part is there and every check passes; until then nothing is, and\n"
    "the message names the parts that are missing or damaged. A part given twice is used once.\n"
    "\n"
    "  -o, --output PATH     write to PATH (a file, a folder, or - for standard output);\n"
    "                        with several files PATH must be a folder, unless they hold\n"
    "                        the parts of one file\n"
    "  -f, --force           replace an existing regular file\n"
    "      --sync            sync each output to the disk before going on\n"
    "  -q, --quiet           no progress bar\n"
    "  -h, --help            this help\n"
    "  -V, --version         the program's version\n"
    "\n"
    "Each written path is printed. Exit status: 0 when every file succeeded, 1 when one failed,\n"
    "2 for a usage error, 128 + the signal's number when interrupted.\n";

const char* const CheckHelp =
    "Usage: hexquill-cli check [OPTION]... FILE...\n"
    "Reads each text FILE with every check restore makes (the header, the pairs, their count and\n"
    "checksum) and writes nothing. FILE - reads standard input. For each whole text it prints\n"
    "\n"
    "  FILE: NAME, N bytes, checksum matched\n"
    "\n"
    "where NAME is the name its header records (\"no header\" for a text without one) and the\n"
    "checksum is \"matched\" or \"none recorded\"; for a file in parts, joined as restore\n"
    "joins them, \", parts 1-N of N\" follows. What is wrong with any other (the parts missing\n"
    "or damaged among them) goes to standard error.\n"
    "\n"
    "  -q, --quiet           no progress bar\n"
    "  -h, --help            this help\n"
    "  -V, --version         the program's version\n"
    "\n"
    "Exit status: 0 when every text would restore, 1 when one would not, 2 for a usage error,\n"
    "128 + the signal's number when interrupted.\n";

const char* const PageHelp =
    "Usage: hexquill-cli page [OPTION]...\n"
    "Writes a copy of hexquill.html: one file that restores texts and converts files in any web\n"
    "browser (Windows, macOS, a phone), with no network and nothing installed. Attach it to a\n"
    "text you send to one who has no Hexquill. It is written as hexquill.html in the current\n"
    "folder unless -o says otherwise.\n"
    "\n"
    "  -o, --output PATH     write to PATH (a file, or a folder to write hexquill.html in)\n"
    "  -f, --force           replace an existing regular file\n"
    "  -h, --help            this help\n"
    "  -V, --version         the program's version\n"
    "\n"
    "The path written is printed. Exit status: 0 when it was written, 1 when not, 2 for a usage\n"
    "error.\n";

// Long-only codes start at 256, so they can never equal a short option's character, which
// getopt_long returns as a value from 0 to 255.
enum LongOnly : int { OptNoHeader = 256, OptChecksum, OptName, OptSync, OptPartSize, OptNoChecksum, OptRecovery };

// Each table ends in an all-zero entry, as getopt_long requires. An option that also has a short
// form uses that letter as its value, so TakeOption handles both spellings in one case.
const option ToTextOptions[] = {
    {"line-length", required_argument, nullptr, 'l'},
    {"description", required_argument, nullptr, 'd'},
    {"no-header", no_argument, nullptr, OptNoHeader},
    {"checksum", no_argument, nullptr, OptChecksum},
    {"no-checksum", no_argument, nullptr, OptNoChecksum},
    {"name", required_argument, nullptr, OptName},
    {"part-size", required_argument, nullptr, OptPartSize},
    {"recovery", required_argument, nullptr, OptRecovery},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"sync", no_argument, nullptr, OptSync},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const option CheckOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const option PageOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"force", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Only options listed in the running command's table are accepted: restore has no -l, so there
// getopt_long returns '?' and it is reported as unknown.
const option RestoreOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"force", no_argument, nullptr, 'f'},
    {"sync", no_argument, nullptr, OptSync},     {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

TCliRequest UsageError(std::string Message, const char* Usage)
{
    TCliRequest r;
    r.Kind = TCliRequest::TKind::UsageError;
    r.Text = std::move(Message);
    r.Usage = Usage;
    return r;
}

// Used by FilesProblem for the to-text rule that several files need an existing folder as
// --output.
bool IsDirectory(const std::string& Path)
{
    return DirectoryExists(Path);
}

TCliRequest Answer(TCliRequest::TKind Kind, std::string Text)
{
    TCliRequest r;
    r.Kind = Kind;
    r.Text = std::move(Text);
    return r;
}

// What the options say besides their values: the first error, and whether help or the version
// was asked for (those win over an error).
struct TParseState {
    // Only the first message is kept, through Fail.
    std::optional<std::string> Error;
    bool Help = false;
    bool Version = false;

    // Later failures are dropped, so the user sees the first bad option on the line.
    void Fail(std::string Message)
    {
        if (!Error)
            Error = std::move(Message);
    }
};

// "7000000", "500k", "7M": a size in bytes, at least one.
std::optional<uint64_t> PartSizeOf(const std::string& Text)
{
    // Digits are read until the first non-digit. The bound is checked before each multiply so that
    // value * 10 + 9 can never wrap.
    size_t digits = 0;
    uint64_t value = 0;
    for (; digits < Text.size() && Text[digits] >= '0' && Text[digits] <= '9'; ++digits) {
        if (value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(Text[digits] - '0');
    }
    const std::string suffix = Text.substr(digits);
    // Any suffix other than nothing, k, K or M gives unit 0. For example, "500k" gives 500 * 1024
    // = 512000, while "7m" and "7 M" are refused.
    const uint64_t unit = suffix.empty() ? 1 : suffix == "k" || suffix == "K" ? 1024 : suffix == "M" ? 1024 * 1024 : 0;
    // Refuses no digits ("k", ""), a zero size ("0M"), an unknown suffix, and a product that would
    // pass UINT64_MAX.
    if (digits == 0 || unit == 0 || value == 0 || value > UINT64_MAX / unit)
        return std::nullopt;
    return value * unit;
}

// One option getopt found; Arg is the argument it looked at, for messages.
void TakeOption(int C, const std::string& Arg, const std::string& Command, TCliOptions& o, TParseState& State)
{
    switch (C) {
    case 'h':
        State.Help = true;
        break;
    case 'V':
        State.Version = true;
        break;
    case 'l': {
        const std::string v = ::optarg;
        int32_t value;
        // Taken only when TryStrToInt reads it, it has no '$' and it lies in 0..100. "32" and "0"
        // are accepted; "101", "-1" and "3x" fail.
        if (!TryStrToInt(v, value) || v.find('$') != std::string::npos || value < 0 || value > 100)
            State.Fail("--line-length must be a whole number from 0 to 100, not '" + v + "'");
        else
            o.LineLength = value;
        break;
    }
    case 'd':
        o.Description = ::optarg;
        break;
    case OptNoHeader:
        o.NoHeader = true;
        break;
    // Each of the two cases sets one flag and clears the other, so "--no-checksum --checksum" ends
    // with Checksum true and NoChecksum false.
    case OptChecksum: // the last of the two given counts
        o.Checksum = true;
        o.NoChecksum = false;
        break;
    case OptNoChecksum:
        o.NoChecksum = true;
        o.Checksum = false;
        break;
    case OptName:
        o.Name = ::optarg;
        break;
    case 'o':
        o.Output = ::optarg;
        // An empty -o '' is an error rather than meaning the current folder.
        if (o.Output->empty())
            State.Fail("--output needs a path");
        break;
    case 'f':
        o.Force = true;
        break;
    case 'q':
        o.Quiet = true;
        break;
    case OptSync:
        o.Sync = true;
        break;
    case OptPartSize: {
        const std::optional<uint64_t> size = PartSizeOf(::optarg);
        if (!size)
            State.Fail("--part-size must be a whole number of bytes, with k or M after it for 1024 or 1048576, not '" +
                       std::string(::optarg) + "'");
        else
            o.PartSize = *size;
        break;
    }
    case OptRecovery: {
        const std::string v = ::optarg;
        int32_t value;
        if (!TryStrToInt(v, value) || v.find('$') != std::string::npos || value < 1 || value > 100)
            State.Fail("--recovery must be a whole number from 1 to 100 (percent of the text), not '" + v + "'");
        else
            o.Recovery = static_cast<unsigned>(value);
        break;
    }
    // getopt_long returns ':' for a missing value only because shortOptions begins with ':'. A
    // long option is named as written, a short one by optopt, for example "-o needs a value".
    case ':':
        State.Fail((Arg.rfind("--", 0) == 0 ? Arg : std::string("-") + static_cast<char>(::optopt)) + " needs a value");
        break;
    default: {
        // A long option is shown without its value, so "--lines=5" appears as "--lines"; a short
        // one comes from optopt.
        const std::string shown = Arg.rfind("--", 0) == 0 ? Arg.substr(0, Arg.find('='))
                                                          : std::string("-") + static_cast<char>(::optopt);
        State.Fail("unknown option '" + shown + "' for " + Command);
        break;
    }
    }
}

// What is wrong with the files given together with the options, if anything.
std::optional<std::string> FilesProblem(const TCliOptions& o)
{
    // Page writes one copy wherever -o says, so any file at all is an error.
    if (o.Page)
        return o.Files.empty() ? std::nullopt
                               : std::optional<std::string>("page takes no file: -o names where the copy goes");
    if (o.Files.empty())
        return "no file given";
    // Every "-" counts, since a second read of standard input would find it already used up.
    size_t stdinCount = 0;
    for (const std::string& f : o.Files)
        stdinCount += f == StandardStream;
    if (stdinCount > 1)
        return "standard input (-) can be read only once";
    // A --name without "-" among the files has nothing to name.
    if (o.Name && stdinCount == 0)
        return "--name names standard input: give - as the file";
    // Requests the engine refuses are refused here as usage errors, in the engine's words.
    if (o.Checksum && o.NoHeader)
        return "--checksum with --no-header: " + EnglishText({TMessageId::ChecksumNeedsHeader, {}});
    if (o.PartSize && o.NoHeader)
        return "--part-size with --no-header: " + EnglishText({TMessageId::PartsNeedHeader, {}});
    // The message names whichever of the two flags removed what recovery needs.
    if (o.Recovery && !o.RecordsChecks())
        return std::string("--recovery needs the header line and its checksum, which ") +
               (o.NoHeader ? "--no-header" : "--no-checksum") + " leaves out";
    if (o.Recovery && o.PartSize)
        return "--recovery does not go with --part-size yet";
    // Parts must be separate files: refused when -o is "-", or with no -o when "-" is among the
    // inputs. For example, "to-text --part-size 1M -" would send its text to standard output.
    if (o.PartSize && (o.Output ? *o.Output == StandardStream : stdinCount > 0))
        return "--part-size: " + EnglishText({TMessageId::PartsNeedFiles, {}}) + " (give -o)";
    // The parts of one file may come in several texts: restore writes the one output from them.
    if (o.ToText && o.Output && o.Files.size() > 1 && (*o.Output == StandardStream || !IsDirectory(*o.Output)))
        return "with several files, --output must name an existing folder";
    return std::nullopt;
}

} // namespace

// Ends in a newline, like the help texts.
std::string VersionText()
{
    return std::string("hexquill-cli ") + HexquillVersion + "\n";
}

TCliRequest ParseCommandLine(int argc, char** argv)
{
    // Help and version are recognized here only as argv[1]; after a command, TakeOption handles
    // them as options.
    if (argc < 2)
        return UsageError("a command is needed: to-text, restore, check or page", GeneralHelp);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help")
        return Answer(TCliRequest::TKind::Help, GeneralHelp);
    if (command == "-V" || command == "--version")
        return Answer(TCliRequest::TKind::Version, VersionText());
    TCliRequest r;
    TCliOptions& o = r.Options;
    if (command == "restore" || command == "check") {
        o.ToText = false;
        o.Check = command == "check";
    } else if (command == "page") {
        o.ToText = false;
        o.Page = true;
    } else if (command != "to-text") {
        return UsageError("unknown command '" + command + "' (to-text, restore, check or page)", GeneralHelp);
    }
    // Chosen once, then used for every usage error this command returns.
    const char* usage = o.Page ? PageUsage : o.ToText ? ToTextUsage : o.Check ? CheckUsage : RestoreUsage;

    // The command's own arguments, with the command in the program's place.
    std::vector<char*> args(argv + 1, argv + argc);
    // The command word sits in getopt's program-name slot, and the null entry ends the array as
    // argv's does. n counts the words without that null.
    args.push_back(nullptr);
    const int n = argc - 1;
    ::opterr = 0;
    ::optind = 0; // 0 makes glibc start afresh (the parse may run more than once in a process)
    TParseState state;
    // A leading ':' makes a missing value come back as ':' instead of '?'. With opterr at 0,
    // getopt prints nothing itself, and all messages come from TakeOption.
    const char* shortOptions = o.Page ? ":o:fhV" : o.ToText ? ":l:d:o:fqhV" : o.Check ? ":qhV" : ":o:fqhV";
    const option* table = o.Page ? PageOptions : o.ToText ? ToTextOptions : o.Check ? CheckOptions : RestoreOptions;
    for (int c; (c = ::getopt_long(n, args.data(), shortOptions, table, nullptr)) != -1;) {
        // The word just before optind is the one getopt_long last consumed. It is empty when
        // optind lies outside 1..n, so an out-of-range index is never used.
        const std::string arg = ::optind > 0 && ::optind <= n ? args[static_cast<size_t>(::optind - 1)] : "";
        TakeOption(c, arg, command, o, state);
    }
    // Help wins over everything else on the line, then the version.
    if (state.Help)
        return Answer(TCliRequest::TKind::Help, o.Page ? PageHelp : o.ToText ? ToTextHelp : o.Check ? CheckHelp : RestoreHelp);
    if (state.Version)
        return Answer(TCliRequest::TKind::Version, VersionText());
    if (state.Error)
        return UsageError(*state.Error, usage);
    // GNU getopt_long moves non-option words behind the options, so from optind on every word is a
    // file, even one given before an option.
    for (int i = ::optind; i < n; ++i)
        o.Files.emplace_back(args[static_cast<size_t>(i)]);
    // Files are checked only after the options parsed cleanly, so an option error is reported
    // first.
    if (const auto problem = FilesProblem(o))
        return UsageError(*problem, usage);
    return r;
}
