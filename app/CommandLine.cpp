#include "app/CommandLine.h"

#include "hexquill/Version.h"

TStartOptions ParseCommandLine(const std::vector<std::string>& Args)
{
    TStartOptions o;
    bool optionsEnd = false;
    std::vector<std::string> files;
    for (const std::string& a : Args) {
        if (!optionsEnd && (a == "--help" || a == "-h"))
            o.Help = true;
        else if (!optionsEnd && a == "--version")
            o.Version = true;
        else if (!optionsEnd && a == "--")
            optionsEnd = true;
        else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            if (o.Error.empty())
                o.Error = "unknown option '" + a + "'";
        } else
            files.push_back(a);
    }
    if (files.size() > 1 && o.Error.empty())
        o.Error = "one file at a time";
    if (!files.empty())
        o.File = files.front();
    return o;
}

std::string UsageText()
{
    return "Usage: hexquill [FILE]\n"
           "Turns any file into a text form of hexadecimal pairs and back, in a window.\n"
           "FILE is shown in the window, ready to convert or restore.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "\n"
           "The command line tool is hexquill-cli.\n";
}

std::string VersionText()
{
    return std::string("hexquill ") + HexquillVersion + "\n";
}
