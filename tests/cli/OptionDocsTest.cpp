// What each command's --help lists is what the man page, the bash completion and the README offer:
// an option added to the program and left out of one of them (or one of them naming an option
// the program no longer has) fails here.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const Commands[] = {"to-text", "restore", "check", "page"};

struct TOption {
    std::string Short; // "-l", or empty
    std::string Long;  // "--line-length"
    std::string Value; // "N", or empty for an option without a value
};

// The program's standard output and standard error for Args.
std::string CliOutput(const std::string& Args)
{
    std::string out;
    FILE* p = ::popen((std::string(HQ_CLI_PATH) + " " + Args + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string Source(const std::string& Relative)
{
    std::ifstream in(std::string(HQ_SOURCE_DIR) + "/" + Relative, std::ios::binary);
    EXPECT_TRUE(in) << Relative;
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Collapsed(const std::string& Text)
{
    return std::regex_replace(Text, std::regex("\\s+"), " ");
}

// The option table of a command's help: "  -l, --line-length N   ..." or "      --sync   ...".
std::vector<TOption> HelpOptions(const std::string& Command)
{
    static const std::regex row("^  (?:(-[A-Za-z]), |    )(--[a-z][a-z-]*)(?: ([A-Z]+))? ");
    std::vector<TOption> options;
    for (const std::string& line : Lines(CliOutput(Command + " --help"))) {
        std::smatch m;
        if (std::regex_search(line, m, row))
            options.push_back({m[1], m[2], m[3]});
    }
    return options;
}

// "--part-size" as a man page writes it: "\-\-part\-size".
std::string ManEscaped(const std::string& Option)
{
    return std::regex_replace(Option, std::regex("-"), "\\-");
}

// The lines that name each item of the man page's OPTIONS section (those after ".TP").
std::vector<std::string> ManOptionItems()
{
    std::vector<std::string> items;
    bool inOptions = false, afterTp = false;
    for (const std::string& line : Lines(Source("cli/hexquill-cli.1"))) {
        if (line.rfind(".SH", 0) == 0)
            inOptions = line == ".SH OPTIONS";
        else if (inOptions && afterTp)
            items.push_back(line);
        afterTp = line == ".TP";
    }
    return items;
}

// The text between From and the first To after it; empty when From is not there.
std::string Between(const std::string& Text, const std::string& From, const std::string& To)
{
    const size_t at = Text.find(From);
    if (at == std::string::npos)
        return {};
    const size_t end = Text.find(To, at + From.size());
    return Text.substr(at + From.size(), end == std::string::npos ? std::string::npos : end - at - From.size());
}

std::set<std::string> OptionWords(const std::string& Text)
{
    static const std::regex word("(^|[\\s|'])(--?[A-Za-z][A-Za-z-]*)(?=[\\s|')]|$)");
    std::set<std::string> words;
    for (std::sregex_iterator i(Text.begin(), Text.end(), word), end; i != end; ++i)
        words.insert((*i)[2]);
    return words;
}

// The options the cases of a completion block match on ("        -o | --output)").
std::set<std::string> CasePatterns(const std::string& Block)
{
    static const std::regex pattern("^\\s+(-[-A-Za-z |]*)\\)\\s*$");
    std::set<std::string> options;
    for (const std::string& line : Lines(Block)) {
        std::smatch m;
        if (std::regex_search(line, m, pattern))
            options.merge(OptionWords(m[1]));
    }
    return options;
}

} // namespace

TEST(OptionDocsTest, EveryOptionOfTheHelpIsInTheManPageTheCompletionAndTheReadme)
{
    const std::vector<std::string> items = ManOptionItems();
    const std::string completion = Source("cli/hexquill-cli.bash-completion");
    const std::string readme = Source("README.md");
    // The options whose value the completion completes in a case of its own.
    const std::set<std::string> valueCases = CasePatterns(Between(completion, "case $prev in", "esac"));
    std::set<std::string> inHelp, withValue;
    for (const std::string command : Commands) {
        const std::vector<TOption> options = HelpOptions(command);
        ASSERT_FALSE(options.empty()) << command << ": no option table in its help";
        std::set<std::string> expected;
        for (const TOption& o : options) {
            const std::string shown = o.Long + (o.Short.empty() ? "" : " (" + o.Short + ")");
            // Its item in the man page, with the short form and the value's name beside it.
            const std::regex named(std::regex_replace(ManEscaped(o.Long), std::regex("\\\\"), "\\\\") + "(?![a-z\\\\])");
            bool found = false;
            for (const std::string& item : items) {
                if (!std::regex_search(item, named))
                    continue;
                found = true;
                if (!o.Short.empty()) {
                    EXPECT_NE(item.find(ManEscaped(o.Short) + " "), std::string::npos) << command << " " << shown << ": " << item;
                }
                if (!o.Value.empty()) {
                    EXPECT_TRUE(item.find("\\fI" + o.Value) != std::string::npos || item.find("\" " + o.Value) != std::string::npos)
                        << command << " " << shown << ": its value " << o.Value << " is not named in " << item;
                }
            }
            EXPECT_TRUE(found) << command << " " << shown << ": not among the man page's options";
            for (const std::string& form : {o.Short, o.Long}) {
                if (form.empty())
                    continue;
                expected.insert(form);
                inHelp.insert(form);
                if (!o.Value.empty()) {
                    withValue.insert(form);
                    // Without a case the value would complete as any file (a path only for -o).
                    EXPECT_TRUE(valueCases.count(form)) << command << " " << form << ": its value would complete as a file";
                }
            }
        }
        // The completion offers exactly the help's options for the command.
        const std::string block = Between(completion, "            " + command + ")", ";;");
        EXPECT_EQ(OptionWords(Between(block, "-W '", "'")), expected) << command << ": the completion's options";
        // The README's synopsis is the usage line the command prints on a usage error.
        const std::string usage = Between(CliOutput(command + " --no-such-option"), "Usage: ", "\nTry ");
        ASSERT_FALSE(usage.empty()) << command;
        EXPECT_NE(Collapsed(readme).find(Collapsed(usage)), std::string::npos)
            << command << ": the README's synopsis is not the usage line " << Collapsed(usage);
    }
    // Nothing the man page or the completion offers is an option the program lacks.
    for (const std::string& item : items)
        for (const std::string& option : OptionWords(std::regex_replace(item, std::regex("\\\\-"), "-")))
            EXPECT_TRUE(inHelp.count(option)) << option << ": in the man page's options, not in any command's help";
    for (const std::string& option : valueCases)
        EXPECT_TRUE(withValue.count(option)) << option << ": the completion completes a value for an option that takes none";
}
