#include "sigrun/outputs.h"

#include "files/file_identity.h"
#include "files/reasons.h"

namespace sigrun {

namespace {

// Big blocks: a trace is one line per simulated instruction.
constexpr size_t OUTPUT_BUFFER_BYTES = 1 << 16;

std::string shown(const std::string& path) { return dos::cp866_from_user(path); }

// CANNOT_CREATE's reason for an empty name, which sigrun refuses itself.
constexpr auto EMPTY_NAME = dos::cp866("пустое имя");

}  // namespace

Outputs::Id Outputs::add(std::string_view option, const std::optional<std::string>& path) {
  if (!path) return NONE;
  auto output = std::make_unique<Output>();
  output->option = std::string(option);
  output->path = *path;
  output->standard = *path == "-";
  outputs_.push_back(std::move(output));
  return outputs_.size() - 1;
}

void Outputs::add_input(const std::string& path) { inputs_.push_back(path); }

int Outputs::open(Messages& messages) {
  for (size_t k = 0; k < outputs_.size(); ++k) {
    Output& output = *outputs_[k];
    if (output.path.empty()) return messages.fail(CANNOT_CREATE.c_str(), "", EMPTY_NAME.c_str());
    // A name of the file the standard output already writes (/dev/stdout redirected
    // to a file, or that file's own name): replacing it would leave what goes to
    // the standard output in a file no longer there, so it is written as "-". The
    // null device keeps nothing to mix up: --csv /dev/null with the standard output
    // sent there too stays a file of its own.
    if (!output.standard && !files::is_null_device(output.path) && files::names_open_file(output.path, standard_output_))
      output.standard = true;
    for (size_t before = 0; before < k; ++before) {
      const Output& other = *outputs_[before];
      const bool same = output.standard ? other.standard
                                        : !other.standard && files::same_file(other.path, output.path) &&
                                              files::is_replaceable(output.path);
      if (same)
        return messages.fail(OUTPUTS_SAME.c_str(), other.option.c_str(), shown(other.path).c_str(),
                             output.option.c_str(), shown(output.path).c_str());
    }
    if (output.standard) continue;
    for (const std::string& input : inputs_)
      if (files::same_file(input, output.path))
        return messages.fail(OUTPUT_IS_INPUT.c_str(), shown(output.path).c_str(), output.option.c_str(),
                             shown(input).c_str());
  }
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->standard) continue;
    if (!output->file.open(output->path)) {
      const std::string path = output->path;
      const int error = output->file.error();
      abandon();
      return messages.fail(CANNOT_CREATE.c_str(), shown(path).c_str(), files::reason_text(error).c_str());
    }
    std::setvbuf(output->file.stream(), nullptr, _IOFBF, OUTPUT_BUFFER_BYTES);
  }
  return 0;
}

std::FILE* Outputs::stream(Id id) const {
  if (id == NONE) return nullptr;
  const Output& output = *outputs_[id];
  return output.standard ? standard_output_ : output.file.stream();
}

Outputs::Id Outputs::failed() const {
  for (size_t k = 0; k < outputs_.size(); ++k) {
    std::FILE* s = stream(k);
    if (s != nullptr && std::ferror(s) != 0) return k;
  }
  return NONE;
}

int Outputs::commit(Messages& messages) {
  // The standard output is flushed and checked first: its failure puts no file in place.
  for (size_t k = 0; k < outputs_.size(); ++k) {
    std::FILE* s = stream(k);
    if (outputs_[k]->standard && (std::fflush(s) != 0 || std::ferror(s) != 0)) return fail_write(k, messages);
  }
  std::vector<files::ReplacedFile*> files;
  std::vector<Id> ids;
  for (size_t k = 0; k < outputs_.size(); ++k) {
    if (outputs_[k]->standard) continue;
    files.push_back(&outputs_[k]->file);
    ids.push_back(k);
  }
  size_t failed = 0;
  if (!files::commit_all(files, &failed)) return fail_write(ids[failed], messages);
  return 0;
}

void Outputs::abandon() {
  for (const std::unique_ptr<Output>& output : outputs_) output->file.abandon();
}

int Outputs::fail_write(Id id, Messages& messages) {
  const std::string path = outputs_[id]->path;
  abandon();
  return messages.fail(WRITE_FAILED.c_str(), shown(path).c_str());
}

}  // namespace sigrun
