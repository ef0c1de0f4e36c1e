#include "dos/console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/cp866.h"

namespace dos {
namespace {

// The locale decides, whatever the stream is; SIG_CHARSET, when it names one, forces it.
TEST(Charset, Choice) {
  const struct {
    const char* forced;
    bool utf8_locale;
    Charset expected;
  } cases[] = {
      {nullptr, true, Charset::Utf8},     {nullptr, false, Charset::Cp866},
      {"utf-8", false, Charset::Utf8},    {"UTF8", false, Charset::Utf8},
      {"cp866", true, Charset::Cp866},    {"CP866", true, Charset::Cp866},
      {"latin1", true, Charset::Utf8},    {"latin1", false, Charset::Cp866},
      {"", false, Charset::Cp866},        {"", true, Charset::Utf8},
      {"UTF_8", false, Charset::Utf8},    {"866", true, Charset::Cp866},
      {"IBM866", true, Charset::Cp866},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_charset(c.forced, c.utf8_locale), c.expected)
        << (c.forced ? c.forced : "(unset)") << " " << c.utf8_locale;
  }
}

// The one check of a character set's name, for the locale, SIG_CHARSET and the terminal.
TEST(Charset, NamesOfUtf8) {
  const struct {
    const char* name;
    bool utf8;
  } cases[] = {
      {"UTF-8", true},   {"utf-8", true}, {"utf8", true},       {"UTF_8", true},       {"Utf-_8", true},
      {nullptr, false},  {"", false},     {"UTF-16", false},    {"ANSI_X3.4-1968", false},
      {"CP866", false},  {"utf", false},  {"utf-8x", false},    {"ISO-8859-5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_utf8(c.name), c.utf8) << (c.name ? c.name : "(null)");
}

TEST(Format, GrowsPastItsSmallBuffer) {
  EXPECT_EQ(format("%s-%03u", "ab", 7u), "ab-007");
  // The result has 1002 characters, well over the 256-byte buffer tried first.
  const std::string long_name(1000, 'x');
  EXPECT_EQ(format("[%s]", long_name.c_str()), "[" + long_name + "]");
}

// The small buffer holds 255 characters and the terminating zero: texts of 255,
// 256 and 257 characters are whole, with their last character.
TEST(Format, TextsAtTheEdgeOfTheSmallBuffer) {
  for (const size_t length : {254u, 255u, 256u, 257u}) {
    const std::string text = std::string(length - 1, 'x') + "z";
    EXPECT_EQ(format("%s", text.c_str()), text) << length;
  }
}

// Tries the locale and then puts LC_CTYPE back to "C", since setlocale acts on the whole test
// process.
bool have_utf8_locale() {
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && std::setlocale(LC_CTYPE, "C") != nullptr;
}

// The probe writes "Файл ABC ё\n" through the console writer.
const std::string PROBE_CP866 = std::string(cp866("Файл ABC ё\n").view());
const std::string PROBE_UTF8 = "Файл ABC ё\n";

// Drops the inherited charset and locale variables, so that only `extra` decides and the tester's
// own settings cannot change a result. rfind with position 0 is a prefix test.
std::vector<std::string> probe_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("SIG_CHARSET=", 0) == 0 || entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

[[noreturn]] void exec_probe(const std::vector<std::string>& env, const char* argument = nullptr) {
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // A null `argument` ends the list early, and the probe then writes its built-in text.
  char* argv[] = {const_cast<char*>(SIG_PROBE), const_cast<char*>(argument), nullptr};
  execve(SIG_PROBE, argv, envp.data());
  // Reached only if execve fails. _exit skips the exit handlers and stdio buffers that the forked
  // child inherited from the test process.
  _exit(127);
}

std::string run_through_pipe(const std::vector<std::string>& extra, const char* argument = nullptr) {
  const std::vector<std::string> env = probe_environment(extra);
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    exec_probe(env, argument);
  }
  // The parent must close its own copy of the write end, or read would never report the end of the
  // output and the loop would hang.
  close(fds[1]);
  std::string out;
  char buffer[256];
  // Reads to the end before waiting, so the child cannot block on a full pipe while the parent
  // waits for it.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

// The probe with its standard output redirected to a file, read back.
std::string run_into_file(const std::vector<std::string>& extra) {
  const std::vector<std::string> env = probe_environment(extra);
  char path[] = "/tmp/sig_console_probe_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    exec_probe(env);
  }
  waitpid(pid, nullptr, 0);
  std::string out;
  char buffer[256];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  unlink(path);
  return out;
}

std::string run_under_pty(const std::vector<std::string>& extra) {
  const std::vector<std::string> env = probe_environment(extra);
  int master = -1;
  // The child gets the new terminal as its standard streams, which makes isatty true for its
  // stdout.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) exec_probe(env);
  std::string out;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  close(master);
  waitpid(pid, nullptr, 0);
  std::string without_cr;
  for (char c : out) {
    if (c != '\r') without_cr += c;  // the terminal's own output processing adds CR
  }
  return without_cr;
}

// A pipe or a file gets what a terminal in the same locale gets, so that Russian can
// be grepped and paged.
TEST(ConsoleWriter, PipesAndFilesFollowTheLocale) {
  const struct {
    std::vector<std::string> environment;
    bool needs_utf8_locale;
    std::string expected;
  } cases[] = {
      {{"LC_ALL=C.UTF-8"}, true, PROBE_UTF8},
      {{"LANG=C.UTF-8"}, true, PROBE_UTF8},
      {{"LC_CTYPE=C.UTF-8"}, true, PROBE_UTF8},
      {{"LANG=C.UTF-8", "LC_ALL=C"}, false, PROBE_CP866},  // LC_ALL wins over LANG
      {{"LC_ALL=C"}, false, PROBE_CP866},
      {{"LC_ALL=POSIX"}, false, PROBE_CP866},
      {{}, false, PROBE_CP866},  // no locale at all is the C locale
      {{"LC_ALL=C.UTF-8", "SIG_CHARSET=cp866"}, true, PROBE_CP866},
      {{"LC_ALL=C", "SIG_CHARSET=utf-8"}, false, PROBE_UTF8},
      {{"SIG_CHARSET=cp866"}, false, PROBE_CP866},
      {{"LC_ALL=C.UTF-8", "SIG_CHARSET=koi8-r"}, true, PROBE_UTF8},  // an unknown name is ignored
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& e : c.environment) label += e + " ";
    if (c.needs_utf8_locale && !have_utf8_locale()) continue;
    EXPECT_EQ(run_through_pipe(c.environment), c.expected) << "pipe: " << label;
    EXPECT_EQ(run_into_file(c.environment), c.expected) << "file: " << label;
  }
}

// A file name typed in a UTF-8 locale is UTF-8; inside a CP866 message it must be
// CP866 too, or it comes out garbled (the message is transcoded as a whole).
TEST(ConsoleWriter, UserTextJoinsMessagesInCp866) {
  if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  EXPECT_EQ(run_through_pipe({"LC_ALL=C.UTF-8", "SIG_CHARSET=cp866"}, "файл.SGA"),
            std::string(cp866("файл.SGA").view()));
  EXPECT_EQ(run_through_pipe({"LC_ALL=C.UTF-8"}, "файл.SGA"), "файл.SGA");
  EXPECT_EQ(run_through_pipe({"LC_ALL=C.UTF-8"}, "a€b"), "a?b");
  // A lone byte of 0x80 is no UTF-8 at all, not the CP866 letter of that byte.
  EXPECT_EQ(run_through_pipe({"LC_ALL=C.UTF-8"}, "a\x80" "b"), "a?b");
  EXPECT_EQ(run_through_pipe({"LC_ALL=C.UTF-8", "SIG_CHARSET=utf-8"}, "файл"), "файл");
  // Another locale: the bytes are the user's own and stay as they are.
  EXPECT_EQ(run_through_pipe({"LC_ALL=C"}, "\xa4\xa0"), "\xa4\xa0");
  EXPECT_EQ(run_through_pipe({"LC_ALL=C.UTF-8"}, "PROG.SGA"), "PROG.SGA");
}

// A file name cannot send the terminal an escape sequence or a line of its own.
TEST(ConsoleWriter, UserTextLosesItsControlCharacters) {
  const struct {
    std::vector<std::string> environment;
    bool needs_utf8_locale;
  } locales[] = {{{"LC_ALL=C"}, false}, {{"LC_ALL=C.UTF-8"}, true}, {{"LC_ALL=C.UTF-8", "SIG_CHARSET=cp866"}, true}};
  for (const auto& l : locales) {
    if (l.needs_utf8_locale && !have_utf8_locale()) continue;
    const std::string label = l.environment[0];
    EXPECT_EQ(run_through_pipe(l.environment, "\x1b]0;title\x07X.SGC"), "?]0;title?X.SGC") << label;
    EXPECT_EQ(run_through_pipe(l.environment, "a\tb\rc\nd\x7f" "e\x01"), "a?b?c?d?e?") << label;
  }
}

TEST(ConsoleWriter, Utf8TerminalGetsUtf8) {
  if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  EXPECT_EQ(run_under_pty({"LC_ALL=C.UTF-8"}), PROBE_UTF8);
  // LANG alone is enough here because probe_environment removed the LC_ variables that would
  // override it.
  EXPECT_EQ(run_under_pty({"LANG=C.UTF-8"}), PROBE_UTF8);
  EXPECT_EQ(run_under_pty({"LC_ALL=C.UTF-8", "SIG_CHARSET=cp866"}), PROBE_CP866);
}

TEST(ConsoleWriter, OtherTerminalGetsCp866) {
  EXPECT_EQ(run_under_pty({"LC_ALL=C"}), PROBE_CP866);
  EXPECT_EQ(run_under_pty({"LC_ALL=C", "SIG_CHARSET=utf-8"}), PROBE_UTF8);
}

}  // namespace
}  // namespace dos
