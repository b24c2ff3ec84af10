#pragma once
// Exceptions of the run-time library and the string, number and file-name routines.

#include <exception>
#include <string>

#include "System.h"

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
