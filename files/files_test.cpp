#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_identity.h"
#include "files/reasons.h"
#include "files/replaced_file.h"
#include "dos/cp866.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/files_test.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }
  void write(const std::string& leaf, const std::string& text) const {
    std::ofstream(path(leaf), std::ios::binary) << text;
  }
  std::string read(const std::string& leaf) const {
    std::ifstream in(path(leaf), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  static void put(files::ReplacedFile& f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f.stream());
  }
  // Runs `body` in a child that may not create a file in this test's folder: as
  // nobody when the tests run as root (the folder stays root's), else with the
  // folder read-only. Gives body's result, or -1 when the child did not end normally.
  int without_folder_write(const std::function<int()>& body) const {
    const bool root = ::geteuid() == 0;
    if (::chmod(dir_.c_str(), root ? 0755 : 0555) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(dir_.c_str(), 0700);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

TEST_F(FilesTest, OldFileStaysWholeUntilCommitReplacesIt) {
  write("x.SGC", "old");
  files::ReplacedFile f;
  ASSERT_TRUE(f.open(path("x.SGC")));
  put(f, "new content");
  std::fflush(f.stream());
  EXPECT_EQ(read("x.SGC"), "old");
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(read("x.SGC"), "new content");
  EXPECT_EQ(entries(), std::vector<std::string>{"x.SGC"});
}

TEST_F(FilesTest, AbandonedOrDestroyedWriteLeavesTargetAndNoTemporary) {
  write("x.SGA", "hand written");
  {
    files::ReplacedFile f;
    ASSERT_TRUE(f.open(path("x.SGA")));
    put(f, "garbage");
  }  // destroyed without commit
  files::ReplacedFile g;
  ASSERT_TRUE(g.open(path("x.SGA")));
  put(g, "garbage");
  g.abandon();
  EXPECT_FALSE(g.commit());
  EXPECT_EQ(read("x.SGA"), "hand written");
  EXPECT_EQ(entries(), std::vector<std::string>{"x.SGA"});
}

TEST_F(FilesTest, NewFileIsCreatedWithUmaskMode) {
  const mode_t mask = ::umask(022);
  files::ReplacedFile f;
  ASSERT_TRUE(f.open(path("fresh.lst")));
  put(f, "listing");
  ASSERT_TRUE(f.commit());
  ::umask(mask);
  struct stat info;
  ASSERT_EQ(::stat(path("fresh.lst").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(read("fresh.lst"), "listing");
}

TEST_F(FilesTest, ReplacementKeepsTheModeOfTheFileItReplaces) {
  write("x.csv", "old");
  ASSERT_EQ(::chmod(path("x.csv").c_str(), 0640), 0);
  files::ReplacedFile f;
  ASSERT_TRUE(f.open(path("x.csv")));
  put(f, "new");
  ASSERT_TRUE(f.commit());
  struct stat info;
  ASSERT_EQ(::stat(path("x.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, SymbolicLinkIsFollowedAndKept) {
  write("real.txt", "old");
  ASSERT_EQ(::symlink("real.txt", path("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.txt", path("dangling.txt").c_str()), 0);
  for (const char* leaf : {"link.txt", "dangling.txt"}) {
    files::ReplacedFile f;
    ASSERT_TRUE(f.open(path(leaf))) << leaf;
    put(f, std::string("via ") + leaf);
    ASSERT_TRUE(f.commit()) << leaf;
    struct stat info;
    ASSERT_EQ(::lstat(path(leaf).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << leaf;
  }
  EXPECT_EQ(read("real.txt"), "via link.txt");
  EXPECT_EQ(read("nowhere.txt"), "via dangling.txt");
}

TEST_F(FilesTest, NonRegularTargetIsWrittenInPlace) {
  files::ReplacedFile f;
  ASSERT_TRUE(f.open("/dev/null"));
  put(f, "dropped");
  EXPECT_TRUE(f.commit());
  struct stat info;
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  files::ReplacedFile full;
  ASSERT_TRUE(full.open("/dev/full"));
  put(full, "cannot go anywhere");
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(full.error(), ENOSPC);
}

// A target whose name is as long as the system allows still gets a new file
// beside it (under a shorter name) and is replaced whole.
TEST_F(FilesTest, LongestNameIsReplacedToo) {
  const std::string leaf(255, 'n');
  write(leaf, "old");
  files::ReplacedFile f;
  ASSERT_TRUE(f.open(path(leaf))) << f.error();
  put(f, "new");
  ASSERT_TRUE(f.commit()) << f.error();
  EXPECT_EQ(read(leaf), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{leaf});
}

// A name that cannot take the file is refused when it is opened, with the reason
// the system gives, not found out when the new file is renamed at the end.
TEST_F(FilesTest, OpenFailsWithTheSystemsReason) {
  write("x.SGC", "old");
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  const struct {
    std::string target;
    int error;
  } cases[] = {
      {path("no/such/folder/x.SGC"), ENOENT},
      {path("folder"), EISDIR},
      {path(std::string(300, 'n') + ".svg"), ENAMETOOLONG},
      {path("x.SGC/y.csv"), ENOTDIR},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    files::ReplacedFile f;
    EXPECT_FALSE(f.open(c.target)) << c.target;
    EXPECT_EQ(f.error(), c.error) << c.target;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "x.SGC"}));
}

// In a folder that takes no new file, a file that may be written is written in
// place: it is not cut before anything is written (a run refused after opening
// it keeps it whole), and once committed it holds what was written, no old tail.
TEST_F(FilesTest, FileWrittenInPlaceIsCutOnlyToWhatWasWritten) {
  const std::string old(5000, 'o');
  write("x.lst", old);
  ASSERT_EQ(::chmod(path("x.lst").c_str(), 0666), 0);
  const int result = without_folder_write([&] {
    files::ReplacedFile f;
    if (!f.open(path("x.lst"))) return 10;
    f.abandon();
    if (read("x.lst") != old) return 11;
    files::ReplacedFile g;
    if (!g.open(path("x.lst"))) return 12;
    put(g, "short");
    if (!g.commit()) return 13;
    return read("x.lst") == "short" ? 0 : 14;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"x.lst"});
}

// Several files committed as one: a failure at any point leaves every target as it
// was and no new file behind; without one, all are replaced.
TEST_F(FilesTest, SeveralFilesAreCommittedAllOrNone) {
  enum class Fault { None, TargetBecameAFolder, WriteFailed };
  const struct {
    Fault fault;
    size_t failed;  // which file's failure is reported
    int error;
  } cases[] = {{Fault::None, 0, 0}, {Fault::TargetBecameAFolder, 2, EISDIR}, {Fault::WriteFailed, 1, ENOSPC}};
  for (const auto& c : cases) {
    const int what = static_cast<int>(c.fault);
    write("a.csv", "old a");
    write("c.wav", "old c");
    std::remove(path("b.svg").c_str());
    files::ReplacedFile a, b, cc;
    ASSERT_TRUE(a.open(path("a.csv")));
    ASSERT_TRUE(b.open(c.fault == Fault::WriteFailed ? "/dev/full" : path("b.svg")));
    ASSERT_TRUE(cc.open(path("c.wav")));
    put(a, "new a");
    put(b, "new b");
    put(cc, "new c");
    if (c.fault == Fault::TargetBecameAFolder) {
      ASSERT_EQ(std::remove(path("c.wav").c_str()), 0);
      ASSERT_EQ(::mkdir(path("c.wav").c_str(), 0755), 0);
    }
    size_t failed = 99;
    const bool committed = files::commit_all({&a, &b, &cc}, &failed);
    const std::vector<files::ReplacedFile*> all = {&a, &b, &cc};
    if (c.fault == Fault::None) {
      EXPECT_TRUE(committed);
      EXPECT_EQ(read("a.csv"), "new a");
      EXPECT_EQ(read("b.svg"), "new b");
      EXPECT_EQ(read("c.wav"), "new c");
      EXPECT_EQ(entries(), (std::vector<std::string>{"a.csv", "b.svg", "c.wav"}));
    } else {
      EXPECT_FALSE(committed) << what;
      EXPECT_EQ(failed, c.failed) << what;
      if (failed < all.size()) {
        EXPECT_EQ(all[failed]->error(), c.error) << what;
      }
      EXPECT_EQ(read("a.csv"), "old a") << what;
      if (c.fault == Fault::WriteFailed) {
        EXPECT_EQ(read("c.wav"), "old c");
      }
      EXPECT_EQ(entries(), (std::vector<std::string>{"a.csv", "c.wav"})) << what;
    }
    if (c.fault == Fault::TargetBecameAFolder) {
      ASSERT_EQ(::rmdir(path("c.wav").c_str()), 0);
    }
  }
}

// A write cut short by the file size limit (a full disk behaves alike) must not
// touch the old file; run in a child so the limit stays there.
TEST_F(FilesTest, FailedWriteLeavesOldFileWholeAndRemovesTemporary) {
  const std::string old(3000, 'o');
  write("x.SGC", old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    files::ReplacedFile f;
    if (!f.open(path("x.SGC"))) ::_exit(10);
    put(f, std::string(4096, 'n'));
    if (!f.write_failed()) ::_exit(13);
    if (f.commit()) ::_exit(11);
    ::_exit(f.error() == EFBIG ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read("x.SGC"), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"x.SGC"});
}

// A program ended by a signal while it writes leaves no new file behind, once it
// asked for that; an ignored signal stays ignored.
TEST_F(FilesTest, SignalsRemoveTheNewFiles) {
  write("x.SGC", "old");
  for (const int signal_number : {SIGTERM, SIGINT, SIGXFSZ}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGHUP, SIG_IGN);
      files::remove_new_files_on_signals();
      files::ReplacedFile a, b;
      if (!a.open(path("x.SGC")) || !b.open(path("y.csv"))) ::_exit(10);
      put(a, "new");
      std::fflush(a.stream());
      ::raise(SIGHUP);  // ignored before: still ignored
      ::raise(signal_number);
      ::_exit(11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << ": " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(read("x.SGC"), "old") << signal_number;
    EXPECT_EQ(entries(), std::vector<std::string>{"x.SGC"}) << signal_number;
  }
}

// The text set for the ending signals is written before the program ends, and no
// longer once it is cleared.
TEST_F(FilesTest, SignalsWriteTheTextSetForThem) {
  for (const bool cleared : {false, true}) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      files::remove_new_files_on_signals();
      files::write_on_ending_signal(channel[1], "\r      \r");
      if (cleared) files::write_on_ending_signal(channel[1], "");
      ::raise(SIGTERM);
      ::_exit(11);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[64];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(said, cleared ? "" : "\r      \r") << cleared;
  }
}

TEST_F(FilesTest, SameFileByNameLinkOrInode) {
  write("a.txt", "a");
  write("b.txt", "b");
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::link(path("a.txt").c_str(), path("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", path("soft.txt").c_str()), 0);
  ASSERT_EQ(::symlink("new.txt", path("to-new.txt").c_str()), 0);
  struct Case {
    std::string x, y;
    bool same;
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt", true},
      {"a.txt", "sub/../a.txt", true},
      {"a.txt", "hard.txt", true},
      {"a.txt", "soft.txt", true},
      {"a.txt", "b.txt", false},
      {"new.txt", "sub/../new.txt", true},  // neither exists yet
      {"new.txt", "to-new.txt", true},      // a dangling link to it
      {"new.txt", "other.txt", false},
      {"a.txt", "sub/a.txt", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(files::same_file(path(c.x), path(c.y)), c.same) << c.x << " vs " << c.y;
  // A name relative to the working folder against the same file by its full path.
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  EXPECT_TRUE(files::same_file("a.txt", path("a.txt")));
  EXPECT_TRUE(files::same_file("./new.txt", path("new.txt")));
  EXPECT_FALSE(files::same_file("b.txt", path("a.txt")));
  ASSERT_EQ(::chdir(here), 0);
}

TEST_F(FilesTest, NamesOpenFile) {
  write("a.txt", "a");
  write("b.txt", "b");
  std::FILE* a = std::fopen(path("a.txt").c_str(), "rb");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(files::names_open_file(path("a.txt"), a));
  EXPECT_FALSE(files::names_open_file(path("b.txt"), a));
  EXPECT_FALSE(files::names_open_file(path("missing.txt"), a));
  std::fclose(a);
}

TEST_F(FilesTest, RegularInputsOnly) {
  write("t.dat", "\x01\x02");
  ASSERT_EQ(::mkfifo(path("t.fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("d").c_str(), 0755), 0);

  files::InputFile ok = files::open_regular_file(path("t.dat"));
  ASSERT_NE(ok.stream, nullptr);
  EXPECT_EQ(std::fgetc(ok.stream), 1);
  EXPECT_EQ(std::fgetc(ok.stream), 2);
  EXPECT_EQ(std::fgetc(ok.stream), EOF);
  std::fclose(ok.stream);

  struct Case {
    std::string path;
    bool not_regular;
    int error;
  };
  const std::vector<Case> refused = {
      {path("t.fifo"), true, EINVAL},  // must not wait for a writer
      {path("d"), true, EISDIR},
      {"/dev/zero", true, EINVAL},     // would read forever
      {path("missing"), false, ENOENT},
  };
  for (const Case& c : refused) {
    const files::InputFile in = files::open_regular_file(c.path);
    EXPECT_EQ(in.stream, nullptr) << c.path;
    EXPECT_EQ(in.not_regular, c.not_regular) << c.path;
    EXPECT_EQ(in.error, c.error) << c.path;
  }
}

TEST_F(FilesTest, ReplaceableTargets) {
  write("x.txt", "x");
  ASSERT_EQ(::mkfifo(path("f.fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("d").c_str(), 0755), 0);
  const struct {
    std::string path;
    bool replaceable;
  } cases[] = {
      {path("x.txt"), true}, {path("new.txt"), true}, {path("f.fifo"), false},
      {path("d"), false},    {"/dev/null", false},    {"/dev/full", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files::is_replaceable(c.path), c.replaceable) << c.path;
}

// One phrase per common errno; a FIFO or device that was refused says so; any other
// errno gives the system's own text.
TEST(FileReasons, PhrasesForFailures) {
  const struct {
    files::FileFailure failure;
    std::string text;  // UTF-8
  } cases[] = {
      {{ENOENT, false}, "нет такого файла"},
      {{EACCES, false}, "нет доступа"},
      {{EISDIR, true}, "это папка"},
      {{EINVAL, true}, "не обычный файл (канал или устройство)"},
      {{ENAMETOOLONG, false}, "слишком длинное имя"},
      {{ENOTDIR, false}, "часть пути не папка"},
      {{ELOOP, false}, "слишком много символических ссылок"},
      {{ENOSPC, false}, "нет места на диске"},
      {{EFBIG, false}, "файл слишком велик"},
      {{EROFS, false}, "файловая система только для чтения"},
      {{EMFILE, false}, "слишком много открытых файлов"},
      {{EPIPE, false}, "канал закрыт читающей стороной"},
      {{EXDEV, false}, std::strerror(EXDEV)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(files::failure_text(c.failure), dos::cp866_from_utf8(c.text)) << c.failure.error;
  EXPECT_TRUE((files::FileFailure{ENOENT, false}).missing());
  EXPECT_FALSE((files::FileFailure{EACCES, false}).missing());
  EXPECT_FALSE((files::FileFailure{EISDIR, true}).missing());
}

}  // namespace
