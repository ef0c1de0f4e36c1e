/*
 * Turns the failures of an assembly into printable lines. strict_diagnostics gives each collected
 * bad field a text through bad_field_what, which quotes the field with quoted_field, then places
 * the message for an over-long program by position and passes the result to located_diagnostic.
 * Nothing here converts character sets: the fixed words are CP866 constants and the pieces are
 * joined as bytes, so names and texts passed in have to be CP866 already.
 */
#include "asm/diagnostics.h"

#include <algorithm>
#include <array>
#include <vector>

#include "dos/console.h"
#include "dos/cp866.h"
#include "isa/codes.h"

namespace sigasm {

namespace {

constexpr auto ERROR_WORD = dos::cp866("ошибка");
constexpr auto TOO_LONG = dos::cp866("программа длиннее 192 команд, файл кодов не записан");
static_assert(isa::PROGRAM_LENGTH == 192, "the message names the length");

// The names of the fields in a diagnostic, by FieldKind.
constexpr auto OPCODE_NAME = dos::cp866("команда");
constexpr auto OPERAND_B_NAME = dos::cp866("операнд B");
constexpr auto OPERAND_A_NAME = dos::cp866("операнд A");
constexpr auto SHIFT_NAME = dos::cp866("сдвиг");
constexpr auto ANALOG_NAME = dos::cp866("аналоговая операция");
// Indexed by the numeric value of FieldKind, so the order has to follow that enum: operand B
// stands before operand A.
constexpr std::array<std::string_view, 5> FIELD_NAMES = {OPCODE_NAME, OPERAND_B_NAME, OPERAND_A_NAME,
                                                         SHIFT_NAME, ANALOG_NAME};

struct Line {
  dos::TextPosition at;
  std::string what;
};

}  // namespace

std::string located_diagnostic(std::string_view source_name, const dos::TextPosition& at, std::string_view what) {
  return std::string(source_name) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
         std::string(ERROR_WORD.view()) + ": " + std::string(what) + "\n";
}

std::string bad_field_what(const BadField& bad) {
  return std::string(FIELD_NAMES[static_cast<size_t>(bad.field)]) + " " + quoted_field(bad.text) + ": " + bad.reason;
}

std::string_view too_long_what() { return TOO_LONG.view(); }

std::string quoted_field(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a CP866 letter such as 0xA0 is negative and would pass the test for
    // control bytes; the unsigned value keeps it out.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // High half first: byte 0x1B gives HEX[1] and HEX[11], written \x1b.
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string strict_diagnostics(std::string_view source_name, const StrictReport& report, bool too_long) {
  std::vector<Line> lines;
  for (const BadField& bad : report.bad_fields) lines.push_back({bad.at, bad_field_what(bad)});
  if (too_long) {
    const dos::TextPosition at = report.first_excess_instruction;
    const auto before = [](const Line& line, const dos::TextPosition& p) {
      return line.at.line < p.line || (line.at.line == p.line && line.at.column < p.column);
    };
    // The binary search relies on bad_fields being in source order. At an equal position, when the
    // opcode of the excess instruction is itself bad, the length message comes first.
    lines.insert(std::lower_bound(lines.begin(), lines.end(), at, before), Line{at, std::string(TOO_LONG.view())});
  }
  std::string out;
  for (const Line& line : lines) out += located_diagnostic(source_name, line.at, line.what);
  return out;
}

std::string program_diagnostic(std::string_view what) {
  return "sigasm: " + std::string(ERROR_WORD.view()) + ": " + std::string(what) + "\n";
}

}  // namespace sigasm
