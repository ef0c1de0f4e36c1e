// The two information screens: F1 pages through the help file "sgh.hlp" at any menu
// level, ABOUT shows the program's own text in the work area until a key is pressed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace console {

constexpr const char* HELP_FILE_NAME = "sgh.hlp";  // looked for as help_file_path() says
constexpr size_t ABOUT_SIZE = 566;                 // bytes of the about text, line breaks included
constexpr uint8_t ABOUT_KEY = 0xA5;                // every stored byte is a text byte XOR this

// The about text as the program holds it: scrambled with ABOUT_KEY.
extern const std::array<uint8_t, ABOUT_SIZE> ABOUT_STORED;

// The about text in plain CP866 (a fresh copy, unscrambled).
std::string about_text();

// The help file F1 shows: HELP_FILE_NAME in the current folder when it is there (a
// folder's own help comes first), else the one in `installed_folder` when that is
// there, else HELP_FILE_NAME (and the viewer says that there is no help file).
std::string help_file_path(const std::string& installed_folder);

// The installed data folder of the running program: the folder of its executable
// (/proc/self/exe, links resolved) joined with the install's relative path to the data
// ("../share/sig2920"), so that an install moved elsewhere as a whole still finds its
// help. Empty when the executable cannot be found.
std::string installed_data_folder();

// show_help (console.h): the page viewer on help_file_path(installed_data_folder()) with ui.help_page. It ends with
// the whole screen as the window and row 24 showing either the level-0 prompt (after
// ESC) or "Нет файла помощи" highlighted; the caller then restores its level's window
// and cursor and reads the next key.
// command_about (console.h): the work area saved and cleared, the text shown from its
// top-left corner, any key (both codes of an extended key taken), the work area put
// back; PromptRefresh.

}  // namespace console
