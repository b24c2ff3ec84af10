#pragma once
// Hidden notification windows. A window here is only a handle: messages posted to it (from any
// thread) run its message method later on the thread that allocated it, in the order posted.
// Windows of the main thread are served by the main thread's queue of calls (CheckSynchronize,
// which the program's event loop drains); a window of another thread is served when that
// thread calls DispatchThreadMessages.

#include <cstdint>

#include "rtl/System.h"

using HWND = std::uintptr_t;  // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct TMessage {
    std::uint32_t Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TWndMethod = TClosure<void(TMessage& Message)>;

// Creates a hidden window owned by the calling thread whose messages go to Method.
HWND AllocateHWnd(TWndMethod Method);
// Destroys the window; messages still on their way to it are dropped. Unknown handles are ignored.
void DeallocateHWnd(HWND Wnd);
// Queues a message for the window from any thread without waiting. False when no such window.
bool PostMessageW(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam);
// The answer for a message that a window method does not handle.
LRESULT DefWindowProcW(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam);
// Delivers the messages posted so far to the windows of the calling (non-main) thread.
// Answers how many were delivered.
int DispatchThreadMessages();
