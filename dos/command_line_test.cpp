/*
 * Checks option matching, the version line, and the text and status of a written answer. Output
 * goes to a memory stream when the text matters and to /dev/full when the write has to fail, so
 * both results of write_answer are reached without touching the real standard output.
 */
#include "dos/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "sig2920/version.h"

namespace dos {
namespace {

TEST(StandardOption, OnlyTheWholeArgument) {
  // The None rows are near misses: other letter case, a cut or extended name, an attached value,
  // two short options joined as "-hV", and the empty argument.
  const struct {
    const char* argument;
    StandardOption option;
  } cases[] = {
      {"--help", StandardOption::Help},       {"-h", StandardOption::Help},
      {"--version", StandardOption::Version}, {"-V", StandardOption::Version},
      {"./--help", StandardOption::None},     {"--help=1", StandardOption::None},
      {"--HELP", StandardOption::None},       {"-H", StandardOption::None},
      {"-v", StandardOption::None},           {"--he", StandardOption::None},
      {"-hV", StandardOption::None},          {"--helpx", StandardOption::None},
      {"", StandardOption::None},             {"--", StandardOption::None},
      {"help", StandardOption::None},         {"DEMO", StandardOption::None},
  };
  for (const auto& c : cases) EXPECT_EQ(standard_option(c.argument), c.option) << c.argument;
}

TEST(StandardOption, VersionLine) {
  EXPECT_EQ(version_line("sigasm"), std::string("sigasm ") + sig2920::VERSION + "\n");
  // The version is CMake's: three numbers with dots.
  const std::string version = sig2920::VERSION;
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
}

TEST(StandardOption, AnswerReportsAFailedStream) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* memory = ::open_memstream(&buffer, &size);
  EXPECT_EQ(write_answer(memory, "usage\n"), 0);
  // buffer and size are only dependable after a flush or close, and the memory belongs to the
  // caller, hence close, compare, then free.
  std::fclose(memory);
  EXPECT_EQ(std::string(buffer, size), "usage\n");
  std::free(buffer);

  // Opening /dev/full succeeds but writing to it reports a full disk. Six bytes fit in the stdio
  // buffer, so the error normally appears only at the flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(write_answer(full, "usage\n"), 1);
  std::fclose(full);
}

// The drivers' answer: the usage or the version line for a standard option, as
// the stream took it; nothing at all for any other argument.
TEST(StandardOption, DriversAnswerOnlyTheStandardOptions) {
  const struct {
    const char* argument;
    const char* out;  // "/dev/full": a stream that fails
    // nullopt means the argument was not taken, which differs from status 0, an answer written in
    // full.
    std::optional<int> status;
    std::string written;
  } cases[] = {
      {"--help", nullptr, 0, "usage\n"},
      {"-h", nullptr, 0, "usage\n"},
      {"--version", nullptr, 0, std::string("prog ") + sig2920::VERSION + "\n"},
      {"-V", nullptr, 0, std::string("prog ") + sig2920::VERSION + "\n"},
      {"--help", "/dev/full", 1, ""},
      {"DEMO", nullptr, std::nullopt, ""},
      {"./--help", nullptr, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = c.out != nullptr ? std::fopen(c.out, "w") : ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(answer_standard_option(c.argument, "prog", "usage\n", out), c.status);
    std::fclose(out);
    // In the /dev/full row buffer stays null, so there is no text to compare, and free accepts the
    // null pointer.
    if (c.out == nullptr) {
      EXPECT_EQ(std::string(buffer, size), c.written);
    }
    std::free(buffer);
  }
}

}  // namespace
}  // namespace dos
