#pragma once

#include <sys/types.h>

#include <chrono>

namespace Pemrox::ChildProcess {

// In a child between fork and exec (async-signal-safe): SIGINT, SIGQUIT,
// SIGTSTP and SIGPIPE back at their defaults and no signal blocked, whatever
// the application inherited (nohup, a launcher that ignores SIGINT), so
// Ctrl+C and a closed pipe end the program as in a terminal.
void resetSignals();

// Kills a run that outlives its interrupt: after grace, when leader is still
// alive, it is stopped (it neither reaps its children nor starts its next
// command), then its descendants, its process group and itself get SIGKILL.
// Timed on a thread of its own, so a busy main thread does not delay it; the
// leader is held by a pidfd from now on, so a process that reuses its id
// later is never hit. Nothing happens when the leader has ended by then.
void killAfterGrace(pid_t leader, std::chrono::milliseconds grace);

// The same at once, on the calling thread.
void killTree(pid_t leader);

} // namespace Pemrox::ChildProcess
