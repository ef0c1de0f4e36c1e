// The assembly in memory against sigasm itself on the same sources: the code
// file's bytes, the listing file and the --strict lines are the same.
#include "asm/assemble_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asm/assembler.h"
#include "testing/test_support.h"

namespace sigasm {
namespace {

struct Sigasm {
  int status;
  std::string errors;
};

// Runs the real program in mode F with --strict and keeps its status and diagnostics. The console
// text is thrown away; NAME.lst and NAME.SGC stay on disk for the caller to read.
Sigasm strict_file_mode(const std::string& name) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* errors = open_memstream(&buffer, &size);
  std::FILE* console = std::fopen("/dev/null", "w");
  const int status = run_assembler({"--strict", name, "F"}, console, errors);
  std::fclose(console);
  std::fclose(errors);
  // The fclose above has brought buffer and size up to date; the text is copied here, before the
  // buffer is freed.
  Sigasm s{status, std::string(buffer, size)};
  std::free(buffer);
  return s;
}

TEST(AssembleText, AsSigasmStrictInFileMode) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  // BAD has three bad fields: LDX in its second line, M41 and IN9 in its third. The LDX after the
  // Ctrl-Z (\x1a) lies past the end of the text and must not count as a fourth. LONG has 193
  // instructions, one more than fit.
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"GOOD", ";filter\r\nLDA M1 KP4 R00 IN0\r\nEOP\r\nEND\r\n"},
      {"EMPTY", ""},
      {"BAD", "LDA M1 KP4 R00 IN0\nLDX M1 M2 R00 NOP\nADD M41 M2 R3 IN9\n\x1aLDX\n"},
      {"LONG", [] {
         std::string s;
         for (int k = 0; k < 193; ++k) s += "LDA M1 M2 R00 NOP\n";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    sigtest::write_file(name + ".SGA", c.source);
    const Sigasm sigasm = strict_file_mode(name);
    const AssembledText text = assemble_text(c.source, name + ".SGA");
    EXPECT_EQ(text.diagnostics, sigasm.errors);
    // A refused program leaves no files to compare with, so this case ends after the diagnostics,
    // the count and the status.
    if (name == "LONG") {
      EXPECT_TRUE(text.too_long);
      EXPECT_EQ(text.instructions, 193u);
      EXPECT_EQ(sigasm.status, EXIT_FAILED);
      continue;
    }
    EXPECT_FALSE(text.too_long);
    EXPECT_EQ(text.listing, sigtest::read_file(name + ".lst"));
    if (name == "BAD") {
      EXPECT_EQ(text.error_count, 3u);
      EXPECT_EQ(sigasm.status, EXIT_FAILED);  // --strict holds the code file back
      continue;
    }
    EXPECT_EQ(sigasm.status, EXIT_DONE);
    // GOOD has two instructions, so 190 of the 192 compared here are filler; EMPTY is filler
    // throughout.
    EXPECT_EQ(std::string(text.code.begin(), text.code.end()), sigtest::read_file(name + ".SGC"));
  }
}

}  // namespace
}  // namespace sigasm
