// The page's entry to the engine: the commands the command line runs (RestoreToFile,
// ConvertToText), called on the files the page put in the file system, their results handed back
// as JSON, each message in English (the engine's wording) and in Chinese (the window's table).
// Nothing here reads or writes a text itself.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandMessageTable.h"
#include "engine/Commands.h"
#include "web/PageDisk.h"
#include "hexquill/Version.h"

namespace {

// Where the page's worker puts the outputs; it empties the folder before each command.
// The page's files are one flat folder: outputs go beside the texts, under their own names.
constexpr const char* OutputFolder = "";

TPageDisk& PageDisk()
{
    static TPageDisk disk;
    return disk;
}

std::string Json(const std::string& S)
{
    std::string out = "\"";
    for (const unsigned char c : S) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Message(const std::string& English, const std::string& Chinese)
{
    return "{\"en\":" + Json(English) + ",\"zh\":" + Json(Chinese) + "}";
}

std::string Message(const ECommandError& E)
{
    return Message(E.Message(), CommandMessageAbout(E.FileName(), E.LineNo(), CommandMessageText(E.Content())));
}

std::string Message(const TCommandWarning& W)
{
    return Message(W.Text(), CommandMessageAbout(W.FileName, 0, CommandMessageText(W.Message)));
}

std::string List(const std::vector<std::string>& Items)
{
    std::string out = "[";
    for (size_t i = 0; i < Items.size(); ++i)
        out += (i ? "," : "") + Items[i];
    return out + "]";
}

std::string Warnings(const TCommandResult& R)
{
    std::vector<std::string> all;
    for (const TCommandWarning& w : R.Warnings)
        all.push_back(Message(w));
    return List(all);
}

// One file a text gave (or failed to give).
std::string FileFound(const std::string& Text, const TTextSummary& Summary, uint32_t Parts, bool Checksummed,
                      const std::string& Output, const ECommandError* Error)
{
    std::string out = "{\"text\":" + Json(Text) + ",\"headerFound\":" + (Summary.HeaderFound ? "true" : "false");
    if (Summary.HeaderFound)
        out += ",\"name\":" + Json(Summary.Header.FileName) + ",\"size\":" + std::to_string(Summary.Header.Size) +
               ",\"description\":" + Json(Summary.Header.Description);
    out += ",\"bytes\":" + std::to_string(Summary.Bytes) + ",\"parts\":" + std::to_string(Parts) +
           ",\"checksummed\":" + (Checksummed ? "true" : "false");
    if (Error)
        out += ",\"error\":" + Message(*Error);
    else
        out += ",\"output\":" + Json(Output);
    return out + "}";
}

std::vector<std::string> Lines(const char* Text)
{
    std::vector<std::string> out;
    std::string s = Text;
    for (size_t at = 0; at <= s.size();) {
        const size_t end = std::min(s.find('\n', at), s.size());
        if (end > at)
            out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string Answer;

const char* Answered(std::string S)
{
    Answer = std::move(S);
    return Answer.c_str();
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* hq_version()
{
    return HexquillVersion;
}

// Restores the texts named (one a line, in the current folder) into the output folder as the
// command line's restore does with them all given: each text in turn, the parts of a file looked
// for among the texts after it. Answers a list of runs, each with its files found.
EMSCRIPTEN_KEEPALIVE const char* hq_restore(const char* Names)
{
    const std::vector<std::string> texts = Lines(Names);
    std::vector<std::string> textsRead;
    TProducedFiles produced;
    std::vector<std::string> runs;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (std::find(textsRead.begin(), textsRead.end(), texts[i]) != textsRead.end())
            continue;
        TRestoreRequest request;
        request.TextFile = texts[i];
        request.Output = OutputFolder;
        request.Disk = &PageDisk();
        request.Produced = &produced;
        for (size_t k = i + 1; k < texts.size(); ++k)
            if (std::find(textsRead.begin(), textsRead.end(), texts[k]) == textsRead.end())
                request.MoreTexts.push_back(texts[k]);
        request.TextsRead = &textsRead;
        std::string run = "{\"text\":" + Json(texts[i]);
        try {
            const TCommandResult result = RestoreToFile(request);
            std::vector<std::string> files;
            if (result.Joined.empty()) {
                files.push_back(FileFound(texts[i], result.Text, 0, result.Text.HeaderFound && result.Text.Header.Crc32,
                                          result.OutputPath, nullptr));
            } else {
                for (const TJoinedFile& f : result.Joined)
                    files.push_back(FileFound(f.TextFile, f.Text, f.Parts, f.Checksummed, f.OutputPath,
                                              f.Error ? &*f.Error : nullptr));
            }
            run += ",\"warnings\":" + Warnings(result) + ",\"files\":" + List(files);
        } catch (const ECommandError& e) {
            run += ",\"warnings\":[],\"files\":[],\"error\":" + Message(e);
        } catch (const std::exception& e) {
            run += ",\"warnings\":[],\"files\":[],\"error\":" + Message(texts[i] + ": " + e.what(), texts[i] + ": " + e.what());
        }
        runs.push_back(run + "}");
    }
    return Answered(List(runs));
}

// Converts the file named (in the current folder) into the output folder as the command line's
// to-text does; PartSize 0 for one text. Answers the texts written, or the refusal.
EMSCRIPTEN_KEEPALIVE const char* hq_convert(const char* Name, int LineLength, const char* Description, int Checksum,
                                            double PartSize)
{
    TConvertRequest request;
    request.Source = Name;
    request.Output = OutputFolder;
    request.Disk = &PageDisk();
    request.LineLength = LineLength;
    if (Description && *Description)
        request.Description = Description;
    request.Checksum = Checksum != 0;
    request.PartSize = static_cast<uint64_t>(PartSize);
    try {
        if (request.Description)
            ValidateDescription(*request.Description);
        TCommandResult result = ConvertToText(request);
        if (result.OutputPaths.empty())
            result.OutputPaths.push_back(result.OutputPath);
        std::vector<std::string> outputs;
        for (const std::string& p : result.OutputPaths)
            outputs.push_back(Json(p));
        return Answered("{\"outputs\":" + List(outputs) + ",\"warnings\":" + Warnings(result) + "}");
    } catch (const ECommandError& e) {
        return Answered("{\"outputs\":[],\"warnings\":[],\"error\":" + Message(e) + "}");
    } catch (const std::exception& e) {
        const std::string m = std::string(Name) + ": " + e.what();
        return Answered("{\"outputs\":[],\"warnings\":[],\"error\":" + Message(m, m) + "}");
    }
}

} // extern "C"
