#include "files/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/paths.h"

namespace files {

namespace {

// The new files of the ReplacedFiles that are open, for the signal handler. Atomic
// pointers are safe to read in a handler; a slot is filled with a copy of the name
// before the file may be left behind and emptied (then freed) once it is gone.
constexpr int NEW_FILE_SLOTS = 32;
std::atomic<char*> g_new_files[NEW_FILE_SLOTS];

void note_new_file(const std::string& name) {
  char* copy = ::strdup(name.c_str());
  if (copy == nullptr) return;
  for (std::atomic<char*>& slot : g_new_files) {
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return;
  }
  std::free(copy);  // more new files at once than slots: this one is not cleaned up
}

void forget_new_file(const std::string& name) {
  for (std::atomic<char*>& slot : g_new_files) {
    char* held = slot.load();
    if (held != nullptr && name == held && slot.compare_exchange_strong(held, nullptr)) {
      std::free(held);
      return;
    }
  }
}

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// The text of write_on_ending_signal(): the descriptor is -1 while none is set (and
// while the text changes), so the handler never reads one half written.
constexpr size_t LAST_WORDS_MAX = 255;
char g_last_words[LAST_WORDS_MAX];
std::atomic<size_t> g_last_words_size{0};
std::atomic<int> g_last_words_fd{-1};

// Only async-signal-safe calls: write, unlink and raise (the handler is reset on entry).
void remove_new_files(int signal_number) {
  const int fd = g_last_words_fd.load();
  if (fd >= 0) {
    const ssize_t written = ::write(fd, g_last_words, g_last_words_size.load());
    static_cast<void>(written);  // a failure has no one left to tell
  }
  for (std::atomic<char*>& slot : g_new_files) {
    const char* name = slot.load();
    if (name != nullptr) ::unlink(name);
  }
  ::raise(signal_number);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// renameat2's exchange and create-only forms. Where the system has no renameat2
// (the browser build's file system in memory) they fail with ENOSYS, which the
// callers take for a file system that cannot swap two names.
int exchange_names(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
#else
  (void)from, (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

int rename_to_new_name(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  (void)from, (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

void remove_new_files_on_signals() {
  for (const int signal_number : ENDING_SIGNALS) {
    struct sigaction current;
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_new_files;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void write_on_ending_signal(int fd, std::string_view text) {
  g_last_words_fd = -1;
  if (text.empty() || text.size() > LAST_WORDS_MAX) return;
  std::memcpy(g_last_words, text.data(), text.size());
  g_last_words_size = text.size();
  g_last_words_fd = fd;
}

ReplacedFile::ReplacedFile(ReplacedFile&& other) noexcept { *this = std::move(other); }

ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  if (this != &other) {
    abandon();
    stream_ = std::exchange(other.stream_, nullptr);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    in_place_regular_ = std::exchange(other.in_place_regular_, false);
    placed_ = std::exchange(other.placed_, Placed::No);
    error_ = other.error_;
    other.temporary_.clear();
  }
  return *this;
}

bool ReplacedFile::open(const std::string& target) {
  abandon();
  error_ = 0;
  placed_ = Placed::No;
  in_place_regular_ = false;
  if (target.empty()) {  // names no file, as the system says of it
    error_ = ENOENT;
    return false;
  }
  target_ = resolve_links(target);
  struct stat info;
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) {  // too long, a part of the path no folder, ...
    error_ = errno;
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {  // a device or FIFO is written as it is
    stream_ = std::fopen(target_.c_str(), "wb");
    if (stream_ == nullptr) error_ = errno;
    return stream_ != nullptr;
  }

  std::string name = folder_of(target_) + "/." + leaf_of(target_) + ".XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // A name near the system's limit has no room for the marks: a short one.
    name = folder_of(target_) + "/.new.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    error_ = errno;
    // A folder that takes no new file while the file itself may be written: write in
    // place, as the only way left to do what was asked. Not cut now (the run may yet
    // be refused): commit() cuts it at the end of what was written.
    if (exists && (error_ == EACCES || error_ == EPERM)) {
      const int in_place = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (in_place < 0 || (stream_ = ::fdopen(in_place, "wb")) == nullptr) {
        if (in_place >= 0) ::close(in_place);
        return false;
      }
      error_ = 0;
      in_place_regular_ = true;
      return true;
    }
    return false;
  }
  const mode_t mode = exists ? static_cast<mode_t>(info.st_mode & 07777) : new_file_mode();
  if (::fchmod(fd, mode) != 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
    error_ = errno;
    ::close(fd);
    ::unlink(name.c_str());
    return false;
  }
  temporary_ = std::move(name);
  note_new_file(temporary_);
  return true;
}

bool ReplacedFile::write_failed() {
  if (stream_ == nullptr || std::ferror(stream_) == 0) return false;
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return true;
}

bool ReplacedFile::complete() {
  if (stream_ == nullptr) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  errno = 0;
  bool good = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  if (good && in_place_regular_) {
    const off_t end = ::ftello(stream_);
    if (end < 0 || ::ftruncate(fileno(stream_), end) != 0) good = false;
  }
  if (good && !temporary_.empty() && ::fsync(fileno(stream_)) != 0) good = false;
  int reason = errno;
  if (std::fclose(stream_) != 0 && good) {
    good = false;
    reason = errno;
  }
  stream_ = nullptr;
  if (!good && error_ == 0) error_ = reason != 0 ? reason : EIO;
  return good;
}

ReplacedFile::Put ReplacedFile::put_in_place() {
  if (temporary_.empty()) return Put::Done;  // written in place: there already
  // Twice at most: a target that appears between the look and the rename is then
  // exchanged like one that was there.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info;
    if (::lstat(target_.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {  // made a folder or the like since open()
        error_ = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
        return Put::Failed;
      }
      if (exchange_names(temporary_, target_) == 0) {
        placed_ = Placed::Exchanged;
        return Put::Done;
      }
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Put::Later;
      error_ = errno;
      return Put::Failed;
    }
    if (errno != ENOENT) {
      error_ = errno;
      return Put::Failed;
    }
    int renamed = rename_to_new_name(temporary_, target_);
    if (renamed != 0 && errno == EEXIST) continue;
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      renamed = std::rename(temporary_.c_str(), target_.c_str());
    if (renamed != 0) {
      error_ = errno;
      return Put::Failed;
    }
    placed_ = Placed::Created;
    return Put::Done;
  }
  error_ = EEXIST;
  return Put::Failed;
}

bool ReplacedFile::rename_over() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  placed_ = Placed::Renamed;
  return true;
}

void ReplacedFile::take_back() {
  switch (placed_) {
    case Placed::Exchanged:  // the old file back at the target, the new one at its hidden name
      exchange_names(temporary_, target_);
      break;
    case Placed::Created:  // there was no old file
      ::rename(target_.c_str(), temporary_.c_str());
      break;
    case Placed::Renamed:  // the old file is gone: nothing to take back
    case Placed::No:
      break;
  }
  placed_ = Placed::No;
}

void ReplacedFile::let_old_go() {
  if (placed_ == Placed::Exchanged) ::unlink(temporary_.c_str());  // the old file now
  if (!temporary_.empty()) forget_new_file(temporary_);
  temporary_.clear();
  placed_ = Placed::No;
}

bool commit_all(const std::vector<ReplacedFile*>& files, size_t* failed) {
  const auto drop_all = [&](size_t culprit) {
    if (failed != nullptr) *failed = culprit;
    for (ReplacedFile* f : files) f->abandon();
    return false;
  };
  for (size_t k = 0; k < files.size(); ++k)
    if (!files[k]->complete()) return drop_all(k);

  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  const size_t none = files.size();
  size_t culprit = none;
  std::vector<size_t> later;  // no exchange of names on their file system
  for (size_t k = 0; k < files.size() && culprit == none; ++k) {
    switch (files[k]->put_in_place()) {
      case ReplacedFile::Put::Done: break;
      case ReplacedFile::Put::Later: later.push_back(k); break;
      case ReplacedFile::Put::Failed: culprit = k; break;
    }
  }
  for (size_t k : later)
    if (culprit == none && !files[k]->rename_over()) culprit = k;
  if (culprit != none) {
    for (size_t k = files.size(); k-- > 0;) files[k]->take_back();
    drop_all(culprit);
  } else {
    for (ReplacedFile* f : files) f->let_old_go();
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return culprit == none;
}

bool ReplacedFile::commit() { return commit_all({this}); }

void ReplacedFile::abandon() {
  if (stream_ != nullptr) {
    if (in_place_regular_) {
      // What was written stays (the old content is lost with its first byte), but no
      // old tail after it; nothing written leaves the file whole.
      const off_t end = ::ftello(stream_);
      if (end > 0 && std::fflush(stream_) == 0 && ::ftruncate(fileno(stream_), end) != 0 && error_ == 0)
        error_ = errno;
    }
    std::fclose(stream_);
  }
  stream_ = nullptr;
  in_place_regular_ = false;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_new_file(temporary_);
  }
  temporary_.clear();
  placed_ = Placed::No;
}

}  // namespace files
