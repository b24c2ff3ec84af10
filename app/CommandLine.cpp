#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>

#include "hexquill/Version.h"

namespace {

// The options QGuiApplication and QApplication take for themselves (with one dash or two).
constexpr const char* ToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "title", "name", "dialogs",
    "fontengine", "visual", "cmap",
};
constexpr const char* ToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool IsOneOf(const std::string& Name, const auto& Names)
{
    return std::any_of(std::begin(Names), std::end(Names), [&](const char* n) { return Name == n; });
}

// How many arguments a toolkit option at Arg takes up (with its value): 0 when it is none.
size_t ToolkitOptionLength(const std::string& Arg)
{
    if (Arg.size() < 2 || Arg[0] != '-')
        return 0;
    std::string name = Arg.substr(Arg[1] == '-' ? 2 : 1);
    const size_t equals = name.find('=');
    if (equals != std::string::npos)
        return IsOneOf(name.substr(0, equals), ToolkitOptionsWithValue) ? 1 : 0;
    if (IsOneOf(name, ToolkitOptionsWithValue))
        return 2;
    return IsOneOf(name, ToolkitFlags) ? 1 : 0;
}

} // namespace

TStartOptions ParseCommandLine(const std::vector<std::string>& Args)
{
    TStartOptions o;
    bool optionsEnd = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (!optionsEnd && (a == "--help" || a == "-h"))
            o.Help = true;
        else if (!optionsEnd && a == "--version")
            o.Version = true;
        else if (!optionsEnd && a == "--")
            optionsEnd = true;
        else if (const size_t length = optionsEnd ? 0 : ToolkitOptionLength(a)) {
            if (i + length > Args.size() && o.Error.empty())
                o.Error = "option '" + a + "' needs a value";
            i += length - 1;
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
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
