// SAVE and LOAD: up to ten simulation set-ups (the input set-up and the watch
// points) kept beside the code file as 505-byte configuration files named by
// base_name, one key character and ".cnf".
#pragma once

#include <string>

#include "console/console.h"
#include "sim/configuration.h"

namespace console {

// base_name, the key's character (none for a key without one, code 0) and ".cnf".
std::string configuration_file_name(const std::string& base_name, int key_character);

// Writes the bytes to a new file beside `path` and renames it over `path`
// (files::ReplacedFile: a link is followed and kept), so an old configuration is
// either kept whole or replaced whole. False (and nothing left behind) when the
// file cannot be written.
bool write_configuration_file(const std::string& path, const sim::ConfigurationBytes& bytes);

// Outcome of reading a configuration file.
enum class LoadResult { Loaded, NoFile, Refused, NoDataFile };

// Reads the configuration in `path` and applies it (sim::apply_configuration).
// Refused: the file is not a configuration (`error` says why); the state is left
// exactly as it was, as for NoFile (`failure` says why it did not open). NoDataFile:
// a table-mode configuration names a data table file that cannot be opened
// (`missing_name`, and `failure` why); as apply_configuration leaves it. Loaded:
// the configuration is taken and the machine is reset as ERA resets it
// (reset_machine).
LoadResult load_configuration_file(const std::string& path, sim::MachineState& state,
                                   sim::ConfigurationError& error, std::string& missing_name,
                                   files::FileFailure& failure);

// command_save (console.h): the key prompt, then the file; key loop after a save,
// HeaderRefresh after ESC. command_load: Entry after a load, HeaderRefresh after ESC
// or a missing data table file.

}  // namespace console
