#pragma once

// One owner for every kind of system handle: it closes its handle once, cannot be
// copied, and moves, so that ownership is handed over by the type rather than by hand.
// Portable: the handle kinds and their closers are declared where the system headers are.

#include <utility>

namespace os {

// What a handle kind needs: its type, the value that means "none", and how to close it.
// A kind with more than one "none" value (a Win32 kernel handle may be null or
// INVALID_HANDLE_VALUE) says so in its own isValid.
template <typename Traits>
class Owned {
public:
    using Handle = typename Traits::Handle;

    Owned() = default;
    explicit Owned(Handle handle) : h_(handle) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : h_(std::exchange(other.h_, Traits::invalid())) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(std::exchange(other.h_, Traits::invalid()));
        return *this;
    }
    ~Owned() { reset(); }

    void reset(Handle handle = Traits::invalid()) {
        if (Traits::isValid(h_)) Traits::close(h_);
        h_ = handle;
    }
    // Gives the handle up without closing it.
    Handle release() { return std::exchange(h_, Traits::invalid()); }
    Handle get() const { return h_; }
    explicit operator bool() const { return Traits::isValid(h_); }

private:
    Handle h_ = Traits::invalid();
};

// The common case: one "none" value that is a constant expression.
template <typename H, auto Close, H None = H{}>
struct ClosedBy {
    using Handle = H;
    static constexpr Handle invalid() { return None; }
    static bool isValid(Handle h) { return h != None; }
    static void close(Handle h) { Close(h); }
};

}  // namespace os
