#include "dos/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "sig2920/version.h"

namespace dos {
namespace {

TEST(StandardOption, OnlyTheWholeArgument) {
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
  std::fclose(memory);
  EXPECT_EQ(std::string(buffer, size), "usage\n");
  std::free(buffer);

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(write_answer(full, "usage\n"), 1);
  std::fclose(full);
}

}  // namespace
}  // namespace dos
