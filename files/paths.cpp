/*
 * Splits paths as text at the last slash, and follows links on the last part by reading them one
 * at a time.
 */
#include "files/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace files {

namespace {
constexpr int MAX_LINKS = 40;  // the system's own limit on links in one lookup
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int k = 0; k < MAX_LINKS; ++k) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    // The spare byte shows a cut-off text: a 7-byte target gets 8 bytes, and a result of 8 means
    // the link has grown.
    std::vector<char> text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) return current;
    const std::string target(text.data(), static_cast<size_t>(length));
    // A relative target counts from the link's own folder: d/link to real.txt gives d/real.txt.
    current = !target.empty() && target[0] == '/' ? target : folder_of(current) + "/" + target;
  }
  return current;
}

}  // namespace files
