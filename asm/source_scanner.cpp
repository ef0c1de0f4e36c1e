#include "asm/source_scanner.h"

#include <string_view>

#include "dos/console.h"

namespace sigasm {

namespace {

using Field = FieldKind;

// The fields of one instruction more than a program holds: enough to refuse it. The
// count stops there, so no source is long enough to wrap it.
constexpr uint32_t FIELDS_COUNTED_MAX = (isa::PROGRAM_LENGTH + 1) * FIELDS_PER_INSTRUCTION;

// Which characters end a field, besides its fifth character and the end of the text.
// The operands and the shift end only at a blank: a line feed or ';' inside them is
// an ordinary character, so a short line takes its missing fields from the next.
bool ends_field(Field field, int c) {
  switch (field) {
    case Field::Opcode:
    case Field::Analog:
      return c == ' ' || c == '\n' || c == ';';
    case Field::OperandB:
    case Field::OperandA:
    case Field::Shift:
      break;
  }
  return c == ' ';
}

class Scanner {
 public:
  Scanner(dos::DosTextReader& source, AssemblerMode mode, ParserState& state, isa::Program& program)
      : source_(source), mode_(mode), state_(state), program_(program) {}

  uint32_t run() {
    c_ = source_.get();
    while (line()) {
    }
    return fields_;
  }

 private:
  // One source line; false when the pass ends.
  bool line() {
    if (c_ == EOF) return false;  // end of file or Ctrl-Z
    if (c_ == ';') return comment();
    skip_blanks();
    if (c_ == EOF) return false;
    const uint32_t opcode_field = fields_;
    const std::string_view opcode_text = cut(Field::Opcode);
    state_.instruction_line = state_.position.line;
    // End of file while the opcode is cut ends the pass before the field is parsed
    // (no echo, no mark); only a whole analog-only line, complete in itself, counts.
    if (c_ == EOF && !is_analog_mnemonic(opcode_text)) return false;
    const uint16_t opcode = parse_opcode(opcode_text, mode_, state_);
    // The first instruction past the program's end, for sigasm --strict to point at.
    if (opcode_field == isa::PROGRAM_LENGTH * FIELDS_PER_INSTRUCTION && state_.report != nullptr) {
      state_.report->first_excess_instruction = state_.position;
    }
    if (opcode == OPCODE_END) {
      store(opcode);
      return false;
    }
    if (opcode == OPCODE_ANALOG_ONLY) {
      // LDA M0 M0 R00 with the analog code; the rest of the line is ignored.
      store(isa::LDA);
      store(0);
      store(0);
      store(isa::NO_SHIFT);
      store(state_.analog_only_code);
    } else {
      store(opcode);
      static constexpr Field REST[] = {Field::OperandB, Field::OperandA, Field::Shift, Field::Analog};
      for (const Field field : REST) {
        skip_blanks();
        if (c_ == EOF) return false;  // an instruction cut short: counted fields only
        const std::string_view text = cut(field);
        // End of file while operand B is cut ends the pass before B is parsed.
        if (field == Field::OperandB && c_ == EOF) return false;
        switch (field) {
          case Field::OperandB:
          case Field::OperandA:
            store(parse_operand(text, mode_, state_));
            break;
          case Field::Shift:
            store(parse_shift(text, mode_, state_));
            break;
          default:
            store(parse_analog(text, mode_, state_));
            break;
        }
      }
    }
    // The rest of the line, a trailing comment with or without ';' included.
    while (c_ != '\n' && c_ != EOF) c_ = source_.get();
    if (c_ == EOF) return false;
    if (mode_ == MODE_TRACE) dos::console_write(state_.console, "\n");
    c_ = source_.get();
    return true;
  }

  // A line whose first column holds ';': echoed in trace mode, otherwise skipped.
  bool comment() {
    while (c_ != '\n') {
      if (c_ == EOF) return false;
      if (mode_ == MODE_TRACE) {
        const char ch = static_cast<char>(c_);
        dos::console_write(state_.console, std::string_view(&ch, 1));
      }
      c_ = source_.get();
    }
    if (mode_ == MODE_TRACE) dos::console_write(state_.console, "\n");
    c_ = source_.get();
    return true;
  }

  void skip_blanks() {
    while (c_ == ' ') c_ = source_.get();
  }

  // The field from the current character up to the one that ends it (which stays
  // current), at most MAX_TOKEN_LENGTH characters. Its place and kind are noted for
  // the parser that takes it next.
  std::string_view cut(Field field) {
    state_.position = source_.position();
    state_.field = field;
    size_t length = 0;
    while (length < static_cast<size_t>(MAX_TOKEN_LENGTH) && c_ != EOF && !ends_field(field, c_)) {
      token_[length++] = static_cast<char>(c_);
      c_ = source_.get();
    }
    return std::string_view(token_, length);
  }

  void store(uint16_t value) {
    const uint32_t index = fields_ / FIELDS_PER_INSTRUCTION;
    if (index < static_cast<uint32_t>(isa::PROGRAM_LENGTH)) {
      isa::Instruction& in = program_[index];
      uint16_t* const slots[FIELDS_PER_INSTRUCTION] = {&in.alu, &in.b, &in.a, &in.shift, &in.analog};
      *slots[fields_ % FIELDS_PER_INSTRUCTION] = value;
    }
    if (fields_ < FIELDS_COUNTED_MAX) ++fields_;
  }

  dos::DosTextReader& source_;
  const AssemblerMode mode_;
  ParserState& state_;
  isa::Program& program_;
  int c_ = EOF;  // the current character, read before it is tested
  uint32_t fields_ = 0;
  char token_[MAX_TOKEN_LENGTH] = {};
};

}  // namespace

uint32_t first_pass(dos::DosTextReader& source, AssemblerMode mode, ParserState& state,
                    isa::Program& program) {
  return Scanner(source, mode, state, program).run();
}

}  // namespace sigasm
