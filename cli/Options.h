#pragma once
// The command line of hexquill-cli: its commands, options and help texts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// "-" as a file or an output: standard input or standard output.
inline constexpr const char* StandardStream = "-";

struct TCliOptions {
    bool ToText = true;
    // check: read each text as restore does, write nothing.
    bool Check = false;
    // page: write a copy of the page that restores and converts in a browser.
    bool Page = false;
    int32_t LineLength = 32;
    std::optional<std::string> Description;
    bool NoHeader = false;
    // --checksum and --no-checksum as given; the checks are on unless --no-checksum or
    // --no-header leaves them out (RecordsChecks).
    bool Checksum = false;
    bool NoChecksum = false;
    bool RecordsChecks() const noexcept { return !NoChecksum && !NoHeader; }
    // The name recorded for standard input.
    std::optional<std::string> Name;
    std::optional<std::string> Output;
    bool Quiet = false;
    bool Force = false;
    // Sync every output to the disk before going on.
    bool Sync = false;
    // Write the text in parts of at most this many bytes each (0: one text).
    uint64_t PartSize = 0;
    // Recovery data of about this share of the text (0: none).
    unsigned Recovery = 0;
    std::vector<std::string> Files;
};

// What the command line asks for: a run, a help or version text to print, or a usage error.
struct TCliRequest {
    enum class TKind { Run, Help, Version, UsageError } Kind = TKind::Run;
    TCliOptions Options;
    std::string Text;  // the help text, or the usage error's message
    std::string Usage; // the short usage lines of the command (for a usage error)
};

TCliRequest ParseCommandLine(int argc, char** argv);

std::string VersionText();
