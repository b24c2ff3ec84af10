#pragma once
// Why a command failed, and what it warns about although it succeeded: a message id with its
// arguments (engine/CommandMessages.h), the file it is about and, for a bad pair, the line.

#include <cstdint>
#include <string>
#include <utility>

#include "engine/CommandMessages.h"
#include "rtl/SysUtils.h"

enum class TCommandErrorKind : uint8_t {
    Failed,
    OutputExists,    // the output exists and the request did not allow replacing it
    Cancelled,       // the user stopped the command; nothing was left behind
    ProducedEarlier, // the output was written earlier in the same run: never replaced
    InvalidRequest,  // the request itself cannot be carried out (a description a header cannot hold)
};

// The kind a message id stands for.
TCommandErrorKind KindOf(TMessageId Id) noexcept;

// Message() names the file (unless the request itself is at fault) and, for a pair that is not
// hexadecimal, its line; Reason() is the cause in English, the system's own text kept inside.
// Both show control characters and bytes that are not UTF-8 escaped ("\x1B"), so they can go to a
// terminal as they are; FileName() is the path as given.
class ECommandError : public Exception {
public:
    ECommandError(std::string AFileName, TCommandMessage AMessage, int64_t ALineNo = 0);
    // A reason given as text (TMessageId::Text), for callers outside the engine.
    ECommandError(std::string AFileName, std::string AReason, int64_t ALineNo = 0,
                  TCommandErrorKind AKind = TCommandErrorKind::Failed);
    const std::string& FileName() const noexcept { return FFileName; }
    const std::string& Reason() const noexcept { return FReason; }
    int64_t LineNo() const noexcept { return FLineNo; }
    TCommandErrorKind Kind() const noexcept { return FKind; }
    TMessageId Id() const noexcept { return FContent.Id; }
    const TCommandMessage& Content() const noexcept { return FContent; }

private:
    std::string FFileName;
    TCommandMessage FContent;
    std::string FReason;
    int64_t FLineNo;
    TCommandErrorKind FKind;
};

// Something the user should know although the command succeeded. Text() (and the conversion to a
// string) is the English line: the file, then the message.
struct TCommandWarning {
    std::string FileName;
    TCommandMessage Message;
    std::string Text() const;
    operator std::string() const { return Text(); }
};

// Called inside a catch block: raises what is being handled as an ECommandError. A bad pair, a
// damaged header, a read error and a cancel are about Input; everything else (a write, a create,
// an output that appeared) about Output. An ECommandError travels on as it is.
[[noreturn]] void RaiseAsCommandError(const std::string& Input, const std::string& Output);

// Runs Step with its errors made ECommandErrors (RaiseAsCommandError).
template <class F>
void NamedStep(const std::string& Input, const std::string& Output, F&& Step)
{
    try {
        Step();
    } catch (...) {
        RaiseAsCommandError(Input, Output);
    }
}
template <class F>
void NamedStep(const std::string& FileName, F&& Step)
{
    NamedStep(FileName, FileName, std::forward<F>(Step));
}

// Raises the ECommandError about FileName for Id and its arguments.
[[noreturn]] void RaiseCommandError(const std::string& FileName, TMessageId Id, std::vector<std::string> Args = {});
