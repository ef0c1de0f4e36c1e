/*
 * Directs a result either to the caller's standard output or to a file put in place at commit, and
 * keeps the errno of a failure.
 */
#include "sigrun/result_files.h"

#include <cerrno>

namespace sigrun {

bool ResultFile::open(const std::string& name, std::FILE* standard_output) {
  error_ = 0;
  if (name == "-") {
    standard_ = standard_output;
    return true;
  }
  if (name.empty()) {
    error_ = ENOENT;
    return false;
  }
  if (!file_.open(name)) {
    error_ = file_.error();
    return false;
  }
  return true;
}

bool ResultFile::commit() {
  if (standard_ != nullptr) {
    const bool ok = std::fflush(standard_) == 0 && std::ferror(standard_) == 0;
    // ferror may report an earlier write while errno is 0; EIO keeps error() nonzero.
    if (!ok) error_ = errno != 0 ? errno : EIO;
    return ok;
  }
  if (!file_.is_open()) return true;
  const bool ok = file_.commit();
  if (!ok) error_ = file_.error();
  return ok;
}

}  // namespace sigrun
