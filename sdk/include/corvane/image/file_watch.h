// Watching the calls a photo read makes into its file.
//
// A file on a share that stopped answering holds the thread that reads it in
// the kernel, possibly for ever. A file_watch lets other threads see that: the
// reader marks each call into the file (its open and every read), and the
// watch tells since when the call under way has waited, on its clock
// (steady milliseconds unless another is given). Once stopped, no call begins
// any more, so the reader fails at its next call; whoever stops it learns
// whether a call was still under way, one that may never return.
//
// Shared by the reading thread and its watchers; any thread may call any
// member.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace corvane {
namespace image {

class file_watch {
public:
    // Milliseconds on some steady scale; called from any thread.
    typedef std::function<std::int64_t()> clock;

    // Milliseconds of the steady clock.
    static std::int64_t steady_ms();

    explicit file_watch(clock now = &steady_ms);
    file_watch(const file_watch&) = delete;
    file_watch& operator=(const file_watch&) = delete;

    // The reader, around each call into the file. begin_call is false once
    // the watch was stopped: the call is not made then, and end_call is not
    // called.
    bool begin_call();
    void end_call();

    // The clock time at which the call under way began; -1 when none is.
    std::int64_t waiting_since() const;
    std::int64_t now() const { return now_(); }

    // No call begins afterwards. True when a call is under way.
    bool stop();
    bool stopped() const;

private:
    const clock now_;
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::int64_t since_ = -1;
};

}  // namespace image
}  // namespace corvane
