// Why a file could not be opened, read or written, as a short Russian phrase for
// the programs' messages ("Файл X не открывается: это папка"). The common errno
// values have a phrase of their own; any other gives the system's text for it.
#pragma once

#include <string>

namespace files {

// What went wrong with one file: the errno, and whether the file opened but was no
// regular file (a FIFO, a device, a folder) and so was refused.
struct FileFailure {
  int error = 0;
  bool not_regular = false;
  // The name leads to nothing: the case the programs' "not found" messages describe.
  bool missing() const;
};

// The phrase for a failure, CP866, without a final stop or line feed.
std::string failure_text(const FileFailure& failure);

// The phrase for an errno alone.
std::string reason_text(int error);

}  // namespace files
