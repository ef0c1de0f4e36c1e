// Output files that never leave a user's file half written. A ReplacedFile writes
// into a new file beside its target and renames it over the target only once all of
// it is on disk, so until then the old file (if any) stays whole, and a write that
// fails, is abandoned or is killed leaves the target as it was. Several files that
// belong together are committed as one (commit_all): every target is replaced, or
// none is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Makes the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXFSZ) first remove the new files of every ReplacedFile not yet committed, so
// that a run cut short leaves neither a half-written target nor a hidden new file.
// Signals that are ignored or handled already are left as they are; the signal then
// takes its default action. For the batch programs' mains, once at start.
void remove_new_files_on_signals();

// While `text` is not empty, those signals also write it to `fd` first: what a line
// that a program keeps redrawing on a terminal needs so that no half of it stays
// when a signal ends the program (a progress bar's erasure). At most 255 bytes; an
// empty text writes nothing again.
void write_on_ending_signal(int fd, std::string_view text);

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
  // is; so is a file in a folder that takes no new file when the file itself may be
  // written (it is not cut before anything is written to it). The new file takes the
  // mode of the file it replaces, or 0666 less the umask. A name the system would not
  // take (too long, a part of its path no folder, empty) is refused here, not at the
  // end. False when nothing could be opened; error() then holds the errno.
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
  // target written in place is only closed (a regular one cut at the end of what was
  // written, so that no old tail stays after a new beginning).
  void abandon();

  // True once a write to stream() has failed. The first call that sees the failure
  // keeps errno as error(), so a caller that asks right after writing reports the
  // system's own reason (a full disk, a file too large) instead of EIO.
  bool write_failed();

  int error() const { return error_; }
  // The file that commit() replaces: the target with its links resolved.
  const std::string& target() const { return target_; }

 private:
  friend bool commit_all(const std::vector<ReplacedFile*>& files, size_t* failed);

  // How the new file took the target's place, for undoing it.
  enum class Placed { No, Exchanged, Created, Renamed };
  enum class Put { Done, Later, Failed };
  bool complete();     // flushed, synced and closed; the target not yet touched
  Put put_in_place();  // the new file at the target, the old one kept aside; Later:
                       // the file system exchanges no names, rename_over() it is
  bool rename_over();  // the new file renamed over the old, which is gone
  void take_back();    // undoes put_in_place() or rename_over() where it can
  void let_old_go();   // once every file is in place: the old one removed

  std::FILE* stream_ = nullptr;
  std::string target_;
  std::string temporary_;  // empty when the target is written in place
  bool in_place_regular_ = false;  // a regular file written in place (its folder takes no new file)
  Placed placed_ = Placed::No;
  int error_ = 0;
};

// Commits `files` as one: either every target is replaced or none is, whatever
// fails and whichever of the signals above comes.
//   1. Every new file is completed: flushed, synced to disk and closed. A failure
//      here drops them all; a signal here ends the program through the handler of
//      remove_new_files_on_signals(), which removes them. No target has changed.
//   2. With every signal that can be blocked blocked, each new file takes its
//      target's place by one exchange of the two names (the old file now under the
//      new file's hidden name), or by a rename where there was no old file. A
//      failure undoes those done, in reverse order, and drops every new file. Once
//      all are in place the old files are removed, the signals unblocked: a signal
//      that came during this step is taken now, and finds the set whole.
// The renames happen in one folder each and take some microseconds; the syncs of
// step 1, which take long, happen before, while a signal is still taken at once.
// Outside the guarantee: SIGKILL or the system stopping during step 2 (no program
// sees them); targets written in place, which hold what was written as it goes;
// a file system that cannot exchange two names (FAT, NFS), whose targets are
// renamed over last, one after the other, without a way back for those done when
// a later one of them fails. Signals are blocked in the calling thread only: call
// it where no other thread takes them. False on a failure: `failed` (if not null)
// is then the index of the file whose error() says why.
bool commit_all(const std::vector<ReplacedFile*>& files, size_t* failed = nullptr);

}  // namespace files
