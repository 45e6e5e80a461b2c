// One reader of a slideshow's audio-video source at a time.
//
// The preview's worker and a render's thread both seek the slideshow's
// source, switch its read-ahead and read it; none of that is safe against a
// second reader. A reader takes the gate before its first seek or read-ahead
// switch and gives it back after it switched the read-ahead off and read for
// the last time. A reader that may be stopped while it waits (a render whose
// Stop comes first) passes a stop test: acquire then gives up as soon as the
// test says so, once whoever made it true has called wake().
//
// Threads: any; acquire blocks its caller, so it is never called on the GUI
// thread. The stop test runs with the gate's lock held and may only read
// (an atomic flag); wake() takes that lock briefly and never waits for a
// reader.
#pragma once

#include <boost/function.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>

namespace corvane {
namespace media {
namespace slideshow2 {

class source_use_gate {
public:
    typedef boost::function<bool()> stop_test;

    source_use_gate() = default;
    source_use_gate(const source_use_gate&) = delete;
    source_use_gate& operator=(const source_use_gate&) = delete;

    // Takes the gate, waiting while another reader holds it. Returns false,
    // without the gate, once `stopped` is true (tested before waiting and at
    // every wake); an empty test waits as long as it takes.
    bool acquire(const stop_test& stopped = stop_test());
    // Gives the gate back; the holder calls it once per acquire that
    // returned true.
    void release();
    // Makes the waiting acquires test their stop tests again.
    void wake();

    // Whether a reader holds the gate, and how many wait for it.
    bool held() const;
    std::size_t waiting() const;

private:
    mutable boost::mutex mutex_;
    boost::condition_variable changed_;
    bool held_ = false;
    std::size_t waiting_ = 0;
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
