#include "fibers/SanitizerHooks.h"

#if HQ_SANITIZER_HOOKS

#include <sanitizer/common_interface_defs.h>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

void* StartStackSwitch(void** fakeStack, const void* limit, const void* base, void* fiber)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)fiber;
    __sanitizer_start_switch_fiber(fakeStack, limit, static_cast<const char*>(base) - static_cast<const char*>(limit));
    return nullptr;
#else
    (void)fakeStack;
    (void)limit;
    (void)base;
    void* left = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(fiber, 0); // 0: what the stack left did comes before what runs next
    return left;
#endif
}

void FinishStackSwitch(void* fakeStack, void** leftLimit, void** leftBase)
{
#if defined(__SANITIZE_ADDRESS__)
    const void* limit = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &limit, &size);
    if (leftLimit)
        *leftLimit = const_cast<void*>(limit);
    if (leftBase)
        *leftBase = const_cast<char*>(static_cast<const char*>(limit)) + size;
#else
    (void)fakeStack;
    (void)leftLimit;
    (void)leftBase;
#endif
}

void* NewSanitizerFiber()
{
#if defined(__SANITIZE_THREAD__)
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

void FreeSanitizerFiber(void* fiber)
{
#if defined(__SANITIZE_THREAD__)
    if (fiber)
        __tsan_destroy_fiber(fiber);
#else
    (void)fiber;
#endif
}

#endif
