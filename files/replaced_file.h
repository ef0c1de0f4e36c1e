// Output files that never leave a user's file half written. A ReplacedFile writes
// into a new file beside its target and renames it over the target only once all of
// it is on disk, so until then the old file (if any) stays whole, and a write that
// fails, is abandoned or is killed leaves the target as it was.
#pragma once

#include <cstdio>
#include <string>

namespace files {

// Makes the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXFSZ) first remove the new files of every ReplacedFile not yet committed, so
// that a run cut short leaves neither a half-written target nor a hidden new file.
// Signals that are ignored or handled already are left as they are; the signal then
// takes its default action. For the batch programs' mains, once at start.
void remove_new_files_on_signals();

class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile() { abandon(); }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ReplacedFile(ReplacedFile&& other) noexcept;
  ReplacedFile& operator=(ReplacedFile&& other) noexcept;

  // Starts a new content for `target`. A symbolic link is followed: the file it names
  // is replaced and the link stays. A target that exists but is not a regular file (a
  // terminal, /dev/null, a FIFO) cannot be replaced and is opened for writing as it
  // is. The new file takes the mode of the file it replaces, or 0666 less the umask.
  // False when nothing could be opened; error() then holds the errno.
  bool open(const std::string& target);

  // The stream to write to; null unless open() succeeded and nothing ended it since.
  std::FILE* stream() const { return stream_; }
  bool is_open() const { return stream_ != nullptr; }

  // Flushes, syncs and closes the new file and renames it over the target. True when
  // every byte written reached the file and it took the target's place; on false the
  // target is as it was before open(), the new file is removed, and error() holds
  // the errno (EIO when a write had failed without one).
  bool commit();

  // Drops what was written: the new file is removed and the target left alone. A
  // target written in place (not a regular file) is only closed.
  void abandon();

  // True once a write to stream() has failed. The first call that sees the failure
  // keeps errno as error(), so a caller that asks right after writing reports the
  // system's own reason (a full disk, a file too large) instead of EIO.
  bool write_failed();

  int error() const { return error_; }
  // The file that commit() replaces: the target with its links resolved.
  const std::string& target() const { return target_; }

 private:
  std::FILE* stream_ = nullptr;
  std::string target_;
  std::string temporary_;  // empty when the target is written in place
  int error_ = 0;
};

}  // namespace files
