#include "files/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "files/paths.h"

namespace files {

namespace {

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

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
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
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
  temporary_.clear();
  return good;
}

void ReplacedFile::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace files
