// End-to-end test support: runs a program in a detached tmux session on a private
// socket (so parallel tests never share a server), types keys, reads the screen.
// The socket and the pane's status file live in a folder of the session's own
// (TMPDIR or /tmp, "sigtmux-XXXXXX"), removed with the server. Each server has a
// lifetime of its own: a watchdog window in the session ends it (and so the program
// in it) and removes the folder as soon as the test process is gone, or at the
// latest after LIFETIME_SECONDS, so a test that is killed (a time-out, a crash)
// leaves nothing running and no file behind.
#pragma once

#include <string>
#include <vector>

namespace sigtest {

class TmuxSession {
 public:
  // Starts `command` (run by sh -c, in `directory` when not empty) in a new session
  // of columns x rows with TERM = `term_name` and the extra `environment` entries
  // ("NAME=value"). The pane stays after the program ends so its exit status can be read.
  // The command starts once the session is complete. Output written in the very
  // last moment before the pane ends may not reach its screen: a test that reads
  // a final message keeps the command alive a little (a trailing "; sleep 1").
  TmuxSession(const std::string& command, int columns = 80, int rows = 25,
              const std::string& term_name = "xterm-256color",
              const std::vector<std::string>& environment = {}, const std::string& directory = "");
  ~TmuxSession();  // kills the session and its server, removes its folder
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  static bool available();  // tmux is on PATH
  // The longest a server lives, in seconds, whatever its test does.
  static constexpr int LIFETIME_SECONDS = 600;
  // The server's socket (tmux -S) and the folder that holds it, for tests of the
  // harness itself.
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return folder_; }

  // tmux key names ("Escape", "F7", "Enter", "Up", "C-c", "Space", "BSpace").
  void send_keys(const std::string& key_names);
  // Literal text, typed as it stands (UTF-8).
  void send_text(const std::string& utf8_text);

  // The visible rows as UTF-8, trailing blanks removed.
  std::vector<std::string> capture() const;
  std::string capture_text() const;  // rows joined with '\n'
  // The visible rows with the terminal's attribute sequences (SGR) left in.
  std::vector<std::string> capture_with_attributes() const;
  // Polls until `utf8_text` appears on the screen; false after the timeout.
  bool wait_for(const std::string& utf8_text, int timeout_ms = 5000);
  // Polls until the program has ended; its exit status in *status (128 + n when
  // a signal ended it).
  bool wait_exit(int timeout_ms, int* status);
  void resize(int columns, int rows);
  // The session's pane process id (the shell running the command).
  int pane_pid() const;
  // Whether the pane shows its alternate screen now.
  bool alternate_screen_on() const;
  // The cursor in the pane, 1-based (0, 0 when it cannot be read).
  void cursor(int* column, int* row) const;
  // A tmux format ("#{pane_width}") evaluated for the pane.
  std::string pane_format(const std::string& format) const;

 private:
  std::string tmux(const std::string& arguments) const;  // runs tmux -S socket ..., gives stdout
  std::string tmux_argv(const std::vector<std::string>& arguments) const;  // the same, unsplit
  std::string folder_;
  std::string socket_;
  std::string status_file_;  // where the pane writes the command's exit status
  std::string session_ = "t";
  bool started_ = false;
};

}  // namespace sigtest
