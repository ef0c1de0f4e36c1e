// Every file a sigrun run writes goes through one Outputs: each output option adds
// its path with one call, the run's inputs are added beside them, and open() then
// checks them all before any file is touched:
//   - an empty name is refused (it names no file);
//   - two outputs that lead to one file are refused (by name, link or inode), and so
//     are two on the standard output ("-", or the name of the file it writes), whose
//     lines would be interleaved;
//   - an output that leads to one of the run's inputs is refused;
// and opens every output before writing any; a name the system would not take is
// refused then, with its reason. A file is written beside its target and only
// commit() puts the new files in place, all of them or none (files::commit_all), so a
// run that fails (a refused option, a file that cannot be created, a failed write, a
// signal) leaves every old file whole. A target that is no regular file (a terminal,
// /dev/null, a FIFO) is written as it is, and may take more than one output.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/replaced_file.h"
#include "sigrun/messages.h"

namespace sigrun {

class Outputs {
 public:
  using Id = size_t;
  static constexpr Id NONE = static_cast<Id>(-1);  // an output option not given

  explicit Outputs(std::FILE* standard_output) : standard_output_(standard_output) {}

  // An output of the option `option` ("--csv"), written to `path` ("-": the standard
  // output); NONE, and nothing added, when the option was not given.
  Id add(std::string_view option, const std::optional<std::string>& path);
  // A file the run reads (the code file, a data table file, a configuration file);
  // no output may lead to it.
  void add_input(const std::string& path);

  // The checks above, then every output opened. 0, or the exit status after the
  // message of the first refusal; then nothing was created or changed.
  int open(Messages& messages);

  // The stream of an output once open() succeeded; null for NONE.
  std::FILE* stream(Id id) const;
  // The first output (in the order added) that a write has failed on, or NONE.
  Id failed() const;

  // The end of a run that wrote what it should: every output flushed and checked,
  // then the files put in place as one. 0, or the exit status after WRITE_FAILED for
  // the output that failed; every old file is then kept.
  int commit(Messages& messages);
  // The end of a run that failed: every new file is dropped, every old file kept.
  void abandon();
  // WRITE_FAILED for `id` and every file dropped: the run's status after a failed write.
  int fail_write(Id id, Messages& messages);

 private:
  struct Output {
    std::string option;
    std::string path;            // as given
    bool standard = false;       // "-", or a name of the file the standard output writes
    files::ReplacedFile file;    // not open for the standard output
  };

  std::FILE* standard_output_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::string> inputs_;
};

}  // namespace sigrun
