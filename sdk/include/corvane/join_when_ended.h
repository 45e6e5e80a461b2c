// Threads that end by themselves, joined once they have.
//
// An owner torn down from one of its own threads cannot join that thread.
// Detaching it would let it run on into the process's exit, racing the
// destruction of what it still uses (the logging core among it). Handed over
// here instead, it is joined later: by the next hand-over if it has ended by
// then, and at the latest while the process exits, before the logging core
// goes. The threads still running then are waited for five seconds in all,
// however many there are, and only then left to themselves. The thread's record, with its function
// and what that holds, lives until the join, so such a function lets go of what it holds before it
// returns.
#pragma once

#include <boost/thread/thread.hpp>

#include <functional>

namespace corvane {

// `held`, when given, tells whether the thread still waits in a call that
// may never return (into a file of a share that stopped answering): the
// exit does not wait for such a thread at all. Called at exit, so it uses
// only what it owns.
void join_when_ended(boost::thread thread, std::function<bool()> held = {});

}  // namespace corvane
