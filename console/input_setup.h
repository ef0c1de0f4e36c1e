// The IN command: the input mode for all four inputs and, per input, its data
// table file (table mode) or its up to ten sine generators (sine mode).
#pragma once

#include <string_view>

#include "console/console.h"
#include "sim/configuration.h"

namespace console {

constexpr std::string_view NO_DATA_FILE_NAME = "NULL";  // typed to take an input's file away

// command_in (console.h): the mode prompt, then the input bar until ESC (HeaderRefresh);
// a key other than '0' and '1' at the mode prompt gives the bell and PromptRefresh.

}  // namespace console
