// The page viewer shared by LIST (the assembler listing) and F1 (the help file):
// a text file cut into screen lines and shown 24 of them to a page on the whole
// screen, which is put back as it was when the viewer ends.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "dos/text_file.h"

namespace console {

constexpr int SCREEN_LINE_WIDTH = 80;  // characters of one screen line at most
constexpr int PAGE_LINES = 24;         // screen lines on one page

// Reads the next screen line: the characters up to and including the next line
// feed, or 80 characters when no line feed comes first (so a text line of exactly
// 80 characters is followed by an empty screen line, its line feed alone). False
// at the end of the text with nothing read.
bool next_screen_line(dos::DosTextReader& reader, std::string& line);

// Pages through `file_name` starting at `page` (kept by the caller between calls).
// Every key rereads the file from its start: PgDn goes one page on, PgUp one back
// (the bell at page 0); a page that lies past the end steps back one with the bell.
// ESC puts the screen back and gives PromptRefresh. A file that cannot be opened
// leaves the screen as it was, shows `missing_message` highlighted on row 24 and
// gives KeyLoop; `page` is then unchanged. When the file is there but does not open
// (a folder, no access, no regular file: a FIFO would wait for a writer), the
// message is `unopened_format` with the reason in its "%s" instead, when given.
Reentry page_viewer(Console& console, const std::string& file_name, int& page,
                    std::string_view missing_message, const char* unopened_format = nullptr);

// The listing that sigasm writes beside the code file: base_name + ".lst".
std::string listing_file_name(const std::string& base_name);

// command_list (console.h): the viewer on the listing with ui.listing_page; a missing
// listing shows "Нет файла листинга" (KeyLoop).

}  // namespace console
