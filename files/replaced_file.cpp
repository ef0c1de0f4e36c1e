#include "files/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Only async-signal-safe calls: unlink and raise (the handler is reset on entry).
void remove_new_files(int signal_number) {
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

ReplacedFile::ReplacedFile(ReplacedFile&& other) noexcept { *this = std::move(other); }

ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  if (this != &other) {
    abandon();
    stream_ = std::exchange(other.stream_, nullptr);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    error_ = other.error_;
    other.temporary_.clear();
  }
  return *this;
}

bool ReplacedFile::open(const std::string& target) {
  abandon();
  error_ = 0;
  target_ = resolve_links(target);
  struct stat info;
  const bool exists = ::stat(target_.c_str(), &info) == 0;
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
    // place, as the only way left to do what was asked.
    if (exists && (error_ == EACCES || error_ == EPERM)) {
      stream_ = std::fopen(target_.c_str(), "wb");
      if (stream_ != nullptr) error_ = 0;
      return stream_ != nullptr;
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

bool ReplacedFile::commit() {
  if (stream_ == nullptr) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  errno = 0;
  bool good = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  if (good && !temporary_.empty() && ::fsync(fileno(stream_)) != 0) good = false;
  int reason = errno;
  if (std::fclose(stream_) != 0 && good) {
    good = false;
    reason = errno;
  }
  stream_ = nullptr;
  if (good && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    good = false;
    reason = errno;
  }
  if (!good) {
    if (error_ == 0) error_ = reason != 0 ? reason : EIO;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  if (!temporary_.empty()) forget_new_file(temporary_);
  temporary_.clear();
  return good;
}

void ReplacedFile::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_new_file(temporary_);
  }
  temporary_.clear();
}

}  // namespace files
