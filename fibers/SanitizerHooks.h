#pragma once
// What the sanitizers must hear of every change of stack. Without it AddressSanitizer takes the
// frames of the other stack for an overflow and ThreadSanitizer mixes the two histories up.
// In a plain build every call here is empty and inlined away.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HQ_SANITIZER_HOOKS 1
#endif

// The functions that hold a switch record: under AddressSanitizer their frames must stay on the
// real stack, since the last switch out of a fiber destroys the fiber's fake stack before the
// other side has read the record.
#define HQ_SWITCH_FRAME __attribute__((no_sanitize_address))

#if HQ_SANITIZER_HOOKS

// Before the jump to the stack from limit to base, whose ThreadSanitizer fiber is fiber. Keeps the
// frames of the stack being left in *fakeStack until it runs again (nullptr: it never will) and
// answers ThreadSanitizer's fiber of that stack.
void* StartStackSwitch(void** fakeStack, const void* limit, const void* base, void* fiber);
// First thing after arriving: takes up this stack's frames kept by StartStackSwitch; stores the
// bounds of the stack left where asked.
void FinishStackSwitch(void* fakeStack, void** leftLimit, void** leftBase);

void* NewSanitizerFiber();
void FreeSanitizerFiber(void* fiber);

#else

inline void* StartStackSwitch(void**, const void*, const void*, void*)
{
    return nullptr;
}
inline void FinishStackSwitch(void*, void**, void**) {}
inline void* NewSanitizerFiber()
{
    return nullptr;
}
inline void FreeSanitizerFiber(void*) {}

#endif
