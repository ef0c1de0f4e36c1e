#include "testing/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace sigtest {

namespace {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Runs argv (searched on PATH) and gives its standard output; standard error
// goes to /dev/null. `status` gets the exit status (-1 when it could not run).
std::string run_program(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe(out) != 0) {
    *status = -1;
    return {};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    *status = -1;
    return {};
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return text;
}

std::string trimmed_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A new folder for one session's files; empty when none could be made.
std::string new_session_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/sigtmux-XXXXXX";
  // A socket's path must fit sockaddr_un (108 bytes with its terminating zero).
  if (pattern.size() + sizeof "/socket" > 100) pattern = "/tmp/sigtmux-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

bool TmuxSession::available() {
  int status = 0;
  run_program({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows, const std::string& term_name,
                         const std::vector<std::string>& environment, const std::string& directory) {
  folder_ = new_session_folder();
  if (folder_.empty()) return;
  socket_ = folder_ + "/socket";
  // The pane runs the command under a plain sh with exactly the TERM asked for;
  // the session's own shell and configuration play no part. It is a user's terminal,
  // so the SIG_CHARSET that the test binaries set for themselves is not passed on: a
  // test that wants one names it in `environment`.
  // The command waits until the session is complete: output written while tmux
  // is still setting the pane up can be lost.
  std::string shell_command = "tmux -S " + shell_quoted(socket_) + " wait-for go; ";
  if (!directory.empty()) shell_command += "cd " + shell_quoted(directory) + " && ";
  shell_command += "env -u TMUX -u TMUX_PANE -u SIG_CHARSET TERM=" + shell_quoted(term_name);
  for (const std::string& entry : environment) shell_command += " " + shell_quoted(entry);
  shell_command += " sh -c " + shell_quoted(command);
  // tmux now and then loses a dead pane's exit status, so the pane writes it down
  // itself (128 + n for a signal), whole or not at all.
  status_file_ = folder_ + "/status";
  shell_command += "; echo $? > " + shell_quoted(status_file_ + ".part") + " && mv " +
                   shell_quoted(status_file_ + ".part") + " " + shell_quoted(status_file_);
  int status = 0;
  run_program({"tmux", "-S", socket_, "-f", "/dev/null", "start-server", ";",
               "set-option", "-g", "remain-on-exit", "on", ";",
               "set-option", "-g", "default-terminal", term_name, ";",
               "set-option", "-g", "escape-time", "0", ";",
               "new-session", "-d", "-s", session_, "-x", std::to_string(columns), "-y", std::to_string(rows),
               shell_command},
              &status);
  started_ = status == 0;
  if (started_) {
    // The watchdog: a window of its own (not the current one, which the keys and
    // captures go to) that ends the server once this process is gone or the
    // lifetime is over, and then removes the folder. It polls once a second, and
    // ignores the hang-up that the server's end sends it, so the removal follows.
    const std::string watchdog = "n=0; while kill -0 " + std::to_string(getpid()) + " 2>/dev/null && [ $n -lt " +
                                 std::to_string(LIFETIME_SECONDS) + " ]; do sleep 1; n=$((n+1)); done; trap '' HUP; " +
                                 "tmux -S " + shell_quoted(socket_) + " kill-server; rm -rf " + shell_quoted(folder_);
    tmux_argv({"new-window", "-d", "-t", session_ + ":", "-n", "watchdog", "sh -c " + shell_quoted(watchdog)});
    tmux_argv({"wait-for", "-S", "go"});
  }
}

TmuxSession::~TmuxSession() {
  if (folder_.empty()) return;
  tmux_argv({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TmuxSession::tmux_argv(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int status = 0;
  return run_program(argv, &status);
}

std::string TmuxSession::tmux(const std::string& arguments) const { return tmux_argv(split_words(arguments)); }

void TmuxSession::send_keys(const std::string& key_names) {
  std::vector<std::string> args = {"send-keys", "-t", session_};
  for (const std::string& name : split_words(key_names)) args.push_back(name);
  tmux_argv(args);
}

void TmuxSession::send_text(const std::string& utf8_text) { tmux_argv({"send-keys", "-t", session_, "-l", utf8_text}); }

std::vector<std::string> TmuxSession::capture() const {
  const std::string text = tmux_argv({"capture-pane", "-p", "-t", session_});
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> TmuxSession::capture_with_attributes() const {
  const std::string text = tmux_argv({"capture-pane", "-p", "-e", "-t", session_});
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

std::string TmuxSession::capture_text() const {
  std::string text;
  const std::vector<std::string> rows = capture();
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) text += '\n';
    text += rows[k];
  }
  return text;
}

bool TmuxSession::wait_for(const std::string& utf8_text, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (capture_text().find(utf8_text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TmuxSession::wait_exit(int timeout_ms, int* status) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (std::FILE* f = std::fopen(status_file_.c_str(), "r")) {
      int code = -1;
      if (std::fscanf(f, "%d", &code) != 1) code = -1;
      std::fclose(f);
      if (status) *status = code;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TmuxSession::resize(int columns, int rows) {
  tmux_argv({"resize-window", "-t", session_, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxSession::pane_format(const std::string& format) const {
  return trimmed_line_end(tmux_argv({"display-message", "-p", "-t", session_, format}));
}

int TmuxSession::pane_pid() const { return std::atoi(pane_format("#{pane_pid}").c_str()); }

bool TmuxSession::alternate_screen_on() const { return pane_format("#{alternate_on}") == "1"; }

void TmuxSession::cursor(int* column, int* row) const {
  std::istringstream in(pane_format("#{cursor_x} #{cursor_y}"));
  int x = -1, y = -1;
  if (in >> x >> y) {
    *column = x + 1;
    *row = y + 1;
  } else {
    *column = 0;
    *row = 0;
  }
}

}  // namespace sigtest
