// The bash completion, sourced in a bash with bash-completion's helpers and called
// for command lines as readline cuts them (dist/bash-completion/complete_line.bash).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dist/dist_test_support.h"
#include "sigrun/options.h"

namespace {

using dist_test::shell_quoted;

const std::string BASH_COMPLETION = "/usr/share/bash-completion/bash_completion";

// The candidates for `line`, completed at its end in the current folder, sorted.
std::vector<std::string> candidates(const std::string& line) {
  const std::string completion = std::string(SIG_DIST_BUILD) + "/bash-completion/sigasm";
  const std::string helper = std::string(SIG_DIST_SOURCE) + "/bash-completion/complete_line.bash";
  // Error output is merged into the candidates, so a complaint from bash makes the comparison fail
  // instead of being lost.
  const sigtest::CommandRun run = sigtest::run_command("bash " + shell_quoted(helper) + " " + shell_quoted(completion) + " " +
                                                       shell_quoted(line) + " 2>&1");
  std::vector<std::string> out;
  std::istringstream lines(run.out);
  for (std::string candidate; std::getline(lines, candidate);) out.push_back(candidate);
  // Sorts by byte value, capitals before small letters: C.Sga comes before b.sga. Expected lists
  // must be written in that order.
  std::sort(out.begin(), out.end());
  // Added after the sort, so it stands last. Without it a script that failed silently would pass
  // the cases that expect no candidates.
  if (run.status != 0) out.push_back("<status " + std::to_string(run.status) + ">");
  return out;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so these tests need no check of their own for
    // the helpers.
    if (!std::filesystem::exists(BASH_COMPLETION)) GTEST_SKIP() << "bash-completion is not installed";
    ASSERT_TRUE(folder_.ok());
    // Each code, source and settings extension appears in more than one letter case, and the other
    // files are there to be filtered out.
    for (const char* name : {"A.SGA", "b.sga", "C.Sga", "D.SGC", "e.sgc", "F.Sgc", "g.cnf", "H.CNF", "notes.txt",
                             "out.csv", "plot.svg", "x.wav", "y.flac", "I.sgs", "j.SGS"}) {
      sigtest::write_file(name, "");
    }
    // A folder is a candidate wherever a file name is expected, whatever the extension, since the
    // wanted file may be inside it.
    std::filesystem::create_directory("sub");
  }
  sigtest::ScratchFolder folder_;
};

using Words = std::vector<std::string>;
// Kept in the byte order that candidates returns; a file added in SetUp must be added here too.
const Words ALL_FILES = {"A.SGA", "C.Sga", "D.SGC", "F.Sgc", "H.CNF", "I.sgs", "b.sga", "e.sgc", "g.cnf",
                         "j.SGS", "notes.txt", "out.csv", "plot.svg", "sub", "x.wav", "y.flac"};

TEST_F(Completion, FilesByExtensionInAnyLetterCaseAndOptions) {
  // The blank at the end of a line matters: "sigasm " asks for a new word, "sigasm b" completes
  // the one begun. Bash by default cuts words at = and :, so --window=f is answered with flat-top
  // alone and 2:n with notes.txt. A comma does not cut, so M2,M3 comes back with the M2, in front
  // of each candidate. The "-" added to ALL_FILES goes first because it sorts before the letters.
  const struct {
    const char* line;
    Words expected;
  } cases[] = {
      // sigasm: sources, then the mode letter; --strict anywhere, the standard options first.
      {"sigasm ", {"A.SGA", "C.Sga", "b.sga", "sub"}},
      {"sigasm b", {"b.sga"}},
      {"sigasm -", {"--help", "--strict", "--version", "-V", "-h"}},
      {"sigasm --strict ", {"A.SGA", "C.Sga", "b.sga", "sub"}},
      {"sigasm A.SGA ", {"F", "K", "L"}},
      {"sigasm --strict A.SGA ", {"F", "K", "L"}},
      {"sigasm A.SGA -", {"--strict"}},
      // sigdis, sigsim: one code file.
      {"sigdis ", {"D.SGC", "F.Sgc", "e.sgc", "sub"}},
      {"sigsim ", {"D.SGC", "F.Sgc", "e.sgc", "sub"}},
      {"sigsim --v", {"--version"}},
      {"sigsim D.SGC ", {}},
      // sigrun: the code file and the options with their values.
      {"sigrun ", {"D.SGC", "F.Sgc", "e.sgc", "sub"}},
      {"sigrun --c", {"--clock", "--config", "--csv"}},
      {"sigrun --s", {"--segments", "--set", "--settle", "--sine", "--spectrum", "--step", "--stop-on-overflow", "--sweep"}},
      {"sigrun D.SGC --window ", {"blackman-harris", "flat-top", "hann"}},
      {"sigrun D.SGC --window=f", {"flat-top"}},
      {"sigrun D.SGC --interpolation ", {"linear", "sinc"}},
      {"sigrun D.SGC --config ", {"H.CNF", "g.cnf", "sub"}},
      {"sigrun D.SGC --config=", {"H.CNF", "g.cnf", "sub"}},
      {"sigrun D.SGC --config=g", {"g.cnf"}},
      {"sigrun D.SGC --csv ", [] { Words w = ALL_FILES; w.insert(w.begin(), "-"); return w; }()},
      {"sigrun D.SGC --trace=o", {"out.csv"}},
      {"sigrun D.SGC --vcd ", [] { Words w = ALL_FILES; w.insert(w.begin(), "-"); return w; }()},
      {"sigrun D.SGC --vcd-cells M2,M3", {"M2,M3", "M2,M30", "M2,M31", "M2,M32", "M2,M33", "M2,M34", "M2,M35",
                                          "M2,M36", "M2,M37", "M2,M38", "M2,M39"}},
      {"sigrun D.SGC --vcd-cells D", {"DAR"}},
      {"sigrun D.SGC --plot ", {"plot.svg", "sub"}},
      {"sigrun D.SGC --audio-out ", {"sub", "x.wav", "y.flac"}},
      {"sigrun D.SGC --table ", {"0:", "1:", "2:", "3:"}},
      {"sigrun D.SGC --table 2:n", {"notes.txt"}},
      {"sigrun D.SGC --audio=1:x", {"x.wav"}},
      {"sigrun D.SGC -n ", {}},
      {"sigrun D.SGC --passes=", {}},
      {"sigrun D.SGC --sine ", {}},
      {"sigrun -- ", {"D.SGC", "F.Sgc", "e.sgc", "sub"}},
      {"sigrun -- --", {}},
      // sigdesign: the commands, then each one's words; source takes a symbolic source.
      {"sigdesign ", {"--help", "--version", "-V", "-h", "coef", "filter", "oscillator", "source"}},
      {"sigdesign s", {"source"}},
      {"sigdesign source ", {"I.sgs", "j.SGS", "sub"}},
      {"sigdesign source I.sgs -", {"-o"}},
      {"sigdesign source I.sgs -o ", {"A.SGA", "C.Sga", "b.sga", "sub"}},
      {"sigdesign filter ", {"bandpass", "bandstop", "highpass", "lowpass"}},
      {"sigdesign coef 0.5 --b", {"--bits", "--bound"}},
  };
  // Uses EXPECT, so one wrong line does not hide the others; the line is printed in brackets to
  // make its trailing blank visible.
  for (const auto& c : cases) EXPECT_EQ(candidates(c.line), c.expected) << "[" << c.line << "]";
}

// Every row of sigrun's option table is offered, so the script cannot fall behind it.
TEST_F(Completion, SigrunOffersEveryOptionOfItsTable) {
  // A single dash is the common start of long and short options, so one call returns both kinds.
  const Words offered = candidates("sigrun D.SGC -");
  const std::set<std::string> set(offered.begin(), offered.end());
  // The check goes one way: a table row that is not offered fails, while an offered word without a
  // row does not.
  for (const sigrun::OptionRow& row : sigrun::option_table()) {
    EXPECT_EQ(set.count("--" + std::string(row.long_name)), 1u) << row.long_name;
    // A short name of 0 means the option has only its long form.
    if (row.short_name != 0) {
      EXPECT_EQ(set.count(std::string("-") + row.short_name), 1u) << row.short_name;
    }
  }
}

// bash-completion loads the script on first use by the program's name: each name is
// there and loads the completion for all four.
TEST_F(Completion, EachProgramNameLoadsTheScript) {
  // Each name is tried in a bash of its own, so a completion registered by an earlier file cannot
  // make a later one pass.
  for (const char* program : {"sigasm", "sigdis", "sigsim", "sigrun", "sigdesign"}) {
    const std::string file = std::string(SIG_DIST_BUILD) + "/bash-completion/" + program;
    // The file name is quoted for the inner script, and the script as a whole is quoted again for
    // the shell that starts bash.
    const sigtest::CommandRun run = sigtest::run_command(
        "bash -c " + shell_quoted("source " + BASH_COMPLETION + " && source " + shell_quoted(file) + " && complete -p " + program));
    // complete -p gives a failing status when nothing is registered for the name, and the && chain
    // passes on a failure of either source command.
    EXPECT_EQ(run.status, 0) << program;
    // The printed registration ends with the program's name; the blank before it and the line end
    // after it make sure that the whole name matched.
    EXPECT_NE(run.out.find(std::string(" ") + program + "\n"), std::string::npos) << run.out;
  }
}

}  // namespace
