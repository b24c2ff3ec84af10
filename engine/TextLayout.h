#pragma once
// The text form's layout of lines, in one place for both writers: the header line (when there is
// one) and its line end, each line of pairs with its line end, and one more line end to close.
// Put(std::string_view) takes the characters: the converter's text file, or the text form
// writer's sink (engine/TextFormWriter.h).

#include <string_view>
#include <utility>

inline constexpr std::string_view TextFormLineEnd = "\r\n";

template <class P>
class TTextLayout {
public:
    explicit TTextLayout(P Put) : FPut(std::move(Put)) {}
    // Nothing for an empty header line: a text without a header.
    void Header(std::string_view HeaderLine)
    {
        if (!HeaderLine.empty())
            Line(HeaderLine);
    }
    void Line(std::string_view Pairs)
    {
        FPut(Pairs);
        EndLine();
    }
    // Lines already laid out, each followed by its line end, or the pairs of an unfinished line.
    void Text(std::string_view Text) { FPut(Text); }
    // Ends the line whose pairs went out with Text.
    void EndLine() { FPut(TextFormLineEnd); }
    // The text form's last line end, after the last line.
    void Close() { FPut(TextFormLineEnd); }

private:
    P FPut;
};
