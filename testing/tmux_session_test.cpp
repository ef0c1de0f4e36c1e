// The tmux harness itself: a test process that is killed leaves no tmux server and
// no program of its session behind.
#include "testing/tmux_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace sigtest {
namespace {

bool server_running(const std::string& socket) {
  return std::system(("tmux -L '" + socket + "' has-session 2>/dev/null").c_str()) == 0;
}

// A child process stands in for a test: it starts a session running a long sleep,
// says which server and program that is, and is then killed as ctest kills a test
// that runs too long. The watchdog must end the server and the program with it.
TEST(TmuxSessionTest, AKilledTestLeavesNothingRunning) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    TmuxSession session("sleep 1000");
    const std::string said =
        (session.started() ? session.socket() : std::string("-")) + " " + std::to_string(session.pane_pid()) + "\n";
    if (::write(channel[1], said.data(), said.size()) < 0) ::_exit(2);
    ::pause();  // until killed: no destructor runs
    ::_exit(1);
  }
  ::close(channel[1]);
  char buffer[256] = {};
  size_t got = 0;
  for (ssize_t n; got + 1 < sizeof buffer && (n = ::read(channel[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
    got += static_cast<size_t>(n);
    if (buffer[got - 1] == '\n') break;
  }
  ::close(channel[0]);
  char socket[200] = {};
  int pane = 0;
  ASSERT_EQ(std::sscanf(buffer, "%199s %d", socket, &pane), 2) << buffer;
  ASSERT_NE(std::string(socket), "-");
  ASSERT_GT(pane, 0);
  ASSERT_TRUE(server_running(socket));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  bool gone = false;
  for (int k = 0; k < 100 && !gone; ++k) {
    gone = !server_running(socket) && ::kill(pane, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "server " << socket << " or its program " << pane << " still runs";
  if (!gone) {
    std::system(("tmux -L '" + std::string(socket) + "' kill-server 2>/dev/null").c_str());
  }
}

}  // namespace
}  // namespace sigtest
