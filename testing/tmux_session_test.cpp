// The tmux harness itself: a session ended by its test, and a test process that is
// killed, leave no tmux server, no program of the session and no file behind.
#include "testing/tmux_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace sigtest {
namespace {

bool server_running(const std::string& socket) {
  return std::system(("tmux -S '" + socket + "' has-session 2>/dev/null").c_str()) == 0;
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

TEST(TmuxSessionTest, AnEndedSessionLeavesNoServerAndNoFile) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  std::string folder, socket;
  {
    TmuxSession session("echo hello; sleep 1000");
    ASSERT_TRUE(session.started());
    folder = session.folder();
    socket = session.socket();
    EXPECT_EQ(socket.rfind(folder + "/", 0), 0u) << socket;
    EXPECT_TRUE(session.wait_for("hello"));
    EXPECT_TRUE(exists(socket));
  }
  EXPECT_FALSE(server_running(socket));
  EXPECT_FALSE(exists(folder)) << folder;
}

TEST(TmuxSessionTest, TheSessionsFolderFollowsTmpdir) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string base = std::filesystem::temp_directory_path() / "sigtmux-base-test";
  std::filesystem::create_directory(base);
  const char* previous = std::getenv("TMPDIR");
  const std::string kept = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", base.c_str(), 1);
  {
    TmuxSession session("sleep 1000");
    EXPECT_TRUE(session.started());
    EXPECT_EQ(session.folder().rfind(base + "/sigtmux-", 0), 0u) << session.folder();
  }
  if (previous != nullptr) ::setenv("TMPDIR", kept.c_str(), 1); else ::unsetenv("TMPDIR");
  std::error_code ignored;
  EXPECT_TRUE(std::filesystem::is_empty(base, ignored));
  std::filesystem::remove_all(base, ignored);
}

// A child process stands in for a test: it starts a session running a long sleep,
// says which server and program that is, and is then killed as ctest kills a test
// that runs too long. The watchdog must end the server and the program with it, and
// remove the session's folder with its socket.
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
        (session.started() ? session.folder() : std::string("-")) + " " + std::to_string(session.pane_pid()) + "\n";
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
  char folder_name[200] = {};
  int pane = 0;
  ASSERT_EQ(std::sscanf(buffer, "%199s %d", folder_name, &pane), 2) << buffer;
  const std::string folder = folder_name;
  ASSERT_NE(folder, "-");
  const std::string socket = folder + "/socket";
  ASSERT_GT(pane, 0);
  ASSERT_TRUE(server_running(socket));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  bool gone = false;
  for (int k = 0; k < 100 && !gone; ++k) {
    gone = !server_running(socket) && ::kill(pane, 0) != 0 && !exists(folder);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "server " << socket << ", its program " << pane << " or the folder is still there";
  if (!gone) {
    std::system(("tmux -S '" + socket + "' kill-server 2>/dev/null").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace
}  // namespace sigtest
