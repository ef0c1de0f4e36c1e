// Every example's symbolic version, made by the library: sigdis reads its code back
// into the very instructions of the five-field source the translator wrote, and
// sigasm makes the same code file again from what sigdis wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "isa/instruction.h"
#include "isa/instruction_text.h"
#include "symbolic/source_build.h"
#include "testing/test_support.h"

namespace symbolic {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The instructions of a five-field source as sigdis writes each: an analog operation
// alone is LDA M0 M0 R00 with it.
std::vector<std::string> instructions_of(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    if (line == "END") break;
    if (line.empty() || line[0] == ';') continue;
    out.push_back(line.find(' ') == std::string::npos ? "LDA M0 M0 R00 " + line : line);
  }
  return out;
}

TEST(ExamplesRoundTrip, SigdisGivesBackTheWrittenInstructions) {
  const char* bin = std::getenv("SIG_BIN");
  const char* source = std::getenv("SIG_SOURCE");
  if (bin == nullptr || source == nullptr) GTEST_SKIP() << "SIG_BIN or SIG_SOURCE is not set";
  std::vector<std::filesystem::path> examples;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/examples"))
    if (entry.path().extension() == ".sgs") examples.push_back(entry.path());
  ASSERT_GE(examples.size(), 13u);
  const std::string filler = isa::instruction_text(isa::FILLER_INSTRUCTION, isa::TextStyle::Disassembler);
  for (const std::filesystem::path& path : examples) {
    SCOPED_TRACE(path.filename().string());
    sigtest::ScratchFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string name = path.stem().string();
    const SourceBuild built = build_source(sigtest::read_file(path.string()), name + ".sgs", name + ".SGA");
    ASSERT_TRUE(built.diagnostics.empty()) << diagnostics_text(path.filename().string(), built.diagnostics);
    sigtest::write_file("BACK.SGC", built.code);
    ASSERT_EQ(sigtest::run_command(std::string(bin) + "/sigdis BACK.SGC").status, 0);
    const std::vector<std::string> written = instructions_of(built.five_field);
    const std::vector<std::string> back = lines_of(sigtest::read_file("BACK.SGA"));
    ASSERT_GE(back.size(), static_cast<size_t>(isa::PROGRAM_LENGTH));
    for (size_t k = 0; k < static_cast<size_t>(isa::PROGRAM_LENGTH); ++k)
      EXPECT_EQ(back[k], k < written.size() ? written[k] : filler) << "instruction " << k;
    ASSERT_EQ(sigtest::run_command(std::string(bin) + "/sigasm --strict BACK >/dev/null").status, 0);
    EXPECT_EQ(sigtest::read_file("BACK.SGC"), built.code);
  }
}

}  // namespace
}  // namespace symbolic
