// The IN command: the input mode for all four inputs and, per input, its data
// table file (table mode) or its up to ten sine generators (sine mode).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

constexpr uint16_t DATA_FILE_OPEN = 0x00FF;  // data_file_flags: the input has a data table file
constexpr std::string_view NO_DATA_FILE_NAME = "NULL";  // typed to take an input's file away

// Makes `file` (null for none) the input's data table stream, closing the one it replaces.
void replace_data_file(sim::MachineState& state, int input, std::FILE* file);

// Stores a typed name as data_file_names[input]: the name, then zeros to the end of
// the 80-character field (nothing of an older, longer name stays behind). At most
// 79 characters are kept.
void set_data_file_name(sim::MachineState& state, int input, std::string_view name);

// The name of data_file_names[input] up to its first zero (or all 80 characters).
std::string data_file_name(const sim::MachineState& state, int input);

// command_in (console.h): the mode prompt, then the input bar until ESC (HeaderRefresh);
// a key other than '0' and '1' at the mode prompt gives the bell and PromptRefresh.

}  // namespace console
