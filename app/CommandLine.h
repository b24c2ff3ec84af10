#pragma once
// The window program's command line: hexquill [--help | --version | FILE].

#include <string>
#include <vector>

struct TStartOptions {
    bool Help = false;
    bool Version = false;
    std::string File;  // shown at start when given
    std::string Error; // a usage error: print it with the usage and exit 2
};

// Args without the program's name. --help and --version win over anything else. The toolkit's
// own options (-platform NAME, -style=NAME, -reverse, ...) are left for the toolkit, so the whole
// command line can be judged before the toolkit opens the display.
TStartOptions ParseCommandLine(const std::vector<std::string>& Args);
std::string UsageText();
std::string VersionText();
