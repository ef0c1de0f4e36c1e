// Linked into every test binary (sig_test): the tests run with SIG_CHARSET=cp866, so
// the programs' messages reach them as the CP866 bytes they are held in, whatever the
// locale of the shell that started the tests. The programs the tests start inherit it.
// The tests of the encoding policy itself set or remove it for what they test.
//
// Every test also runs in a fresh temporary folder (removed when the binary ends),
// not in the source folder ctest starts it in: a test that writes a file by a name
// of its own, or a fault that sends a write to the wrong folder, never touches the
// tree. Sources are found through SIG_SOURCE; a test's own scratch folder
// (sigtest::ScratchFolder) is made in the system's temporary folder beside this one.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

[[maybe_unused]] const bool charset_is_set = ::setenv("SIG_CHARSET", "cp866", 1) == 0;

class WorkingFolder {
 public:
  WorkingFolder() : owner_(::getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sigtest-work-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr && ::chdir(pattern.c_str()) == 0) path_ = pattern;
  }
  ~WorkingFolder() {
    // A forked child that returns through exit() must not take the folder away.
    if (path_.empty() || ::getpid() != owner_) return;
    if (::chdir("/") != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  pid_t owner_;
  std::string path_;
};

WorkingFolder working_folder;

}  // namespace
