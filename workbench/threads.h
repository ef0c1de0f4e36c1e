// Work shared out over threads where the build has them (SIG_THREADS on:
// threads.cpp, std::thread), and done on the calling thread where it has none
// (no_threads.cpp, as the browser build).
#pragma once

#include <functional>

namespace workbench {

// Runs `work` on `threads` threads at once and returns once every one has
// returned, calling `waiting` (if not empty) on the calling thread about every
// 100 ms meanwhile. `work` takes its share of the tasks itself (from a shared
// counter), so that any number of threads does them all; where no thread can be
// started (none at all in a build without threads), `work` runs once on the
// calling thread and `waiting` is not called.
void share_out(int threads, const std::function<void()>& work, const std::function<void()>& waiting);

// The threads worth starting for such work: the cores there are, at least 1 (1 in a
// build without threads).
int available_cores();

}  // namespace workbench
