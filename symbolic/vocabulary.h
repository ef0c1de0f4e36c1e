// The words of the symbolic source form: its keywords, units and options, the
// mnemonics of the chip (from the isa tables) and its operators. One table serves
// the translator (no name may be one of these words), the Vim syntax file made at
// build time and the web page's colouring.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace symbolic {

// The keywords, in the spelling the documentation gives; every word of the form is
// read in any letter case (only names keep theirs).
constexpr std::string_view CELL_WORD = "cell";
constexpr std::string_view CONST_WORD = "const";
constexpr std::string_view PASS_WORD = "pass";
constexpr std::string_view RATE_WORD = "rate";
constexpr std::string_view AT_WORD = "at";
constexpr std::string_view MODE_WORD = "mode";
constexpr std::string_view WRAP_WORD = "wrap";
constexpr std::string_view SATURATE_WORD = "saturate";
constexpr std::string_view END_WORD = "end";

// Units of a frequency, with their factor to hertz.
struct Unit {
  std::string_view text;
  double hertz;
};
constexpr Unit UNITS[] = {{"Hz", 1}, {"kHz", 1e3}, {"MHz", 1e6}};

// The options of a coefficient statement (or, on a line of their own, of the
// statements after it).
constexpr std::string_view BITS_OPTION = "--bits";
constexpr std::string_view ERROR_OPTION = "--error";
constexpr std::string_view BOUND_OPTION = "--bound";

// The operators, longest first where one begins another.
constexpr std::string_view SAMPLE_OPERATOR = "<-";
constexpr std::string_view ADD_OPERATOR = "+=";
constexpr std::string_view SUBTRACT_OPERATOR = "-=";
constexpr std::string_view ASSIGN_OPERATOR = "=";
constexpr std::string_view OPERATORS[] = {SAMPLE_OPERATOR, ADD_OPERATOR, SUBTRACT_OPERATOR, ASSIGN_OPERATOR,
                                          "*", "/", "+", "-", ","};

enum class WordGroup : uint8_t {
  Keyword,    // cell, const, pass, rate, at, mode, wrap, saturate, end
  Unit,       // Hz, kHz, MHz
  Option,     // --bits, --error, --bound
  Operation,  // the ALU mnemonics
  Analog,     // NOP, EOP, CVTS, CNDS, IN0..IN3, CVT0..CVT7, OUT0..OUT7, CND0..CND7
  Cell,       // M0..M39, DAR
  Constant,   // KP0..KP7, KM1..KM8
  Shift,      // R0..R13, L0..L2
  Operator,   // <- += -= = * / + - ,
};

// One word, or a numbered form: `text` followed by a decimal number (leading zeros
// allowed) from `first` to `last`.
struct WordForm {
  WordGroup group;
  std::string_view text;
  bool numbered = false;
  int first = 0;
  int last = 0;
};

// Every form, group by group in the order above.
const std::vector<WordForm>& vocabulary();

// The group's name as the Vim syntax file and the web page call it ("Keyword", ...).
std::string_view group_name(WordGroup group);

// `word` in upper case (ASCII letters only).
std::string upper_case(std::string_view word);

// True when `word` (a run of letters, digits and '_') is a word of the form in any
// letter case, or a numbered form's prefix followed by digits only, in range or not
// (M40, KP9): no name may be one.
bool is_reserved(std::string_view word);

}  // namespace symbolic
