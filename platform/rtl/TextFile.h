#pragma once
// Text-file output: open a named file for writing, write strings, end lines with CR LF, close.
// Every failure raises EInOutError with the system's reason and error number.

#include <memory>
#include <string>
#include <string_view>

class TextFile {
public:
    TextFile() = default;
    ~TextFile(); // closes a file still open, ignoring errors
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool IsOpen() const noexcept { return FHandle >= 0; }

private:
    friend void AssignFile(TextFile&, const std::string&);
    friend void Rewrite(TextFile&);
    friend void Write(TextFile&, std::string_view);
    friend void Writeln(TextFile&, std::string_view);
    friend void CloseFile(TextFile&);
    void FlushBuffer();
    void WriteOut(const char* Data, size_t Count);

    std::string FName;
    int FHandle = -1;
    std::unique_ptr<char[]> FBuf;
    size_t FLen = 0;
};

void AssignFile(TextFile& F, const std::string& FileName);
// Creates the file or empties an existing one, open for writing.
void Rewrite(TextFile& F);
void Write(TextFile& F, std::string_view S);
void Writeln(TextFile& F, std::string_view S = {});
void CloseFile(TextFile& F);
