/*
 * Gathers the words of the symbolic form into one table and tests words against it. The table
 * joins the form's own keywords, units, options and operators with the mnemonics, cells, constants
 * and shifts taken from the isa definitions. It is built on the first request and then shared
 * unchanged; the reserved-word test walks it in order, comparing in upper case.
 */
#include "symbolic/vocabulary.h"

#include "isa/codes.h"

namespace symbolic {

namespace {

std::vector<WordForm> make_vocabulary() {
  std::vector<WordForm> v;
  for (const std::string_view k : {CELL_WORD, CONST_WORD, PASS_WORD, RATE_WORD, AT_WORD, MODE_WORD, WRAP_WORD,
                                   SATURATE_WORD, END_WORD})
    v.push_back({WordGroup::Keyword, k});
  for (const Unit& u : UNITS) v.push_back({WordGroup::Unit, u.text});
  for (const std::string_view o : {BITS_OPTION, ERROR_OPTION, BOUND_OPTION}) v.push_back({WordGroup::Option, o});
  for (const std::string_view m : isa::ALU_MNEMONICS) v.push_back({WordGroup::Operation, m});
  // A form with a count above one is its text followed by a number from 0, so a count of 8 gives 0
  // to 7.
  for (const isa::AnalogForm& f : isa::ANALOG_FORMS) {
    if (f.count == 1)
      v.push_back({WordGroup::Analog, f.text});
    else
      v.push_back({WordGroup::Analog, f.text, true, 0, f.count - 1});
  }
  v.push_back({WordGroup::Cell, isa::MEMORY_PREFIX, true, 0, isa::MEMORY_SIZE - 1});
  v.push_back({WordGroup::Cell, isa::DAR_NAME});
  v.push_back({WordGroup::Constant, isa::KP_PREFIX, true, 0, 7});
  // The constants are eighths: KP7 is 0.875 and KM8 is -1. Zero is KP0, so KM starts at 1.
  v.push_back({WordGroup::Constant, isa::KM_PREFIX, true, 1, 8});
  v.push_back({WordGroup::Shift, isa::RIGHT_PREFIX, true, 0, isa::MAX_RIGHT_SHIFT});
  v.push_back({WordGroup::Shift, isa::LEFT_PREFIX, true, 0, isa::MAX_LEFT_SHIFT});
  for (const std::string_view o : OPERATORS) v.push_back({WordGroup::Operator, o});
  return v;
}

bool all_digits(std::string_view text) {
  // The loop alone would accept an empty text.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

const std::vector<WordForm>& vocabulary() {
  static const std::vector<WordForm> table = make_vocabulary();
  return table;
}

std::string_view group_name(WordGroup group) {
  switch (group) {
    case WordGroup::Keyword:
      return "Keyword";
    case WordGroup::Unit:
      return "Unit";
    case WordGroup::Option:
      return "Option";
    case WordGroup::Operation:
      return "Operation";
    case WordGroup::Analog:
      return "Analog";
    case WordGroup::Cell:
      return "Cell";
    case WordGroup::Constant:
      return "Constant";
    case WordGroup::Shift:
      return "Shift";
    case WordGroup::Operator:
      return "Operator";
  }
  return "";
}

std::string upper_case(std::string_view word) {
  std::string out(word);
  // Only a to z change, whatever the locale; CP866 letters beyond ASCII stay as they are.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A numbered form needs one or more digits after its prefix and nothing else. Its range is not
// consulted: KP9 is reserved although the table stops at KP7, while KP4x does not match the KP
// form.
bool is_reserved(std::string_view word) {
  const std::string upper = upper_case(word);
  for (const WordForm& form : vocabulary()) {
    if (form.group == WordGroup::Operator || form.group == WordGroup::Option) continue;
    const std::string text = upper_case(form.text);
    if (!form.numbered) {
      if (upper == text) return true;
    } else if (upper.size() > text.size() && upper.compare(0, text.size(), text) == 0 &&
               all_digits(std::string_view(upper).substr(text.size()))) {
      return true;
    }
  }
  return false;
}

}  // namespace symbolic
