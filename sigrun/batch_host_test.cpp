#include "sigrun/batch_host.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sim/engine.h"

namespace sigrun {
namespace {

class Observer : public workbench::PassObserver {
 public:
  void pass_done(long long, double, const workbench::HeldOutputs&) override {}
};

// The pass ends the engine need not call for: none where a pass end writes or
// keeps something, otherwise those up to the one that ends the run or shows the
// progress.
TEST(BatchHostUnvisitedPassEnds, OnlyThoseThatCountThePass) {
  std::FILE* const sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  workbench::Progress progress(sink, false);
  Observer observer;
  enum class Extra { None, Progress, Csv, Trace, Observer };
  struct Case {
    Extra extra;
    long long target;
    long long passed;  // pass ends counted before the question
    long long expected;
  };
  const long long P = BatchHost::PROGRESS_PASSES;
  const Case cases[] = {
      {Extra::None, 1, 0, 0},          {Extra::None, 10, 0, 9},          {Extra::None, 10, 9, 0},
      {Extra::None, 10, 10, 0},       {Extra::Progress, 3 * P, 0, P - 1}, {Extra::Progress, 3 * P, 1, P - 2},
      {Extra::Progress, 3 * P, P - 1, 0}, {Extra::Progress, 3 * P, P, P - 1}, {Extra::Progress, P + 5, P, 4},
      {Extra::Csv, 10, 0, 0},          {Extra::Trace, 10, 0, 0},         {Extra::Observer, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "extra " << static_cast<int>(c.extra) << ", target " << c.target
                                      << ", passed " << c.passed);
    BatchHost host(c.target, false, c.extra == Extra::Trace ? sink : nullptr, c.extra == Extra::Csv ? sink : nullptr);
    if (c.extra == Extra::Progress) host.show_progress(&progress, c.target);
    if (c.extra == Extra::Observer) host.observe(&observer);
    if (c.passed != 0) host.pass_ends_unvisited(c.passed);
    EXPECT_EQ(host.passes(), c.passed);
    EXPECT_EQ(host.unvisited_pass_ends(), c.expected);
  }
  std::fclose(sink);
}

}  // namespace
}  // namespace sigrun
