// The toolchain as a user gets it: staged with `make install DESTDIR=...`, and as
// the Debian package unpacked with dpkg-deb -x; each program run from there, from
// another folder, sigsim's help found beside the programs (under tmux), also after
// the whole install was moved elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dist/dist_test_support.h"
#include "dos/cp866.h"
#include "testing/test_support.h"
#include "sig2920/version.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using dist_test::shell_quoted;

// Every file of the install, relative to its root: these, the example sources and
// the pictures their README shows.
const std::vector<std::string> INSTALLED_FILES = {
    "usr/bin/sigasm",
    "usr/bin/sigdesign",
    "usr/bin/sigdis",
    "usr/bin/sigrun",
    "usr/bin/sigsim",
    "usr/share/bash-completion/completions/sigasm",
    "usr/share/bash-completion/completions/sigdesign",
    "usr/share/bash-completion/completions/sigdis",
    "usr/share/bash-completion/completions/sigrun",
    "usr/share/bash-completion/completions/sigsim",
    "usr/share/doc/sig2920/README.md",
    "usr/share/doc/sig2920/copyright",
    "usr/share/doc/sig2920/examples/README.md",
    "usr/share/man/man1/sigasm.1",
    "usr/share/man/man1/sigdesign.1",
    "usr/share/man/man1/sigdis.1",
    "usr/share/man/man1/sigrun.1",
    "usr/share/man/man1/sigsim.1",
    "usr/share/sig2920/sgh.hlp",
    "usr/share/vim/vimfiles/compiler/sigasm.vim",
    "usr/share/vim/vimfiles/compiler/sigdesign.vim",
    "usr/share/vim/vimfiles/ftdetect/sga.vim",
    "usr/share/vim/vimfiles/ftdetect/sgs.vim",
    "usr/share/vim/vimfiles/syntax/sga.vim",
    "usr/share/vim/vimfiles/syntax/sgs.vim",
};

std::vector<std::string> installed() {
  std::vector<std::string> files = INSTALLED_FILES;
  for (const auto& entry : fs::directory_iterator(std::string(SIG_SOURCE_ROOT) + "/examples")) {
    if (entry.path().extension() == ".SGA" || entry.path().extension() == ".sgs") {
      files.push_back("usr/share/doc/sig2920/examples/" + entry.path().filename().string());
    }
  }
  for (const auto& entry : fs::directory_iterator(std::string(SIG_SOURCE_ROOT) + "/examples/plots")) {
    if (entry.path().extension() == ".svg") {
      files.push_back("usr/share/doc/sig2920/examples/plots/" + entry.path().filename().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> files_under(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

using sigtest::ru;

// F1 in sigsim started from `work` shows the help whose first line holds `heading`.
void help_shows(const std::string& sigsim, const std::string& work, const std::string& heading) {
  if (!sigtest::TmuxSession::available()) return;
  sigtest::TmuxSession session(shell_quoted(sigsim) + " DEMO.SGC", 80, 25, "xterm-256color",
                               {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, work);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for("Press ESC for SUBMENU")) << session.capture_text();
  session.send_keys("F1");
  EXPECT_TRUE(session.wait_for(heading)) << session.capture_text();
  session.send_keys("Escape");
  ASSERT_TRUE(session.wait_for("Press ESC for SUBMENU")) << session.capture_text();
  session.send_keys("Left Left Left Left Left Enter");  // from EXE to EXIT
  int status = -1;
  ASSERT_TRUE(session.wait_exit(5000, &status)) << session.capture_text();
  EXPECT_EQ(status, 0);
}

const std::string INSTALLED_HEADING = "ПОМОЩЬ ПО СИМУЛЯТОРУ СИГНАЛЬНОГО ПРОЦЕССОРА 2920";

// The four programs of an install under `root` (its usr/bin), run in a fresh folder
// that holds only the demo source: each works, and sigsim finds its installed help.
void check_programs(const std::string& root) {
  const std::string bin = root + "/usr/bin/";
  const std::string work = fs::current_path().string() + "/work-" + std::to_string(::getpid()) +
                           std::to_string(std::rand());
  fs::create_directory(work);
  fs::copy_file(root + "/usr/share/doc/sig2920/examples/DEMO.SGA", work + "/DEMO.SGA");
  const std::string in_work = "cd " + shell_quoted(work) + " && ";

  for (const char* program : {"sigasm", "sigdis", "sigsim", "sigrun"}) {
    const sigtest::CommandRun run = sigtest::run_command(in_work + shell_quoted(bin + program) + " --version");
    EXPECT_EQ(run.status, 0) << program;
    EXPECT_EQ(run.out, std::string(program) + " " + sig2920::VERSION + "\n");
  }
  sigtest::CommandRun run = sigtest::run_command(in_work + shell_quoted(bin + "sigasm") + " DEMO F");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ru("Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ 17 ячеек\n"));
  EXPECT_EQ(fs::file_size(work + "/DEMO.SGC"), 1152u);
  fs::copy_file(work + "/DEMO.SGC", work + "/BACK.SGC");
  run = sigtest::run_command(in_work + shell_quoted(bin + "sigdis") + " BACK.SGC");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(sigtest::read_file(work + "/BACK.SGA").substr(0, 21), "LDA DAR KP0 R00 NOP\r\n");
  // The installed symbolic demo makes the demo's very code.
  fs::copy_file(root + "/usr/share/doc/sig2920/examples/DEMO.sgs", work + "/SYM.sgs");
  run = sigtest::run_command(in_work + shell_quoted(bin + "sigdesign") + " source SYM.sgs");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(sigtest::read_file(work + "/SYM.SGC"), sigtest::read_file(work + "/DEMO.SGC"));
  run = sigtest::run_command(in_work + shell_quoted(bin + "sigrun") + " DEMO.SGC -n 3 --sine 0:1000:500 --csv - --quiet");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n"
            "0,0.013333,0.12109375,,,,,,,\n1,0.026667,0.21484375,,,,,,,\n2,0.040000,0.28515625,,,,,,,\n");
  ASSERT_FALSE(fs::exists(work + "/sgh.hlp"));
  help_shows(bin + "sigsim", work, INSTALLED_HEADING);
  // A help file in the folder comes first.
  sigtest::write_file(work + "/sgh.hlp", ru("  СВОЯ ПОМОЩЬ ПАПКИ\r\n"));
  help_shows(bin + "sigsim", work, "СВОЯ ПОМОЩЬ ПАПКИ");
  fs::remove(work + "/sgh.hlp");
  // Moved elsewhere as a whole, the install still finds its help.
  const std::string moved = root + "-moved";
  fs::rename(root, moved);
  help_shows(moved + "/usr/bin/sigsim", work, INSTALLED_HEADING);
  fs::rename(moved, root);
}

class Staged : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  sigtest::ScratchFolder folder_;
};

TEST_F(Staged, MakeInstallWithDestdir) {
  const std::string stage = folder_.path() + "/stage";
  // The install recipe of the Makefile on this build, without building again (-o all).
  const sigtest::CommandRun run = sigtest::run_command(
      "make -s -C " + shell_quoted(SIG_SOURCE_ROOT) + " -o all install BUILD=" + shell_quoted(SIG_BUILD_ROOT) +
      " PREFIX=/usr DESTDIR=" + shell_quoted(stage) + " >/dev/null 2>install.txt");
  ASSERT_EQ(run.status, 0) << sigtest::read_file("install.txt");
  EXPECT_EQ(files_under(stage), installed());
  for (const char* link : {"sigdis", "sigsim", "sigrun"}) {
    EXPECT_EQ(fs::read_symlink(stage + "/usr/share/bash-completion/completions/" + link), "sigasm");
  }
  check_programs(stage);
}

TEST_F(Staged, DebianPackage) {
  if (!dist_test::have_program("dpkg-deb") || !dist_test::have_program("cpack")) {
    GTEST_SKIP() << "dpkg-deb or cpack is missing";
  }
  // What `make package` runs, with the package made in this test's folder.
  sigtest::CommandRun run = sigtest::run_command("cpack --config " + shell_quoted(std::string(SIG_BUILD_ROOT) + "/CPackConfig.cmake") +
                                                 " -B " + shell_quoted(folder_.path() + "/package") + " >cpack.txt 2>&1");
  ASSERT_EQ(run.status, 0) << sigtest::read_file("cpack.txt");
  std::string deb;
  for (const auto& entry : fs::directory_iterator(folder_.path() + "/package")) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << sigtest::read_file("cpack.txt");
  EXPECT_NE(deb.find("sig2920_" + std::string(sig2920::VERSION) + "_"), std::string::npos) << deb;

  const auto field = [&](const std::string& name) {
    std::string out = sigtest::run_command("dpkg-deb -f " + shell_quoted(deb) + " " + name).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(field("Package"), "sig2920");
  EXPECT_EQ(field("Version"), sig2920::VERSION);
  EXPECT_NE(field("Maintainer"), "");
  EXPECT_NE(field("Description").find("Intel 2920"), std::string::npos);
  // dpkg-shlibdeps found the libraries the programs link.
  const std::string depends = field("Depends");
  for (const char* library : {"libc6", "libstdc++6", "libncursesw6"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }

  const std::string root = folder_.path() + "/unpacked";
  run = sigtest::run_command("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(root));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(files_under(root), installed());
  check_programs(root);
}

}  // namespace
