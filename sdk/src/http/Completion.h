// The handler a transport coroutine completes into when it is started by
// another coroutine: one error code, the caller's type erased. A coroutine
// that completes into a Completion is compiled once, whatever starts it,
// instead of once per caller with the whole stack of operations under it.
#pragma once

#include <boost/system/error_code.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {
namespace http {
namespace detail {

// Move-only; called at most once. It has no executor or allocator of its
// own: operations completing into it use those of their I/O object, which
// is what the coroutines it holds use too.
class Completion {
public:
    template <class Handler, class = typename std::enable_if<!std::is_same<
                                 typename std::decay<Handler>::type, Completion>::value>::type>
    explicit Completion(Handler&& handler)
        : held_(new Held<typename std::decay<Handler>::type>(std::forward<Handler>(handler))) {}

    Completion(Completion&&) noexcept = default;
    Completion& operator=(Completion&&) noexcept = default;

    // The held handler is destroyed after it has returned.
    void operator()(const boost::system::error_code& ec) {
        const std::unique_ptr<Base> held = std::move(held_);
        held->call(ec);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call(const boost::system::error_code& ec) = 0;
    };
    template <class Handler>
    struct Held final : Base {
        explicit Held(Handler&& handler) : handler(std::move(handler)) {}
        void call(const boost::system::error_code& ec) override { handler(ec); }
        Handler handler;
    };

    std::unique_ptr<Base> held_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
