// Work on threads that nothing waits for. A read that a stuck file system
// (a network share whose server went away) holds in the kernel then blocks
// neither later work nor the end of the process, which ends with such
// threads still blocked.
//
// A task owns what it uses or shares it (shared_ptr), never a QObject. What
// it reports goes through deliver(), which hands nothing on once the
// application object is being destroyed: a task that wakes late never posts
// to a gone application.
#pragma once

#include <functional>
#include <utility>

namespace Base {
namespace DetachedThread {

// Runs `task` on a new detached thread; on Qt's global pool when no thread
// can be made.
void start(std::function<void()> task);

// Runs `post`, a call that posts to a QObject's thread (a
// Base::Dispatch callable), while the application object lives; whether it
// ran.
bool deliver(const std::function<void()>& post);

// A callable that calls `callable` with its arguments through deliver().
template <class F>
auto delivering(F callable) {
    return [callable = std::move(callable)](auto&&... args) {
        deliver([&] { callable(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace DetachedThread
}  // namespace Base
