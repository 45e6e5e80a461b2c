// What a thread of a process on this machine waits in, as /proc shows it:
// lets a test go on once another thread or process has reached a blocking
// call (a lock, a condition, a sleep) instead of guessing a time for it.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace corvane_test {

// The number of the system call thread `tid` of process `pid` is blocked in,
// or -1 while it runs or when /proc does not say.
inline long blockedInSyscall(long pid, long tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(in >> first) || first == "running") return -1;
    try {
        return std::stol(first);
    } catch (...) {
        return -1;
    }
}

// True while the thread sleeps (nanosleep or clock_nanosleep).
inline bool sleeping(long pid, long tid) {
    const long call = blockedInSyscall(pid, tid);
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep) return true;
#endif
    return call == SYS_clock_nanosleep;
}

// True while the thread waits on a futex (a lock or a condition variable).
inline bool waitingOnFutex(long pid, long tid) {
    return blockedInSyscall(pid, tid) == SYS_futex;
}

inline long currentThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

}  // namespace corvane_test
