#include "dos/console.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "dos/cp866.h"

namespace dos {

bool names_utf8(const char* charset) {
  if (charset == nullptr) return false;
  std::string lower;
  for (const char* p = charset; *p != '\0'; ++p) {
    if (*p != '-' && *p != '_') lower += static_cast<char>(*p | 0x20);
  }
  return lower == "utf8";
}

bool locale_is_utf8() {
  // Ask the C library with the user's locale, then put the program's locale back,
  // so that asking has no effect on number formatting or anything else.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = names_utf8(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

Charset choose_charset(const char* forced, bool locale_utf8) {
  if (forced != nullptr) {
    if (names_utf8(forced)) return Charset::Utf8;
    std::string lower;
    for (const char* p = forced; *p != '\0'; ++p) lower += static_cast<char>(*p | 0x20);
    if (lower == "cp866" || lower == "ibm866" || lower == "866") return Charset::Cp866;
  }
  return locale_utf8 ? Charset::Utf8 : Charset::Cp866;
}

Charset output_charset(std::FILE*) {
  // The locale is asked once (it costs two setlocale calls); SIG_CHARSET is read each
  // time, which is cheap and lets a test in one process try both settings.
  static const bool utf8_locale = locale_is_utf8();
  return choose_charset(std::getenv("SIG_CHARSET"), utf8_locale);
}

std::string cp866_from_user(std::string_view user_text) {
  static const bool utf8 = locale_is_utf8();
  bool plain = true;
  for (char c : user_text) plain = plain && static_cast<unsigned char>(c) < 0x80;
  std::string text = plain || !utf8 ? std::string(user_text) : cp866_from_utf8(user_text);
  // A control character in a file name would reach the terminal as it is (an escape
  // sequence could retitle the window or hide the rest of the message).
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

void console_write(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  if (output_charset(stream) == Charset::Utf8) {
    const std::string utf8 = utf8_from_cp866(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
  } else {
    std::fwrite(text.data(), 1, text.size(), stream);
  }
}

std::string vformat(const char* format_text, std::va_list args) {
  std::va_list copy;
  // vsnprintf uses up its va_list, so the measuring pass takes a copy and leaves `args` for the
  // second pass.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format_text, copy);
  va_end(copy);
  if (n < 0) return {};
  // `n` leaves out the terminating null: 255 characters still fit, 256 need the larger buffer.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format_text, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string format(const char* format_text, ...) {
  std::va_list args;
  va_start(args, format_text);
  std::string out = vformat(format_text, args);
  va_end(args);
  return out;
}

void console_printf(std::FILE* stream, const char* format_text, ...) {
  std::va_list args;
  va_start(args, format_text);
  const std::string out = vformat(format_text, args);
  va_end(args);
  console_write(stream, out);
}

int finish_console(std::FILE* console, int status, std::FILE* err) {
  static constexpr auto CONSOLE_NOT_WRITTEN = cp866("Ошибка записи на стандартный вывод\n");
  if (std::fflush(console) == 0 && std::ferror(console) == 0) return status;
  console_write(err, CONSOLE_NOT_WRITTEN);
  std::fflush(err);
  return 1;
}

}  // namespace dos
