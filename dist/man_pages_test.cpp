// The man pages as built: each renders without a warning, has the sections a reader
// looks for, and names every option and mnemonic that the programs take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dist/dist_test_support.h"
#include "isa/codes.h"
#include "sigrun/options.h"
#include "symbolic/vocabulary.h"

namespace {

using dist_test::shell_quoted;
using dist_test::run_utf8;

const char* const PAGES[] = {"sigasm", "sigdis", "sigsim", "sigrun", "sigdesign"};

std::string page_file(const std::string& page) { return std::string(SIG_DIST_BUILD) + "/man/" + page + ".1"; }

// The page as man shows it on an 80-column terminal in a UTF-8 locale.
std::string rendered(const std::string& page) {
  return run_utf8("MANWIDTH=80 man -l " + shell_quoted(page_file(page)) + " 2>/dev/null").out;
}

TEST(ManPages, RenderWithoutWarnings) {
  if (!dist_test::have_program("man")) GTEST_SKIP() << "man is not installed";
  for (const char* page : PAGES) {
    const sigtest::CommandRun run =
        run_utf8("MANWIDTH=80 man --warnings -l " + shell_quoted(page_file(page)) + " 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 0) << page;
    EXPECT_EQ(run.out, "") << page;
  }
}

TEST(ManPages, HaveTheSectionsOfAManual) {
  if (!dist_test::have_program("man")) GTEST_SKIP() << "man is not installed";
  for (const char* page : PAGES) {
    const std::string text = rendered(page);
    EXPECT_EQ(text.find(std::string(page) + "(1)"), 0u) << page;
    for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nFILES\n",
                                "\nENCODING\n", "\nEXIT STATUS\n", "\nEXAMPLES\n", "\nSEE ALSO\n"}) {
      if (std::string(section) == "\nFILES\n" && std::string(page) == "sigrun") continue;  // it names files in OPTIONS
      EXPECT_NE(text.find(section), std::string::npos) << page << section;
    }
    // No line is wider than the terminal.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      size_t characters = 0;
      for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(characters, 80u) << page << ": " << line;
    }
  }
}

// The sources name what the programs take, so the pages cannot fall behind the tables.
TEST(ManPages, NameEveryOptionAndMnemonic) {
  const std::string sigrun = sigtest::read_file(std::string(SIG_DIST_SOURCE) + "/man/sigrun.1.scd");
  for (const sigrun::OptionRow& row : sigrun::option_table()) {
    EXPECT_NE(sigrun.find("*--" + std::string(row.long_name) + "*"), std::string::npos) << row.long_name;
    if (row.short_name != 0) {
      EXPECT_NE(sigrun.find(std::string("*-") + row.short_name + "*"), std::string::npos) << row.short_name;
    }
  }
  const std::string sigasm = sigtest::read_file(std::string(SIG_DIST_SOURCE) + "/man/sigasm.1.scd");
  std::vector<std::string> words(isa::ALU_MNEMONICS.begin(), isa::ALU_MNEMONICS.end());
  for (const isa::AnalogForm& form : isa::ANALOG_FORMS) {
    words.push_back(form.count == 1 ? std::string(form.text)
                                    : std::string(form.text) + "0*..*" + std::string(form.text) +
                                          std::to_string(form.count - 1));
  }
  const auto range = [](std::string_view prefix, int first, int last) {
    return std::string(prefix) + std::to_string(first) + "*..*" + std::string(prefix) + std::to_string(last);
  };
  words.push_back(range(isa::MEMORY_PREFIX, 0, isa::MEMORY_SIZE - 1));
  words.push_back(range(isa::KP_PREFIX, 0, 7));
  words.push_back(range(isa::KM_PREFIX, 1, 8));
  words.push_back(range(isa::RIGHT_PREFIX, 1, isa::MAX_RIGHT_SHIFT));
  words.push_back(std::string(isa::DAR_NAME));
  words.push_back(std::string(isa::NO_SHIFT_TEXT));
  for (const std::string& word : words) EXPECT_NE(sigasm.find("*" + word + "*"), std::string::npos) << word;
  // sigdesign's page names every keyword, unit and option of the symbolic form.
  const std::string sigdesign = sigtest::read_file(std::string(SIG_DIST_SOURCE) + "/man/sigdesign.1.scd");
  for (const symbolic::WordForm& form : symbolic::vocabulary()) {
    if (form.group != symbolic::WordGroup::Keyword && form.group != symbolic::WordGroup::Unit &&
        form.group != symbolic::WordGroup::Option)
      continue;
    EXPECT_NE(sigdesign.find("*" + std::string(form.text)), std::string::npos) << form.text;
  }
}

}  // namespace
