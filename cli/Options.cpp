#include "cli/Options.h"

#include <getopt.h>

#include "rtl/SysUtils.h"

namespace {

const char* const ToTextUsage =
    "Usage: hexquill-cli to-text [-l N] [-d TEXT] [--no-header] [--checksum] [--name NAME]\n"
    "                            [-o PATH] [-f] [-q] FILE...\n";
const char* const RestoreUsage = "Usage: hexquill-cli restore [-o PATH] [-f] [-q] FILE...\n";

const char* const GeneralHelp =
    "Usage: hexquill-cli to-text [OPTION]... FILE...\n"
    "       hexquill-cli restore [OPTION]... FILE...\n"
    "       hexquill-cli -h | --help | -V | --version\n"
    "\n"
    "to-text  writes each FILE as text: a header line of 0/1 digits recording the file's name,\n"
    "         description and size, then its bytes as upper-case hexadecimal pairs.\n"
    "restore  reads each text FILE and writes the bytes back under the name its header records.\n"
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
    "      --checksum        record the bytes' CRC-32 in the header; restore checks it\n"
    "      --name NAME       the name the header records for standard input (default none)\n"
    "  -o, --output PATH     write to PATH (a file, a folder, or - for standard output);\n"
    "                        with several files PATH must be a folder\n"
    "  -f, --force           replace an existing output\n"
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
    "  -o, --output PATH     write to PATH (a file, a folder, or - for standard output);\n"
    "                        with several files PATH must be a folder\n"
    "  -f, --force           replace an existing output\n"
    "  -q, --quiet           no progress bar\n"
    "  -h, --help            this help\n"
    "  -V, --version         the program's version\n"
    "\n"
    "Each written path is printed. Exit status: 0 when every file succeeded, 1 when one failed,\n"
    "2 for a usage error, 128 + the signal's number when interrupted.\n";

enum LongOnly : int { OptNoHeader = 256, OptChecksum, OptName };

const option ToTextOptions[] = {
    {"line-length", required_argument, nullptr, 'l'},
    {"description", required_argument, nullptr, 'd'},
    {"no-header", no_argument, nullptr, OptNoHeader},
    {"checksum", no_argument, nullptr, OptChecksum},
    {"name", required_argument, nullptr, OptName},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const option RestoreOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},        {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
};

TCliRequest UsageError(std::string Message, const char* Usage)
{
    TCliRequest r;
    r.Kind = TCliRequest::TKind::UsageError;
    r.Text = std::move(Message);
    r.Usage = Usage;
    return r;
}

bool IsDirectory(const std::string& Path)
{
    return DirectoryExists(Path);
}

} // namespace

std::string VersionText()
{
    return std::string("hexquill-cli ") + HQ_VERSION + "\n";
}

TCliRequest ParseCommandLine(int argc, char** argv)
{
    TCliRequest r;
    if (argc < 2)
        return UsageError("a command is needed: to-text or restore", GeneralHelp);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        r.Kind = TCliRequest::TKind::Help;
        r.Text = GeneralHelp;
        return r;
    }
    if (command == "-V" || command == "--version") {
        r.Kind = TCliRequest::TKind::Version;
        r.Text = VersionText();
        return r;
    }
    TCliOptions& o = r.Options;
    if (command == "restore")
        o.ToText = false;
    else if (command != "to-text")
        return UsageError("unknown command '" + command + "' (to-text or restore)", GeneralHelp);
    const char* usage = o.ToText ? ToTextUsage : RestoreUsage;

    // The command's own arguments, with the command in the program's place.
    std::vector<char*> args(argv + 1, argv + argc);
    args.push_back(nullptr);
    const int n = argc - 1;
    ::opterr = 0;
    ::optind = 0; // 0 makes glibc start afresh (the parse may run more than once in a process)
    std::optional<std::string> error;
    bool help = false, version = false;
    const char* shortOptions = o.ToText ? ":l:d:o:fqhV" : ":o:fqhV";
    const option* table = o.ToText ? ToTextOptions : RestoreOptions;
    for (;;) {
        const int c = ::getopt_long(n, args.data(), shortOptions, table, nullptr);
        if (c == -1)
            break;
        // The argument getopt just looked at, for messages about it.
        const std::string arg = ::optind > 0 && ::optind <= n ? args[static_cast<size_t>(::optind - 1)] : "";
        switch (c) {
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
            break;
        case 'l': {
            const std::string v = ::optarg;
            int32_t value;
            if (!TryStrToInt(v, value) || v.find('$') != std::string::npos || value < 0 || value > 100) {
                if (!error)
                    error = "--line-length must be a whole number from 0 to 100, not '" + v + "'";
            } else {
                o.LineLength = value;
            }
            break;
        }
        case 'd':
            o.Description = ::optarg;
            break;
        case OptNoHeader:
            o.NoHeader = true;
            break;
        case OptChecksum:
            o.Checksum = true;
            break;
        case OptName:
            o.Name = ::optarg;
            break;
        case 'o':
            o.Output = ::optarg;
            if (o.Output->empty() && !error)
                error = "--output needs a path";
            break;
        case 'f':
            o.Force = true;
            break;
        case 'q':
            o.Quiet = true;
            break;
        case ':':
            if (!error)
                error =
                    (arg.rfind("--", 0) == 0 ? arg : std::string("-") + static_cast<char>(::optopt)) + " needs a value";
            break;
        default:
            if (!error) {
                const std::string shown = arg.rfind("--", 0) == 0 ? arg.substr(0, arg.find('='))
                                                                  : std::string("-") + static_cast<char>(::optopt);
                error = "unknown option '" + shown + "' for " + command;
            }
            break;
        }
    }
    // Help wins over everything else on the line, then the version.
    if (help) {
        r.Kind = TCliRequest::TKind::Help;
        r.Text = o.ToText ? ToTextHelp : RestoreHelp;
        return r;
    }
    if (version) {
        r.Kind = TCliRequest::TKind::Version;
        r.Text = VersionText();
        return r;
    }
    if (error)
        return UsageError(*error, usage);
    for (int i = ::optind; i < n; ++i)
        o.Files.emplace_back(args[static_cast<size_t>(i)]);
    if (o.Files.empty())
        return UsageError("no file given", usage);
    size_t stdinCount = 0;
    for (const std::string& f : o.Files)
        stdinCount += f == StandardStream;
    if (stdinCount > 1)
        return UsageError("standard input (-) can be read only once", usage);
    if (o.Name && stdinCount == 0)
        return UsageError("--name names standard input: give - as the file", usage);
    if (o.Checksum && o.NoHeader)
        return UsageError("--checksum is kept in the header line, which --no-header leaves out", usage);
    if (o.Output && o.Files.size() > 1 && (*o.Output == StandardStream || !IsDirectory(*o.Output)))
        return UsageError("with several files, --output must name an existing folder", usage);
    return r;
}
