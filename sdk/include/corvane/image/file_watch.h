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
// A reader that names the share of each call (shares::id) lets the watch
// keep the cost of a silent share bounded by the shares, not by their files:
// a call on a share known not to answer is refused before it begins
// (refused() tells), and a watch given up while its call waits (give_up)
// makes that share known not to answer until it answers again.
//
// Reads also count towards the whole read: a file that keeps answering but
// brings almost nothing (a trickle) is as overdue as one that is silent.
//
// Shared by the reading thread and its watchers; any thread may call any
// member.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace corvane {
namespace image {

// The shares (file systems) the user's files live on, as far as watched
// reads learn about them. Process-wide; any thread.
namespace shares {

// A file system: its device number plus one, as the kernel's mount table
// and stat tell it (bind mounts of one file system are one share); 0 when
// not known.
typedef std::uint64_t id;

// The share of `path`, by its text alone: the device of the deepest mount
// point holding it. Asks no file system, so it never waits on one; links
// are not followed (a caller that resolves them asks this of each step).
// 0 when the mount table cannot be read.
id of_path(const std::string& path);
// The share of an open descriptor, as the kernel knows it without asking
// the file system; 0 when unknown.
id of_descriptor(int fd);

// Whether calls on `share` are refused now: a call on it was given up and
// the share has not answered since.
bool silent(id share);

// How many given-up calls on `share` still wait in the kernel.
int held(id share);

// A call on `share` waiting in the kernel was given up: the share counts
// as silent until a call on it returns, or a look at the share itself
// answers (one look per share at a time, on a thread of its own). While
// kHeldCap given-up calls still wait there, only a returning call counts.
// Never waits.
void given_up(id share);
// Waits a little (a second at most) for a look at `share` under way:
// a share that answers at once, where only one file is silent, is then
// open again to the calls that follow.
void wait_for_look(id share);
// A given-up call on `share` returned: the share answers.
void held_returned(id share);

constexpr int kHeldCap = 4;

// Forgets every share's state; for tests only, with no call under way.
void reset_for_tests();

}  // namespace shares

class file_watch {
public:
    // Milliseconds on some steady scale; called from any thread.
    typedef std::function<std::int64_t()> clock;

    // Milliseconds of the steady clock.
    static std::int64_t steady_ms();

    // The whole read: once reads have waited the answer bound in all, they
    // must have brought at least this many bytes a second on average.
    static constexpr std::int64_t kLeastBytesPerSecond = 8192;

    explicit file_watch(clock now = &steady_ms);
    file_watch(const file_watch&) = delete;
    file_watch& operator=(const file_watch&) = delete;

    // The reader, around each call into the file. begin_call is false once
    // the watch was stopped, or when `share` is silent (refused() then
    // tells): the call is not made then, and end_call is not called. A read
    // passes `reading` and hands end_call what it brought (below 0: an
    // error).
    bool begin_call();
    bool begin_call(shares::id share, bool reading = false);
    void end_call(std::int64_t bytes = 0);

    // The clock time at which the call under way began; -1 when none is.
    std::int64_t waiting_since() const;
    std::int64_t now() const { return now_(); }

    // Whether the reads are overdue for the bound `answer_ms`: the call
    // under way has waited that long, or the reads have waited that long in
    // all and brought less than kLeastBytesPerSecond on average.
    bool overdue(std::int64_t answer_ms) const;
    // Milliseconds from now until overdue(answer_ms) if the call under way
    // goes on unanswered; 0 when overdue now, -1 when no call is under way.
    std::int64_t overdue_in(std::int64_t answer_ms) const;

    // No call begins afterwards. True when a call is under way.
    bool stop();
    bool stopped() const;
    // The call under way is taken as held: its share counts as silent until
    // the share answers again (shares::given_up, then wait_for_look). True
    // when a call was under way. Callers hold none of their locks.
    bool note_held();
    // stop() and note_held().
    bool give_up();
    // The share of the latest call.
    shares::id share() const;
    // A call was refused because its share does not answer.
    bool refused() const;

private:
    bool overdue_locked(std::int64_t answer_ms, std::int64_t at) const;

    const clock now_;
    mutable std::mutex mutex_;
    bool stopped_ = false;
    bool refused_ = false;
    std::int64_t since_ = -1;
    shares::id share_ = 0;
    bool reading_ = false;
    // The call under way was given up and counted against its share.
    bool counted_ = false;
    // Reads that ended: their time in all and what they brought.
    std::int64_t read_ms_ = 0;
    std::int64_t read_bytes_ = 0;
};

}  // namespace image
}  // namespace corvane
