// term_probe: a small program of the terminal layer for the end-to-end tests and
// for measuring it.
//
//   term_probe              shows a sample screen, then every key's DOS codes on
//                           row 6 as "LAST n: c1 [c2]" (n counts keys); 'q' ends it.
//   term_probe --run        a run: a counter written into the screen on every
//                           step, key_waiting asked after every step; the space
//                           bar stops it ("STOPPED"), then as above.
//   term_probe --measure SECONDS FILE
//                           the run for SECONDS without and then with the key
//                           test, then writes to FILE the number of key_waiting
//                           calls, the cost of a step with and without it (ns)
//                           and the paints per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "dos/console.h"
#include "dos/cp866.h"
#include "term/curses_terminal.h"

namespace {

constexpr auto SAMPLE = dos::cp866("Проверка: Привет, мир! ЁёЩщЯя №");
constexpr auto FRAME = dos::cp866("╔══╗ ░▒▓█ │┼─");

void draw_sample(term::Terminal& t) {
  term::Screen& s = t.screen();
  s.set_window(term::Rect{});
  s.set_attribute(term::ATTRIBUTE_NORMAL);
  s.clear_window();
  s.write("term_probe ready\n\r");
  s.write(SAMPLE);
  s.write("\n\r");
  s.write(FRAME);
  s.move_cursor(1, 4);
  s.write(dos::format("PID %d  ", static_cast<int>(getpid())));
  s.set_attribute(term::ATTRIBUTE_HIGHLIGHTED);
  s.write("HIGH");
  s.set_attribute(term::ATTRIBUTE_NORMAL);
  s.write(" ");
  s.set_attribute(term::ATTRIBUTE_BLINK_HIGHLIGHTED);
  s.write("BLINK");
  s.set_attribute(term::ATTRIBUTE_NORMAL);
  s.move_cursor(1, 25);
  s.write("q: end");
  s.move_cursor(1, 6);
}

void show_keys(term::Terminal& t) {
  term::Screen& s = t.screen();
  for (long n = 1;; ++n) {
    const int first = t.read_key();
    std::string text = dos::format("LAST %ld: %d", n, first);
    if (first == 0) text += dos::format(" %d", t.read_key());
    s.move_cursor(1, 6);
    s.erase_to_line_end();
    s.write(text);
    if (first == 'q') return;
  }
}

struct RunFigures {
  long long calls = 0;
  double seconds = 0;
  long paints = 0;
};

// Steps until the space bar or until `seconds` (0: no limit) have passed; with
// `ask` false the same steps without asking for keys (the loop's own cost).
RunFigures run(term::CursesTerminal& t, double seconds, bool ask = true) {
  term::Screen& s = t.screen();
  s.set_window(term::Rect{1, 8, 60, 22});
  s.set_attribute(term::ATTRIBUTE_NORMAL);
  s.clear_window();
  const long paints_before = t.paints();
  const auto start = std::chrono::steady_clock::now();
  RunFigures f;
  for (long long step = 0;; ++step) {
    // A pass of 192 steps writes one line, as the simulator's work area does.
    if (step % 192 == 0) s.write(dos::format("\n\rpass %lld", step / 192));
    ++f.calls;
    if (ask && t.key_waiting() && t.read_key_code() == term::SPACE_BAR_CODE) break;
    if (seconds > 0 && (step & 0xFFFF) == 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
      break;
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.paints = t.paints() - paints_before;
  s.set_window(term::Rect{});
  s.move_cursor(1, 7);
  s.write("STOPPED");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool run_mode = argc >= 2 && std::strcmp(argv[1], "--run") == 0;
  const bool measure = argc >= 4 && std::strcmp(argv[1], "--measure") == 0;
  term::OpenedTerminal opened = term::try_open_curses_terminal();
  if (opened.terminal == nullptr) {
    dos::console_write(stderr, opened.message);
    return 1;
  }
  term::CursesTerminal& t = *opened.terminal;
  draw_sample(t);
  if (measure) {
    const RunFigures base = run(t, std::atof(argv[2]), false);
    const RunFigures f = run(t, std::atof(argv[2]));
    std::FILE* out = std::fopen(argv[3], "w");
    if (out != nullptr) {
      const double step_ns = f.seconds * 1e9 / static_cast<double>(f.calls);
      const double base_ns = base.seconds * 1e9 / static_cast<double>(base.calls);
      std::fprintf(out,
                   "calls %lld\nns_per_step %.2f\nns_per_step_without_key_test %.2f\nns_per_key_test %.2f\n"
                   "paints %ld\npaints_per_second %.1f\nseconds %.3f\n",
                   f.calls, step_ns, base_ns, step_ns - base_ns, f.paints, static_cast<double>(f.paints) / f.seconds,
                   f.seconds);
      std::fclose(out);
    }
    return 0;
  }
  if (run_mode) run(t, 0);
  show_keys(t);
  return 0;
}
