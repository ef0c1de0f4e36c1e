// The one writer of program messages. Texts are CP866 bytes; the user's locale
// decides their encoding on every console stream alike (a terminal, a pipe, a file):
//   - a locale whose character set is UTF-8: transcoded to UTF-8, so that Russian
//     can be read, grepped and paged wherever the output goes;
//   - any other locale (C, POSIX, a CP866 locale): CP866 bytes as they are;
//   - SIG_CHARSET=cp866 or SIG_CHARSET=utf-8 forces one or the other.
// Files the programs write (code files, listings, sources, configurations) do not go
// through this writer and stay CP866.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace dos {

enum class Charset { Cp866, Utf8 };

// The encoding of console output, the same for every stream.
Charset output_charset(std::FILE* stream);

// The decision itself, for tests: `forced` is SIG_CHARSET's value or null; a value
// that names neither character set is ignored.
Charset choose_charset(const char* forced, bool locale_is_utf8);

// True when the user's locale (LC_ALL / LC_CTYPE / LANG as setlocale reads them) is UTF-8.
bool locale_is_utf8();

// True when a character set's name (nl_langinfo(CODESET), SIG_CHARSET) names UTF-8:
// "UTF-8", "utf8", "UTF_8" and the like, letter case, '-' and '_' aside. Null is no name.
bool names_utf8(const char* charset);

// A text the user gave (a command-line argument, a file name) in CP866, for use
// inside a message: under a UTF-8 locale it is taken as UTF-8 (characters without a
// CP866 form become '?'); under any other locale its bytes are kept as they are.
// Control characters (bytes below 0x20 and 0x7F) become '?' under every locale.
std::string cp866_from_user(std::string_view user_text);

// Writes CP866 text to the stream in its encoding.
void console_write(std::FILE* stream, std::string_view cp866_text);

// printf-style formatting into a string (the arguments are CP866 like the format).
std::string format(const char* format_text, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* format_text, std::va_list args);

// console_write of the formatted text.
void console_printf(std::FILE* stream, const char* format_text, ...) __attribute__((format(printf, 2, 3)));

// A program's exit status once its console output is done: the output is flushed;
// when anything written to it was lost (a full disk, a reader that went away) the
// status is 1 and CONSOLE_NOT_WRITTEN goes to `err`, else it is `status`.
int finish_console(std::FILE* console, int status, std::FILE* err);

}  // namespace dos
