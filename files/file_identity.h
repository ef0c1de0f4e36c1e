// Which file a name leads to, for refusing to write a program's output over one of
// its inputs or over another of its outputs. Two names are the same file when they
// reach the same device and inode (through links, hard or symbolic); a name whose
// file does not exist yet is identified by its resolved folder and its last part,
// so "out.csv" and "./dir/../out.csv" are one file before either is created.
#pragma once

#include <cstdio>
#include <string>

#include "files/reasons.h"

namespace files {

// True when both names lead to one file (existing or not yet created).
bool same_file(const std::string& a, const std::string& b);

// True when `path` names a regular file or nothing yet: a file that an output
// replaces, as against a terminal, a device or a FIFO, which is written as it stands.
bool is_replaceable(const std::string& path);

// True when `name` exists and is the file open as `stream`.
bool names_open_file(const std::string& name, std::FILE* stream);
// True when `name` is the null device (/dev/null under any name): whatever is
// written there is gone, so two outputs may share it.
bool is_null_device(const std::string& name);

// The result of opening an input that the program reads from start to end.
struct InputFile {
  std::FILE* stream = nullptr;  // owned by the caller; null on failure
  int error = 0;                // errno when it could not be opened
  bool not_regular = false;     // it opened, but is a folder, FIFO or device: refused
  FileFailure failure() const { return {error, not_regular}; }
};

// Opens `path` for binary reading only when it is a regular file: a FIFO is opened
// without waiting for a writer, and it, a device or a folder is refused (closed
// again, not_regular set), so reading can neither block for good nor go on forever.
InputFile open_regular_file(const std::string& path);

}  // namespace files
