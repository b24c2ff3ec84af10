#pragma once
// The recovery data as text: after the closing CR LF of a text, the line that opens it, then its
// records' digits in lines as long as the data's, each with CR LF, and one more CR LF. To a reader
// that knows nothing of it the opening line is prose after the data, which ends the data there.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view RecoveryOpening = "HEXQUILL RECOVERY DATA, DO NOT EDIT";

// Writes the recovery data's text to Out as records come (a record may end inside a line).
// LineBytes: the data's (0: all the digits on one line).
class TRecoveryTextWriter {
public:
    TRecoveryTextWriter(unsigned LineBytes, std::function<void(std::string_view)> Out);
    void Add(const std::vector<uint8_t>& Record);
    void Finish();

private:
    size_t FWidth; // digits to a line; 0: one line
    std::function<void(std::string_view)> FOut;
    std::string FLine;
    bool FOpened = false;
};

// Where the line opening the recovery data starts in Text (its quoting and indentation before it,
// any case), or npos.
size_t FindRecoveryOpening(std::string_view Text);
