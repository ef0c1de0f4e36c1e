/*
 * Starts threads that all run the same function, counts those still running under a mutex, and
 * keeps the calling thread in a timed wait until that count reaches zero.
 */
#include "workbench/threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace workbench {

void share_out(int threads, const std::function<void()>& work, const std::function<void()>& waiting) {
  std::mutex mutex;
  std::condition_variable all_done;
  int running = 0;
  const auto run = [&] {
    work();
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) all_done.notify_all();
  };
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k) {
    std::lock_guard<std::mutex> lock(mutex);
    // Counted before the thread starts, so that a quick worker cannot lower the count first.
    ++running;
    try {
      workers.emplace_back(run);
    } catch (const std::system_error&) {
      --running;
      break;  // no more threads to be had: those running share the work
    }
  }
  if (workers.empty()) {
    work();
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      all_done.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; });
      if (waiting) waiting();
    }
  }
  // A zero count only says the work is done; the joins keep the mutex and condition variable alive
  // until each thread has left run.
  for (std::thread& t : workers) t.join();
}

int available_cores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace workbench
