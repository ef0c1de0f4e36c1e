/*
 * Checks the bar's exact bytes, then when Progress draws and erases it, without a terminal or real
 * waiting. Progress writes to a temporary file that is read back whole after each step, so the
 * expected text grows with each draw and ends with the erasure. One hand-driven clock runs on
 * through the scenarios, each Progress counting from its value at construction.
 */
#include "workbench/progress.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dos/cp866.h"
#include "testing/test_support.h"

namespace workbench {
namespace {

using sigtest::ru;

std::string cells(int done, int to_do) { return std::string(done, '\xDB') + std::string(to_do, '\xB0'); }

TEST(ProgressLine, BarPercentageAndTimeLeft) {
  // Cells are cut, not rounded: 0.25 of 30 is 7.5, drawn as 7. Time left is elapsed x (1 -
  // fraction) / fraction, so 0.01 after 36 s gives 3564 s, 59:24.
  const struct {
    double fraction, elapsed;
    std::string text;
  } cases[] = {
      {0.0, 0.5, "\r" + cells(0, 30) + "   0%, " + ru("осталось") + " ?"},
      {0.5, 10, "\r" + cells(15, 15) + "  50%, " + ru("осталось") + " 0:10"},
      {0.25, 30, "\r" + cells(7, 23) + "  25%, " + ru("осталось") + " 1:30"},
      {0.01, 36, "\r" + cells(0, 30) + "   1%, " + ru("осталось") + " 59:24"},
      {0.001, 36, "\r" + cells(0, 30) + "   0%, " + ru("осталось") + " 9:59:24"},
      {1.0, 7, "\r" + cells(30, 0) + " 100%, " + ru("осталось") + " 0:00"},
      {1.5, 7, "\r" + cells(30, 0) + " 100%, " + ru("осталось") + " 0:00"},
  };
  for (const auto& c : cases) {
    const std::string line = progress_line(c.fraction, c.elapsed);
    // Every line is as wide as the widest, so that a shorter one covers a longer.
    EXPECT_EQ(line.size(), progress_line(0.001, 36).size()) << c.fraction;
    EXPECT_EQ(line.substr(0, c.text.size()), c.text) << c.fraction;
    EXPECT_EQ(line.find_first_not_of(' ', c.text.size()), std::string::npos) << c.fraction;
  }
}

// text() reads to the end of the file, so later writes follow the earlier ones. Declare it before
// the Progress that uses it: destruction runs in reverse, and ~Progress may still write to the
// file.
struct Captured {
  std::FILE* file = std::tmpfile();
  std::string text() {
    std::fflush(file);
    std::rewind(file);
    std::string all;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
    return all;
  }
  ~Captured() { std::fclose(file); }
};

TEST(Progress, DrawnOnlyOnATerminalAfterASecondAndErasedAtTheEnd) {
  ::setenv("SIG_CHARSET", "cp866", 1);
  using Clock = Progress::Clock;
  Clock::time_point now{};
  const auto clock = [&] { return now; };
  {
    Captured err;
    Progress progress(err.file, false, clock);
    now += std::chrono::seconds(5);
    progress.update(1, 2);
    progress.finish();
    EXPECT_EQ(err.text(), "");  // not a terminal
  }
  {
    Captured err;
    Progress progress(err.file, true, clock);
    now += std::chrono::milliseconds(999);
    progress.update(1, 2);
    progress.finish();
    EXPECT_EQ(err.text(), "");  // a short job
  }
  Captured err;
  Progress progress(err.file, true, clock);
  now += std::chrono::seconds(2);
  progress.update(1, 4);
  const std::string first = progress_line(0.25, 2);
  EXPECT_EQ(err.text(), first);
  now += std::chrono::milliseconds(100);
  progress.update(2, 4);  // too soon to draw again
  EXPECT_EQ(err.text(), first);
  // Exactly 200 ms after the first draw: the skipped update did not move the next redraw time.
  now += std::chrono::milliseconds(100);
  progress.update(3, 4);
  const std::string second = progress_line(0.75, 2.2);
  EXPECT_EQ(err.text(), first + second);
  progress.finish();
  // The size less one leaves out the line's leading carriage return.
  EXPECT_EQ(err.text(), first + second + "\r" + std::string(first.size() - 1, ' ') + "\r");
  now += std::chrono::seconds(2);
  progress.update(4, 4);  // nothing after the end
  EXPECT_EQ(err.text(), first + second + "\r" + std::string(first.size() - 1, ' ') + "\r");
}

}  // namespace
}  // namespace workbench
