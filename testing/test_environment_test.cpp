// The environment every test binary starts with (test_environment.cpp).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

// The working folder is a temporary one of this binary's, outside the source tree,
// so that no test writes into the tree by a relative name.
TEST(TestEnvironment, TestsRunInATemporaryFolderOutsideTheTree) {
  const std::filesystem::path here = std::filesystem::current_path();
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  EXPECT_EQ(here.parent_path(), temporary) << here;
  EXPECT_EQ(here.filename().string().rfind("sigtest-work-", 0), 0u) << here;
  const char* source = std::getenv("SIG_SOURCE");
  if (source != nullptr) {
    const std::string relative = std::filesystem::relative(here, std::filesystem::canonical(source)).string();
    EXPECT_EQ(relative.rfind("..", 0), 0u) << here << " lies in " << source;
  }
  EXPECT_EQ(std::getenv("SIG_CHARSET"), std::string("cp866"));
}

}  // namespace
