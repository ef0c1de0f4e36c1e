// The Vim files as built, run in a headless Vim: the syntax file agrees with sigasm
// field by field, the file type is detected, and the compiler plugin reads
// sigasm --strict's diagnostics into the quickfix list.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dist/dist_test_support.h"
#include "dos/cp866.h"
#include "symbolic/vocabulary.h"

namespace {

using dist_test::shell_quoted;

std::string runtime() { return std::string(SIG_DIST_BUILD) + "/vimfiles"; }

// Runs Vim without any user setup, with the built runtime folder first, on `file`,
// then the Ex commands; $OUT is out.txt in the current folder. Gives out.txt. No
// swap file (-n): Vim would write one beside `file`, in the source tree for the examples.
std::string vim(const std::string& file, const std::vector<std::string>& commands, const std::string& environment = "") {
  std::string command = "env -u SIG_CHARSET LC_ALL=C.UTF-8 " + environment + " OUT=out.txt vim -es -N -n -u NONE -i NONE " +
                        "--cmd " + shell_quoted("set rtp^=" + runtime()) + " -c 'filetype plugin on' -c 'syntax on' -c " +
                        shell_quoted("e " + file);
  for (const std::string& c : commands) command += " -c " + shell_quoted(c);
  command += " -c 'qa!' </dev/null >/dev/null 2>&1";
  std::remove("out.txt");
  sigtest::run_command(command);
  return sigtest::read_file("out.txt");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One field as the syntax shows it.
struct Shown {
  int column;
  std::string text;
  std::string group;
};

// The fields of each line of `file`.
std::vector<std::vector<Shown>> field_groups(const std::string& file) {
  std::vector<std::vector<Shown>> lines;
  for (const std::string& line : lines_of(vim(file, {"source " + std::string(SIG_DIST_SOURCE) + "/vim/field_groups.vim"}))) {
    std::vector<Shown> fields;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, ' ');) {
      const size_t colon = item.find(':'), equals = item.rfind('=');
      if (colon == std::string::npos || equals == std::string::npos) continue;
      fields.push_back({std::stoi(item.substr(0, colon)), item.substr(colon + 1, equals - colon - 1),
                        item.substr(equals + 1)});
    }
    lines.push_back(fields);
  }
  return lines;
}

// "TEXT=GROUP TEXT=GROUP ..."
std::string described(const std::vector<Shown>& fields) {
  std::string out;
  for (const Shown& f : fields) out += (out.empty() ? "" : " ") + f.text + "=" + f.group;
  return out;
}

class Vim : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dist_test::have_program("vim")) GTEST_SKIP() << "vim is not installed";
    ASSERT_TRUE(folder_.ok());
  }
  sigtest::ScratchFolder folder_;
};

// For every field text in every place, the highlighting shows the bad look exactly
// where sigasm --strict reports a bad field; a run of six or more characters is cut
// after its fifth, as sigasm cuts it, and the rest begins the next field.
TEST_F(Vim, SyntaxAgreesWithTheAssemblerFieldByField) {
  const std::vector<std::string> base = {"LDA", "M1", "M2", "R00", "NOP"};
  const std::vector<std::vector<std::string>> texts = {
      {"LDA", "ADD", "SUB", "XOR", "AND", "ABS", "ABA", "LIM", "lda", "LDAX", "L", "FOO", "ADD;", "FOO;", "FOO;M1",
       "LDAXYZ", "CVTS12", "IN0003M1", "OUT0007", "ENDEND"},
      {"M0", "M39", "M40", "M-1", "M-0", "M+5", "M", "MX", "M5X", "M007", "M0039", "M\t5", "M\t99", "M\t-1", "M-01", "M-00", "M+-", "M-+", "M--1", "M+", "M-", "DAR", "DAR1", "D",
       "dar", "m5", "KP0", "KP7", "KP8", "KP", "KPX", "KM0", "KM1", "KM8", "KM9", "KM", "KX", "K", "M;", "M1;x",
       "M00001", "M00039", "DARDAR", "M00040", "M-0001", "M-0000", "M+0039", "M0039X", "MX0000", "M\t\t\t\t5", "M\t+012",
       "DAR000", "KP0007", "KP0008", "KM0008", "KM0009", "KM-001", "K00000", "KP;;;;;"},
      {"M0", "M39", "M40", "M-1", "DAR", "KP0", "KP7", "KP8", "KM1", "KM8", "KM9", "KM-1", "M12", "MM", "+M1",
       "M00002", "KP0001"},
      {"R0", "R00", "R", "R13", "R14", "R-1", "R-0", "R01", "RX", "R1X", "L", "L0", "L1", "L2", "L3", "L-2", "r2",
       "S1", "R+3", "R;", "R00000", "R0000X", "R00013", "R00014", "R-0000", "L00002", "L00003", "LLLLLL"},
      {"NOP", "EOP", "CVTS", "CNDS", "IN", "IN0", "IN3", "IN4", "INX", "CVT", "CVT7", "CVT8", "CVTS1", "CNDSX",
       "OUT0", "OUT7", "OUT8", "OUT-1", "OUT-0", "CND0", "CND7", "CND8", "NOPE", "nop", "NOP;x", "EOP;", "IN+1",
       "CVTS12", "NOPNOP", "OUT00001", "IN0003", "IN0004", "CVT007", "OUT-00", "CND+07", "CNDS12", "NOP;;;", "EOPEOP",
       "IN\t\t\t3"},
  };
  std::string source;
  std::vector<std::string> labels;
  for (size_t place = 0; place < texts.size(); ++place) {
    for (const std::string& text : texts[place]) {
      std::vector<std::string> fields = base;
      fields[place] = text;
      std::string line;
      for (const std::string& f : fields) line += (line.empty() ? "" : " ") + f;
      source += line + "\n";
      labels.push_back(line);
    }
  }
  sigtest::write_file("CORPUS.SGA", source);

  // sigasm's bad fields, as line:column.
  std::set<std::pair<int, int>> assembler;
  sigtest::run_command(dist_test::bin() + "/sigasm --strict CORPUS >/dev/null 2>err.txt");
  for (const std::string& line : lines_of(sigtest::read_file("err.txt"))) {
    int l = 0, c = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "CORPUS.SGA:%d:%d:", &l, &c), 2) << line;
    assembler.insert({l, c});
  }
  ASSERT_FALSE(assembler.empty());

  // Vim's bad look, at the start of each field.
  std::set<std::pair<int, int>> highlighted;
  const std::vector<std::vector<Shown>> shown = field_groups("CORPUS.SGA");
  ASSERT_EQ(shown.size(), labels.size());
  for (size_t l = 0; l < shown.size(); ++l) {
    for (const Shown& f : shown[l]) {
      if (f.group.rfind("sgaBad", 0) == 0 || f.group.rfind("sgaShort", 0) == 0) {
        highlighted.insert({static_cast<int>(l) + 1, f.column});
      }
    }
  }
  for (const auto& [l, c] : assembler) {
    EXPECT_EQ(highlighted.count({l, c}), 1u) << "sigasm refuses, Vim does not show it: line " << l << " column " << c
                                             << ": " << labels[static_cast<size_t>(l - 1)];
  }
  for (const auto& [l, c] : highlighted) {
    EXPECT_EQ(assembler.count({l, c}), 1u) << "Vim shows a bad field that sigasm takes: line " << l << " column " << c
                                           << ": " << labels[static_cast<size_t>(l - 1)];
  }
}

// The shipped demo with bad fields put in: every field in its own colour, the bad
// ones in the error look, a short line's last field too, and nothing after END.
TEST_F(Vim, TheDemoWithBadFields) {
  std::string demo = sigtest::read_file(std::string(SIG_SOURCE_ROOT) + "/examples/DEMO.SGA");
  ASSERT_NE(demo.find("ADD M2 M1 R2 NOP"), std::string::npos);
  demo.replace(demo.find("ADD M2 M1 R2 NOP"), 16, "ADD M2 M1 R14 NOP");
  demo.replace(demo.find("LDA M1 DAR R00 NOP"), 18, "LDA M1 DAR R00 OUT9 ; x");
  demo.replace(demo.find("SUB M1 M2 R00 NOP"), 17, "SUB M1 M2 R00");
  demo.replace(demo.find("OUT0\r\n"), 6, "OUT0\r\nLDA;x M1 M2 R00 NOP\r\n");
  demo += "LDA M1 M2 R00 NOP\r\n";
  sigtest::write_file("DEMO.SGA", demo);
  std::vector<std::string> groups;
  for (const std::vector<Shown>& line : field_groups("DEMO.SGA")) groups.push_back(described(line));
  const std::vector<std::string> expected = {
      "LDA=sgaOpcode DAR=sgaCellB KP0=sgaConstantA R00=sgaShift NOP=sgaAnalog",
      "CVTS=sgaAnalogOnly",
      "LDA=sgaOpcode M1=sgaCellB DAR=sgaCellA R00=sgaShift OUT9=sgaBadAnalog ;=sgaIgnored x=sgaIgnored",
      // ';' ends the opcode: operand B follows it directly.
      "LDA=sgaOpcode ;x=sgaBadB M1=sgaCellA M2=sgaBadShift R00=sgaBadAnalog NOP=sgaIgnored",
      "SUB=sgaOpcode M1=sgaCellB M2=sgaCellA R00=sgaShortShift",
      "ADD=sgaOpcode M2=sgaCellB M1=sgaCellA R14=sgaBadShift NOP=sgaAnalog",
      "OUT0=sgaAnalogOnly",
      "END=sgaEnd",
      "LDA=sgaAfterEnd M1=sgaAfterEnd M2=sgaAfterEnd R00=sgaAfterEnd NOP=sgaAfterEnd",
  };
  for (const std::string& line : expected) {
    bool found = false;
    for (const std::string& g : groups) found = found || g == line;
    EXPECT_TRUE(found) << line;
  }
  // Comment lines are comments throughout.
  EXPECT_EQ(groups[0].substr(0, 13), ";=sgaComment ");
}

// The shipped examples assemble without a bad field, and show none.
TEST_F(Vim, TheExamplesShowNoBadField) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(SIG_SOURCE_ROOT) + "/examples")) {
    if (entry.path().extension() != ".SGA") continue;
    ++examples;
    const std::vector<std::vector<Shown>> shown = field_groups(entry.path().string());
    ASSERT_FALSE(shown.empty()) << entry.path();
    for (size_t l = 0; l < shown.size(); ++l) {
      for (const Shown& f : shown[l]) {
        EXPECT_EQ(f.group.find("sgaBad"), std::string::npos) << entry.path() << ":" << l + 1 << ": " << f.text;
        EXPECT_EQ(f.group.find("sgaShort"), std::string::npos) << entry.path() << ":" << l + 1 << ": " << f.text;
      }
    }
  }
  EXPECT_GE(examples, 1);
}

TEST_F(Vim, FileTypeAndEncodingOfSources) {
  const std::string comment = std::string(dos::cp866(";фильтр\r\nEOP\r\n").view());
  for (const char* name : {"LOW.SGA", "low.sga"}) {
    sigtest::write_file(name, comment);
    const std::string out =
        vim(name, {"call writefile([&filetype, &fileencoding, &fileformat, getline(1)], $OUT)"});
    EXPECT_EQ(out, "sga\ncp866\ndos\n;фильтр\n") << name;
  }
  sigtest::write_file("OTHER.SGAX", "EOP\n");
  EXPECT_EQ(vim("OTHER.SGAX", {"call writefile([&filetype], $OUT)"}), "\n");
}

// The compiler plugin's errorformat reads the diagnostics, skips the console output,
// and :make runs sigasm --strict on the file being edited.
TEST_F(Vim, CompilerPluginReadsStrictDiagnostics) {
  sigtest::write_file("P.SGA", "LDA M1 KP4 R00 IN0\nADD M2 M40 R1 NOP\nlda M1 M2 R00 NOP\n");
  const std::string quickfix_lines =
      "call writefile(map(getqflist(), {_, e -> (e.bufnr ? bufname(e.bufnr) : '-') . '|' . e.lnum . '|' . e.col . "
      "'|' . e.valid . '|' . e.text}), $OUT)";
  const std::string made = vim("P.SGA", {"compiler sigasm", "silent make", quickfix_lines},
                               "PATH=" + shell_quoted(dist_test::bin()) + ":$PATH");
  EXPECT_EQ(made,
            "P.SGA|2|8|1|операнд A \"M40\": номер вне пределов M0..M39\n"
            "P.SGA|3|1|1|команда \"lda\": мнемоники пишутся заглавными буквами: LDA\n");
  // A failure without a place is listed as a message.
  const std::string listed = vim("P.SGA", {"compiler sigasm",
                                           "call setqflist([], 'r', {'efm': &l:errorformat, 'lines': "
                                           "['Кросс ассемблер INTEL 2920', '**M40 ', "
                                           "'sigasm: ошибка: файл Q.SGA не найден', "
                                           "'Q.SGA:7:3: ошибка: сдвиг \"L3\": номер вне пределов L0..L2']})",
                                           quickfix_lines});
  EXPECT_EQ(listed, "-|0|0|1|файл Q.SGA не найден\nQ.SGA|7|3|1|сдвиг \"L3\": номер вне пределов L0..L2\n");
}

// The symbolic form's syntax: each word in its group, in any letter case, numbered
// mnemonics only within their range, names plain, comments from ';' anywhere, and
// what the form has no use for in the error look.
TEST_F(Vim, SymbolicSyntaxShowsEachWordInItsGroup) {
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"cell x , y ; the sample", "cell=sgsKeyword x= ,=sgsOperator y= ;=sgsComment the=sgsComment sample=sgsComment"},
      {"pass 20 rate 50 kHz at 6 MHZ", "pass=sgsKeyword 20=sgsNumber rate=sgsKeyword 50=sgsNumber kHz=sgsUnit "
                                       "at=sgsKeyword 6=sgsNumber MHZ=sgsUnit"},
      {"y += 0.25 * x --bits 12 --frob", "y= +==sgsOperator 0.25=sgsNumber *=sgsOperator x= --bits=sgsOption "
                                         "12=sgsNumber --frob=sgsBad"},
      {"lda dar M39 r13 cnd7", "lda=sgsOperation dar=sgsCell M39=sgsCell r13=sgsShift cnd7=sgsAnalog"},
      {"ADD M40 KP8 R14 IN4 KM0", "ADD=sgsOperation M40=sgsBad KP8=sgsBad R14=sgsBad IN4=sgsBad KM0=sgsBad"},
      {"x <- IN0 OUT1 <- KM8 m007 L2", "x= <-=sgsOperator IN0=sgsAnalog OUT1=sgsAnalog <-=sgsOperator "
                                       "KM8=sgsConstant m007=sgsCell L2=sgsShift"},
      {"y = ( x ) # 1e-3 .5 . <", "y= ==sgsOperator (=sgsBad x= )=sgsBad #=sgsBad 1e-3=sgsNumber .5=sgsNumber "
                                  ".=sgsBad <=sgsBad"},
      {"mode wrap ; cell pass ADD M40", "mode=sgsKeyword wrap=sgsKeyword ;=sgsComment cell=sgsComment "
                                        "pass=sgsComment ADD=sgsComment M40=sgsComment"},
      {"Mx m5x R2X kp passes", "Mx= m5x= R2X= kp= passes="},
  };
  // Every form of the table, as written and in lower case: a numbered one at both
  // ends of its range and one past it.
  std::vector<std::pair<std::string, std::string>> words;
  for (const symbolic::WordForm& f : symbolic::vocabulary()) {
    if (f.group == symbolic::WordGroup::Operator || f.group == symbolic::WordGroup::Option) continue;
    const std::string g = "sgs" + std::string(symbolic::group_name(f.group));
    std::vector<std::pair<std::string, std::string>> texts;
    if (f.numbered) {
      texts = {{std::string(f.text) + std::to_string(f.first), g}, {std::string(f.text) + std::to_string(f.last), g},
               {std::string(f.text) + std::to_string(f.last + 1), "sgsBad"}};
    } else {
      texts = {{std::string(f.text), g}};
    }
    for (const auto& [text, group] : texts) {
      std::string lower = text;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      words.push_back({text, group});
      words.push_back({lower, group});
    }
  }
  std::string source;
  for (const auto& l : lines) source += l.first + "\n";
  for (const auto& w : words) source += w.first + "\n";
  sigtest::write_file("P.sgs", source);
  const std::vector<std::vector<Shown>> shown = field_groups("P.sgs");
  ASSERT_EQ(shown.size(), lines.size() + words.size());
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(described(shown[k]), lines[k].second) << lines[k].first;
  for (size_t k = 0; k < words.size(); ++k)
    EXPECT_EQ(described(shown[lines.size() + k]), words[k].first + "=" + words[k].second);
}

// The shipped symbolic examples show nothing in the error look.
TEST_F(Vim, TheSymbolicExamplesShowNoBadWord) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(SIG_SOURCE_ROOT) + "/examples")) {
    if (entry.path().extension() != ".sgs") continue;
    ++examples;
    const std::vector<std::vector<Shown>> shown = field_groups(entry.path().string());
    ASSERT_FALSE(shown.empty()) << entry.path();
    for (size_t l = 0; l < shown.size(); ++l)
      for (const Shown& f : shown[l]) EXPECT_NE(f.group, "sgsBad") << entry.path() << ":" << l + 1 << ": " << f.text;
  }
  EXPECT_GE(examples, 13);
}

TEST_F(Vim, FileTypeAndEncodingOfSymbolicSources) {
  const std::string comment = std::string(dos::cp866("; фильтр\r\ncell x\r\n").view());
  for (const char* name : {"LOW.sgs", "LOW.SGS"}) {
    sigtest::write_file(name, comment);
    const std::string out = vim(name, {"call writefile([&filetype, &fileencoding, &fileformat, getline(1)], $OUT)"});
    EXPECT_EQ(out, "sgs\ncp866\ndos\n; фильтр\n") << name;
  }
}

// :compiler sigdesign, :make: every diagnostic in the quickfix list at the line and
// column of the symbolic source, and :cc takes the cursor there.
TEST_F(Vim, CompilerPluginJumpsToTheSymbolicLine) {
  sigtest::write_file("P.sgs", "cell x\r\nx = 0.5 * y\r\nADD x x R14\r\n");
  const std::string quickfix_lines =
      "call writefile(map(getqflist(), {_, e -> (e.bufnr ? bufname(e.bufnr) : '-') . '|' . e.lnum . '|' . e.col . "
      "'|' . e.valid . '|' . e.text}) + [line('.') . ':' . col('.')], $OUT)";
  const std::string made = vim("P.sgs", {"compiler sigdesign", "silent make", "silent cc 2", quickfix_lines},
                               "PATH=" + shell_quoted(dist_test::bin()) + ":$PATH");
  EXPECT_EQ(made,
            "P.sgs|2|11|1|неизвестное имя y\n"
            "P.sgs|3|9|1|сдвиг \"R14\": номер вне пределов R0..R13\n"
            "3:9\n");
  EXPECT_FALSE(sigtest::file_exists("P.SGA"));
  EXPECT_FALSE(sigtest::file_exists("P.SGC"));
}

}  // namespace
