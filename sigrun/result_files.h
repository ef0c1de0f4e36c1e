// The files of the workbench's results (a sweep's or a spectrum's table, a plot,
// an audio file): each is opened before the run starts, written beside its target
// and renamed over it only when all of it is written, so a failed run leaves no
// partial file looking complete. "-" is the standard output.
#pragma once

#include <cstdio>
#include <string>

#include "files/replaced_file.h"

namespace sigrun {

class ResultFile {
 public:
  // False when the file cannot be created (error() holds the errno).
  bool open(const std::string& name, std::FILE* standard_output);
  std::FILE* stream() const { return standard_ != nullptr ? standard_ : file_.stream(); }
  bool is_open() const { return stream() != nullptr; }
  // Flushes and puts the file in place; false when anything written was lost
  // (error() then holds the errno). The standard output is only flushed.
  bool commit();
  // Drops a file written so far; the target stays as it was.
  void abandon() { file_.abandon(); }
  int error() const { return error_; }

 private:
  files::ReplacedFile file_;
  std::FILE* standard_ = nullptr;
  int error_ = 0;
};

}  // namespace sigrun
