// Placeholders for the larger commands until they arrive: each answers with the bell.
#include "console/console.h"

namespace console {

Reentry command_in(Console& c) { c.terminal.bell(); return Reentry::HeaderRefresh; }
Reentry command_out(Console& c) { c.terminal.bell(); return Reentry::HeaderRefresh; }
Reentry command_list(Console& c) { c.terminal.bell(); return Reentry::HeaderRefresh; }
Reentry command_save(Console& c) { c.terminal.bell(); return Reentry::HeaderRefresh; }
Reentry command_load(Console& c) { c.terminal.bell(); return Reentry::HeaderRefresh; }
Reentry command_about(Console& c) { c.terminal.bell(); return Reentry::PromptRefresh; }
void show_help(Console& c) { c.terminal.bell(); }

}  // namespace console
