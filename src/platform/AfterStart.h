#pragma once

// Work the first window does not need (caches, look-ups ahead of use) waits
// until the window is up: before that every worker competes with the start
// for the processor.

#include <functional>

namespace Pemrox {

// Runs work once the start is over: at once, on the calling thread, when no
// start is held; otherwise on the main thread when the start ends, in the
// order given. Safe from any thread.
void afterStart(std::function<void()> work);

// Holds what afterStart is given until endStart(), or until timeoutMs have
// passed (a window that never shows holds nothing for long). Main thread,
// with the application made.
void holdStart(int timeoutMs = 3000);

// Runs what was held and lets later work through at once. Main thread.
void endStart();

} // namespace Pemrox
