#pragma once
// Core object model shared by every unit: the root class and events bound to an object.

#include <cstddef>
#include <cstdint>
#include <utility>

class TObject {
public:
    virtual ~TObject() = default;
};

// An event of an object: a code address plus the object it runs on, like a method pointer
// of the class library. It is two words, cheap to copy and to call, compares by value and is
// "unassigned" when it has no code.
template <class Sig>
class TClosure;

template <class R, class... A>
class TClosure<R(A...)> {
public:
    using Thunk = R (*)(void*, A...);

    constexpr TClosure() noexcept = default;
    constexpr TClosure(std::nullptr_t) noexcept {}
    constexpr TClosure(Thunk code, void* data) noexcept : Code(code), Data(data) {}

    // Binds member function M to obj: TClosure<void()>::Of<&TFoo::Bar>(foo).
    template <auto M, class C>
    static TClosure Of(C* obj) noexcept
    {
        return TClosure(&InvokeMember<M, C>, const_cast<void*>(static_cast<const void*>(obj)));
    }

    // Binds a callable object that the caller keeps alive (handy for lambdas in tests).
    template <class F>
    static TClosure OfCallable(F* fn) noexcept
    {
        return TClosure(&InvokeCallable<F>, const_cast<void*>(static_cast<const void*>(fn)));
    }

    explicit constexpr operator bool() const noexcept { return Code != nullptr; }
    bool Assigned() const noexcept { return Code != nullptr; }

    R operator()(A... args) const { return Code(Data, std::forward<A>(args)...); }

    friend constexpr bool operator==(const TClosure& a, const TClosure& b) noexcept
    {
        return a.Code == b.Code && a.Data == b.Data;
    }

    Thunk Code = nullptr;
    void* Data = nullptr;

private:
    template <auto M, class C>
    static R InvokeMember(void* data, A... args)
    {
        return (static_cast<C*>(data)->*M)(std::forward<A>(args)...);
    }
    template <class F>
    static R InvokeCallable(void* data, A... args)
    {
        return (*static_cast<F*>(data))(std::forward<A>(args)...);
    }
};

using TNotifyEvent = TClosure<void(TObject* Sender)>;
using TThreadMethod = TClosure<void()>;
