#pragma once
// Exceptions of the run-time library and the string, number and file-name routines.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "rtl/System.h"

// Root of every exception the program raises. The message is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    ~Exception() override = default;
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

protected:
    std::string FMessage;
};

#define HQ_EXCEPTION_CLASS(Name, Base)   \
    class Name : public Base {           \
    public:                              \
        using Base::Base;                \
    }

HQ_EXCEPTION_CLASS(EConvertError, Exception);
HQ_EXCEPTION_CLASS(ERangeError, Exception);
HQ_EXCEPTION_CLASS(EAbstractError, Exception);
HQ_EXCEPTION_CLASS(EInvalidOperation, Exception);
HQ_EXCEPTION_CLASS(EAssignError, Exception);
HQ_EXCEPTION_CLASS(EStreamError, Exception);
HQ_EXCEPTION_CLASS(EReadError, EStreamError);
HQ_EXCEPTION_CLASS(EWriteError, EStreamError);
HQ_EXCEPTION_CLASS(EFileStreamError, EStreamError);
HQ_EXCEPTION_CLASS(EFOpenError, EFileStreamError);
HQ_EXCEPTION_CLASS(EFCreateError, EFileStreamError);
HQ_EXCEPTION_CLASS(EOutOfMemory, Exception);

// Input/output and operating-system errors carry the system's error number.
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

class EOSError : public Exception {
public:
    EOSError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

#undef HQ_EXCEPTION_CLASS

// Raises EOSError for errno value err with the system's text ("System Error.  Code: N.\n<text>").
[[noreturn]] void RaiseLastOSError(int err);

// Messages the routines below raise; callers and tests compare against these texts.
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfMemory = "Out of memory";

// Raises ERangeError "Range check error": a value that does not fit its target.
[[noreturn]] void RaiseRangeError();

// Upper-case hexadecimal of Value with at least Digits digits (negative values as 64-bit two's complement).
std::string IntToHex(int64_t Value, int Digits);
std::string IntToStr(int64_t Value);

// Decimal with an optional sign, or "$" and hexadecimal digits of either case, as a signed
// 32-bit value; anything else raises EConvertError "'<text>' is not a valid integer value".
// The value of a hexadecimal digit, 0-9 and A-F of either case; -1 for any other character.
constexpr int HexDigitValue(char C) noexcept
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}
int32_t StrToInt(std::string_view S);
// Like StrToInt, but answers false instead of raising.
bool TryStrToInt(std::string_view S, int32_t& Value);
// The syntax StrToInt reads (leading blanks, a sign, "$" for hexadecimal, digits), for readers of
// other ranges: false when S is not of that form or its digits pass 32 bits.
struct TIntegerText {
    bool Negative = false;
    bool Hex = false;
    uint32_t Magnitude = 0;
};
bool TryScanInteger(std::string_view S, TIntegerText& Value);
// "'<S>' is not a valid integer value".
std::string InvalidIntegerMessage(std::string_view S);

// Removes every character up to and including the space from both ends.
std::string Trim(std::string_view S);
// Map only the letters a to z, and A to Z.
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);

// True for an existing file that is not a folder (symbolic links are followed).
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Name);

// The part after the last path separator "/", and the part up to and including it.
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFilePath(const std::string& FileName);
