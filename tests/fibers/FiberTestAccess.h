/*
 * Gives tests a fiber whose body is a std::function, plus a static gateway that reaches TFiber
 * internals. TTestFiber runs its body from Execute with itself as argument and calls an optional
 * hook when it is destroyed, so a test can see the fiber object die. TFiberTestAccess forwards
 * each call unchanged, so tests can drive LeaveFiberAndCall, EnterFiber and the main-thread resume
 * queue by hand.
 */
#pragma once
// A test fiber with its body in a std::function, and access to the private hand-over.

#include <functional>

#include "fibers/Fiber.h"

class TTestFiber : public TFiber {
public:
    explicit TTestFiber(std::function<void(TTestFiber&)> body, std::function<void()> onDestroy = {})
        : FBody(std::move(body)), FOnDestroy(std::move(onDestroy))
    {
    }
    ~TTestFiber() override
    {
        // The hook runs before TFiber's own destructor, while the base part is still whole.
        if (FOnDestroy)
            FOnDestroy();
    }
    using TFiber::Start;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TTestFiber&)> FBody;
    std::function<void()> FOnDestroy;
};

class TFiberTestAccess {
public:
    static void LeaveFiberAndCall(TFiber* f, TFiberCallback callback, void* arg) { f->LeaveFiberAndCall(callback, arg); }
    static void EnterFiber(TFiber* f) { f->EnterFiber(); }
    static void LeaveFiber(TFiber* f) { f->LeaveFiber(); }
    static const char* StackLimit(const TFiber& f) { return static_cast<const char*>(f.FFiberContext.CSLP); }
    static bool Destroyable(const TFiber& f) { return f.Destroyable(); }
    static void QueueResumeOnMainThread(TFiber* f) { TFiber::QueueResumeOnMainThread(f); }
};
