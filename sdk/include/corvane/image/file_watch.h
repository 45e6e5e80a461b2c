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
// keep the cost of a silent share bounded by the shares, not by their files.
// A share is silent only on its own evidence: a call on it waited past the
// bound (overdue asks the share, give_up counts the call as held) and, within
// the bound, neither a look at the share itself (a statfs of its mount
// point, started then) nor any other read of it answered. A call on a share under suspicion waits
// for that verdict before it begins; on a silent share it is refused
// (refused() tells) until the share answers again.
//
// Reads also count towards the whole read: a file that keeps answering but
// brings almost nothing (a trickle) is as overdue as one that is silent.
//
// Shared by the reading thread and its watchers; any thread may call any
// member.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace corvane {
namespace image {

// The shares (file systems) the user's files live on, as far as watched
// reads learn about them. Process-wide; any thread.
namespace shares {

// A file system as the kernel's mount table lists it: the device of its
// mount plus one (bind mounts of one file system, and every subvolume of a
// btrfs file system, are one share); 0 when not known. The same share
// whether asked by a path or by an open descriptor of it.
typedef std::uint64_t id;

// How long a share has to answer once a call on it was given up, unless
// the caller gives its own bound.
constexpr std::int64_t kLookMs = 10000;
// Given-up calls of one pool on one share for which the pool starts a
// worker in place of the held one; beyond them a share's held calls cost
// the pool workers, never more threads.
constexpr int kHeldCap = 4;

// The share of `path`, by its text alone: the mount that the path reaches
// (the latest mount on the way; one hidden under a later mount of a folder
// above it is passed by). Asks no file system, so it never waits on one;
// links are not followed (a caller that resolves them asks this of each
// step). 0 when the mount table cannot be read.
id of_path(const std::string& path);
// The share of an open descriptor: the mount the kernel opened it on,
// without asking the file system; 0 when unknown.
id of_descriptor(int fd);

// Whether calls on `share` are refused now: a call on it was given up and
// the share did not answer within that call's bound.
bool silent(id share);
// Whether no given-up call on `share` waits for the share's answer: false
// from a give-up until the share answers (or is found silent).
bool answering(id share);

// How many given-up calls on `share` still wait in the kernel.
int held(id share);
// Whether the share holds at most kHeldCap given-up calls.
bool may_replace(id share);
// Milliseconds since `share` last answered (a read, a held call that
// returned, a look); -1 when it never did.
std::int64_t answer_age(id share);

// A call on `share` waiting in the kernel was given up after `answer_ms`:
// the share is under suspicion until it answers, and silent once it has not
// for `answer_ms` more. Starts a look at the share unless one is under way
// (on a thread of its own, which nothing waits for). Never waits.
void given_up(id share, std::int64_t answer_ms = kLookMs);
// A call on `share` has waited `answer_ms`: the share is put under
// suspicion as by a given-up call, without counting a held one. False when
// the share is found silent.
bool ask(id share, std::int64_t answer_ms);
// Milliseconds until `share`, under suspicion, counts as silent unless it
// answers; -1 when it is not under suspicion.
std::int64_t verdict_in(id share);
// A call on `share` that began at `began_at` (steady milliseconds)
// returned: the share's answer when the share fell under suspicion while
// the call was under way.
void call_returned(id share, std::int64_t began_at);
// Waits while `share` is under suspicion and not yet found silent, or until
// `stop` is set (wake_waiters tells). True unless the share is silent.
bool await_verdict(id share, const std::atomic<bool>& stop);
// Wakes the waits of await_verdict to look at their `stop` again.
void wake_waiters();
// Waits a little (a second at most) for a look at `share` under way.
void wait_for_look(id share);
// A read or an open of a file of `share` returned: the share answers. (A
// look at a name may come from the kernel's cache, and tells nothing.)
void answered(id share);
// A given-up call on `share` returned: the share answers.
void held_returned(id share);
// Whether a given-up call into the file its reader named `path` still waits
// in the kernel: a new call into that file would only wait behind it.
bool file_held(const std::string& path);

// Calls `on_answer` (on the thread that learnt it, holding no lock of the
// shares) each time a share under suspicion or silent answers again; the
// token for unlisten.
int listen(std::function<void(id share)> on_answer);
void unlisten(int token);

// Forgets every share's state; for tests only, with no call under way.
void reset_for_tests();
// While set, a given-up call starts no look: the share answers only by a
// returning call, as a share whose look is held; for tests and benchmarks
// only.
void hold_looks_for_tests(bool held);

}  // namespace shares

class file_watch {
public:
    // Milliseconds on some steady scale; called from any thread.
    typedef std::function<std::int64_t()> clock;

    // Milliseconds of the steady clock.
    static std::int64_t steady_ms();

    // The whole read: once reads have waited the answer bound in all, they
    // must have brought at least this many bytes a second on average. Low
    // enough for a slow share whose every request waits seconds in line (a
    // request brings a few pages at least), high enough that a file that
    // trickles is given up at the bound.
    static constexpr std::int64_t kLeastBytesPerSecond = 2048;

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
    // Names the file the calls go into: a call given up while it is named
    // counts for shares::file_held until it returns.
    void name_file(const std::string& path);
    void end_call(std::int64_t bytes = 0);

    // The clock time at which the call under way began; -1 when none is.
    std::int64_t waiting_since() const;
    std::int64_t now() const { return now_(); }

    // A call past the bound on a share that answers has this many times the
    // bound: the share is slow, or busy with the calls before it; past that,
    // only this one file does not answer.
    static constexpr std::int64_t kAnsweringShareFactor = 6;

    // Whether the reads are overdue for the bound `answer_ms`: the call
    // under way has waited that long and its share, asked then
    // (shares::ask), was found silent, or it has waited
    // kAnsweringShareFactor times that long (a call naming no share: that
    // long); or the reads have waited that long in all and brought less than
    // kLeastBytesPerSecond on average.
    bool overdue(std::int64_t answer_ms) const;
    // Milliseconds from now until overdue(answer_ms) if the call under way
    // goes on unanswered; 0 when overdue now, -1 when no call is under way.
    std::int64_t overdue_in(std::int64_t answer_ms) const;

    // No call begins afterwards. True when a call is under way.
    bool stop();
    bool stopped() const;
    // The call under way is taken as held after `answer_ms`: its share is
    // under suspicion until it answers again (shares::given_up). True when a
    // call was under way. Never waits.
    bool note_held(std::int64_t answer_ms = shares::kLookMs);
    // stop() and note_held().
    bool give_up(std::int64_t answer_ms = shares::kLookMs);
    // The share of the latest call.
    shares::id share() const;
    // A call was refused because its share does not answer.
    bool refused() const;

private:
    bool overdue_locked(std::int64_t answer_ms, std::int64_t at) const;

    const clock now_;
    mutable std::mutex mutex_;
    bool stopped_ = false;
    // stopped_, read without the mutex by a wait for a share's verdict.
    std::atomic<bool> halted_{false};
    bool refused_ = false;
    std::int64_t since_ = -1;
    // When the call under way began, in steady milliseconds.
    std::int64_t began_ = 0;
    shares::id share_ = 0;
    bool reading_ = false;
    // The call under way was given up and counted against its share, and
    // against the file named then (empty: none).
    bool counted_ = false;
    std::string file_;
    std::string counted_file_;
    // Reads that ended: their time in all and what they brought.
    std::int64_t read_ms_ = 0;
    std::int64_t read_bytes_ = 0;
};

}  // namespace image
}  // namespace corvane
