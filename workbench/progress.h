// The progress bar of a long sigrun job on standard error: drawn only when standard
// error is a terminal and the job has run for about a second, redrawn a few times a
// second, and erased when the job ends, so pipes, files and short jobs see nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace workbench {

// The bar's line (CP866, starting with a carriage return): cells of the bar done
// and to do, the percentage, and the time left estimated from the time taken so far.
std::string progress_line(double fraction, double elapsed_seconds);

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds SHOW_AFTER{1000};
  static constexpr std::chrono::milliseconds REDRAW_EVERY{200};

  // Shows on `err` when it is a terminal.
  explicit Progress(std::FILE* err);
  // Shows on `err` when `enabled`, reading the time from `now`; for tests.
  Progress(std::FILE* err, bool enabled, std::function<Clock::time_point()> now = Clock::now);
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of `total` units of work are done; cheap when nothing is to be drawn.
  void update(double done, double total);
  // Erases the bar if it was drawn; later updates draw nothing.
  void finish();

 private:
  std::FILE* err_;
  bool enabled_;
  std::function<Clock::time_point()> now_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point next_draw_;
};

}  // namespace workbench
