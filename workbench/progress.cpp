#include "workbench/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "dos/console.h"
#include "dos/cp866.h"
#include "files/replaced_file.h"

namespace workbench {

namespace {

constexpr int BAR_CELLS = 30;
constexpr char CELL_DONE = '\xDB';  // CP866 full block
constexpr char CELL_TO_DO = '\xB0';  // CP866 light shade
constexpr auto TIME_LEFT = dos::cp866("осталось");
// The widest line progress_line gives: the bar, " 100%, ", the word and "99:59:59".
constexpr size_t LINE_WIDTH = BAR_CELLS + 7 + TIME_LEFT.view().size() + 9;

// The bar's row erased when a signal ends the run: the terminal has echoed the
// key's "^C" (or "^\\") after the bar, two columns more. ASCII, the same bytes in
// every encoding.
const std::string SIGNAL_ERASURE = "\r" + std::string(LINE_WIDTH + 2, ' ') + "\r";

std::string clock_text(double seconds) {
  const long s = std::lround(std::max(0.0, std::min(seconds, 359999.0)));
  return s >= 3600 ? dos::format("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60)
                   : dos::format("%ld:%02ld", s / 60, s % 60);
}

}  // namespace

std::string progress_line(double fraction, double elapsed_seconds) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * BAR_CELLS);
  std::string line = "\r";
  line.append(static_cast<size_t>(filled), CELL_DONE);
  line.append(static_cast<size_t>(BAR_CELLS - filled), CELL_TO_DO);
  line += dos::format(" %3d%%, ", static_cast<int>(fraction * 100));
  line += TIME_LEFT.view();
  line += ' ';
  line += fraction > 0 ? clock_text(elapsed_seconds * (1 - fraction) / fraction) : "?";
  line.append(LINE_WIDTH + 1 - std::min(line.size(), LINE_WIDTH + 1), ' ');
  return line;
}

Progress::Progress(std::FILE* err) : Progress(err, ::isatty(fileno(err)) == 1) {}

Progress::Progress(std::FILE* err, bool enabled, std::function<Clock::time_point()> now)
    : err_(err), enabled_(enabled), now_(std::move(now)), start_(now_()) {
  next_draw_ = start_ + SHOW_AFTER;
}

void Progress::update(double done, double total) {
  if (!enabled_) return;
  const Clock::time_point now = now_();
  if (now < next_draw_) return;
  next_draw_ = now + REDRAW_EVERY;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  dos::console_write(err_, progress_line(total > 0 ? done / total : 0, elapsed));
  std::fflush(err_);
  if (!shown_) files::write_on_ending_signal(fileno(err_), SIGNAL_ERASURE);
  shown_ = true;
}

void Progress::finish() {
  if (shown_) {
    files::write_on_ending_signal(-1, {});
    dos::console_write(err_, "\r" + std::string(LINE_WIDTH, ' ') + "\r");
    std::fflush(err_);
  }
  shown_ = false;
  enabled_ = false;
}

}  // namespace workbench
