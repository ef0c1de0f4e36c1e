/*
 * Tells whether names lead to one file, what kind of file a name reaches, and opens inputs that
 * must be regular files. Comparing two names turns each into an identity first, then compares the
 * identities; the other checks ask the system directly. Nothing is kept between calls, so an
 * answer holds only for the moment it was given.
 */
#include "files/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/paths.h"

namespace files {

namespace {

// A file by device and inode when it exists, else by its resolved folder and name.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string where;
};

Identity identify(const std::string& name) {
  Identity id;
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return id;
  }
  const std::string resolved = resolve_links(name);
  char folder[PATH_MAX];
  // realpath() needs an existing path, so only the folder goes through it and the leaf is added
  // after: new.txt and sub/../new.txt both become the absolute folder plus "/new.txt".
  if (::realpath(folder_of(resolved).c_str(), folder) != nullptr)
    id.where = std::string(folder) + "/" + leaf_of(resolved);
  else
    id.where = resolved;  // a folder that does not exist: nothing can be created there anyway
  return id;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const Identity x = identify(a), y = identify(b);
  if (x.exists != y.exists) return false;
  if (x.exists) return x.device == y.device && x.inode == y.inode;
  return x.where == y.where;
}

bool is_replaceable(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

bool names_open_file(const std::string& name, std::FILE* stream) {
  struct stat named, opened;
  if (stream == nullptr || ::stat(name.c_str(), &named) != 0 || ::fstat(fileno(stream), &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool is_null_device(const std::string& name) {
  struct stat named, null;
  // st_rdev is the device a node stands for, st_dev the file system that holds the node.
  return ::stat(name.c_str(), &named) == 0 && S_ISCHR(named.st_mode) && ::stat("/dev/null", &null) == 0 &&
         named.st_rdev == null.st_rdev;
}

InputFile open_regular_file(const std::string& path) {
  InputFile input;
  // O_NONBLOCK: opening a FIFO does not wait for a writer; cleared again for reading.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    input.error = errno;
    return input;
  }
  struct stat info;
  // Asks the descriptor, not the path, so the file checked is the one that will be read.
  if (::fstat(fd, &info) != 0) {
    input.error = errno;
    ::close(fd);
    return input;
  }
  if (!S_ISREG(info.st_mode)) {
    input.not_regular = true;
    input.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return input;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (input.stream = ::fdopen(fd, "rb")) == nullptr) {
    input.error = errno;
    ::close(fd);
  }
  return input;
}

}  // namespace files
