// Round trips between the two programs: a code file disassembled and assembled
// again, and a source assembled, disassembled and assembled again, give the same
// code file. The sources are random but valid, written in every spelling the
// assembler accepts, so the first assembly is also checked against the codes the
// generator meant.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "testing/test_support.h"
#include "dis/disassembler.h"
#include "dos/cp866.h"
#include "isa/instruction.h"

namespace {

// sigasm's driver with its diagnostics (there are none without --strict) on stderr.
int assembler(const std::vector<std::string>& arguments, std::FILE* console) {
  // Reduces the assembler's three parameters to the two that run_captured passes.
  return sigasm::run_assembler(arguments, console, stderr);
}

using isa::Instruction;
using sigtest::code_image;
using sigtest::read_file;
using sigtest::write_file;

// The whole console text of a run without errors. Comparing it exactly also proves that the
// assembler counted the expected number of instructions.
std::string clean_assembly(unsigned instructions) {
  return std::string(dos::cp866("Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ ")) +
         std::to_string(instructions) + std::string(dos::cp866(" ячеек\n"));
}

// The seeds are constants, so a failing round comes up again on the next run with the same
// library. Adding or removing a draw shifts the values that follow it.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // Gives 0..n-1 and needs n of at least 1; chance(30) is therefore true for the draws 0..29.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool chance(int percent) { return below(100) < percent; }
  // The list must not be empty. The reference points into it, so a caller passing a temporary list
  // must copy the item within the same expression, as the callers here do.
  template <typename T>
  const T& pick(const std::vector<T>& items) { return items[static_cast<size_t>(below(static_cast<int>(items.size())))]; }

 private:
  std::mt19937 engine_;
};

uint16_t valid_operand(Random& r) {
  const int k = r.below(57);  // 0..40 and 48..63
  // The 57 draws map to the valid codes without a gap: 40 stays 40, 41 becomes 48 and 56 becomes
  // 63. Codes 41..47 are left out because they have no spelling to assemble again.
  return static_cast<uint16_t>(k <= 40 ? k : k + 7);
}

Instruction valid_instruction(Random& r) {
  // The order is operation, b, a, shift, analog. Braces evaluate their items left to right, so the
  // draws also come in that order.
  return {static_cast<uint16_t>(r.below(8)), valid_operand(r), valid_operand(r), static_cast<uint16_t>(r.below(16)),
          static_cast<uint16_t>(r.below(32))};
}

// Half of the draws give the plain number, the others a leading zero (7 as 07, while 12 stays 12)
// or a plus sign. Only a zero can be left out, and only where the caller says that a bare prefix
// means 0.
std::string number_text(Random& r, int n, bool may_be_empty) {
  if (n == 0 && may_be_empty && r.chance(30)) return "";
  switch (r.below(4)) {
    case 0: return (n < 10 ? "0" : "") + std::to_string(n);
    case 1: return "+" + std::to_string(n);
    default: return std::to_string(n);
  }
}

// Expects a code from valid_operand; 41..47 would fall into the KP branch with a negative number.
// For example, 52 gives KP4, 56 gives KM8 and 63 gives KM1.
std::string operand_spelling(Random& r, uint16_t code) {
  if (code == 40) return "DAR";
  if (code < 40) return "M" + number_text(r, code, true);
  if (code < 56) return "KP" + number_text(r, code - 48, true);
  return "KM" + number_text(r, 64 - code, false);
}

// Code 15 is no shift and has several spellings, both left and right. Below it 14 is L1 and 13 is
// L2, while 0..12 are R1..R13.
std::string shift_spelling(Random& r, uint16_t code) {
  if (code == 15) return r.pick(std::vector<std::string>{"R00", "R0", "R", "L0", "L", "R000", "L00"});
  if (code >= 13) return "L" + number_text(r, 15 - code, false);
  return "R" + number_text(r, code + 1, false);
}

std::string analog_spelling(Random& r, uint16_t code) {
  switch (code) {
    case 4: return "NOP";
    case 5: return "EOP";
    case 6: return "CVTS";
    case 7: return "CNDS";
    default: break;
  }
  if (code < 4) return "IN" + number_text(r, code, true);
  if (code < 16) return "OUT" + std::to_string(code - 8);
  // Drawn before the line below, so code 16 comes out as CVTS1 in 30% of cases, as bare CVT in 21%
  // and as CVT0 in 49%.
  if (code == 16 && r.chance(30)) return "CVTS1";  // not the word CVTS: CVT with no number
  if (code < 24) return "CVT" + (code == 16 && r.chance(30) ? std::string() : std::to_string(code - 16));
  return "CND" + (code == 24 && r.chance(30) ? std::string() : std::to_string(code - 24));
}

std::string blanks(Random& r, int least) { return std::string(static_cast<size_t>(least + r.below(3)), ' '); }

// Some of the texts look like an instruction or the END line, to show that a comment's contents
// are not acted on.
std::string comment_text(Random& r) {
  static const std::vector<std::string> words = {"filter", "x", "LDA M1 M2", "", "END", std::string(dos::cp866("фильтр"))};
  return r.pick(words);
}

// program holds one entry for each instruction line of text, in order; comment lines add none.
struct GeneratedSource {
  std::string text;
  std::vector<Instruction> program;
};

GeneratedSource random_source(Random& r) {
  GeneratedSource out;
  const char* const line_end = r.chance(50) ? "\r\n" : "\n";
  // A plain draw from 0..192 would give a full program only once in 193 sources, so one in ten is
  // made full on purpose.
  const int count = r.chance(10) ? 192 : r.below(193);
  for (int k = 0; k < count; ++k) {
    if (r.chance(15)) out.text += ";" + comment_text(r) + line_end;
    std::string line = r.chance(20) ? blanks(r, 1) : "";
    if (r.chance(15)) {
      const uint16_t analog = static_cast<uint16_t>(r.below(32));
      line += analog_spelling(r, analog);
      if (r.chance(30)) line += r.pick(std::vector<std::string>{" M40 X", ";c", " ;c", " LDA M1 M2 R00 NOP"});
      // A line with just an analog word stands for LDA M0 M0 without a shift, the same instruction
      // as the filler apart from its analog code.
      out.program.push_back({isa::LDA, 0, 0, isa::NO_SHIFT, analog});
    } else {
      // The instruction is drawn whole before it is spelled, so the codes recorded are right
      // whatever order the calls in the sum below are evaluated in.
      const Instruction in = valid_instruction(r);
      line += std::string(isa::ALU_MNEMONICS[in.alu]) + blanks(r, 1) + operand_spelling(r, in.b) + blanks(r, 1) +
              operand_spelling(r, in.a) + blanks(r, 1) + shift_spelling(r, in.shift) + blanks(r, 1) +
              analog_spelling(r, in.analog);
      if (r.chance(30)) line += r.pick(std::vector<std::string>{" ;" + comment_text(r), ";c", " rest", blanks(r, 1)});
      out.program.push_back(in);
    }
    const bool last = k == count - 1;
    out.text += line;
    // The last line goes without its line end in 30% of sources, to cover a file that stops right
    // after its text.
    if (!last || r.chance(70)) out.text += line_end;
  }
  // Requires a finished line, since END would otherwise be glued to the last instruction. M99 is
  // no valid operand, so reading past END would show up as an error in the count.
  if (!out.text.empty() && out.text.back() == '\n' && r.chance(30)) {
    out.text += std::string("END") + line_end + "LDA M99 junk after the end" + line_end;
  } else if (!out.text.empty() && out.text.back() == '\n' && r.chance(20)) {
    out.text += "\x1a" "junk after Ctrl-Z";
  }
  return out;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  sigtest::ScratchFolder folder_;
};

TEST_F(RoundTrip, ValidCodeFileDisassembledAndAssembledIsUnchanged) {
  Random r(2920);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Instruction> program;
    for (int k = 0; k < isa::PROGRAM_LENGTH; ++k) program.push_back(valid_instruction(r));
    const std::string image = code_image(program);
    write_file("P.SGC", image);
    ASSERT_EQ(sigtest::run_captured(sigdis::run_disassembler, {"P.SGC"}).status, 0);
    // Reads the P.SGA just written and writes P.SGC over the original, which is why the image was
    // kept in memory for the comparison.
    const sigtest::Run assembled = sigtest::run_captured(assembler, {"P"});
    ASSERT_EQ(assembled.console, clean_assembly(192));
    ASSERT_EQ(read_file("P.SGC"), image);
  }
}

TEST_F(RoundTrip, RandomSourceAssembledDisassembledAndAssembledAgainIsUnchanged) {
  Random r(8000);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const GeneratedSource source = random_source(r);
    write_file("S.SGA", source.text);
    const sigtest::Run first = sigtest::run_captured(assembler, {"S"});
    // The first count is that of the generated instructions; after disassembly it is 192, because
    // the disassembler writes a line for each cell, filler included.
    ASSERT_EQ(first.console, clean_assembly(static_cast<unsigned>(source.program.size()))) << source.text;
    const std::string image = read_file("S.SGC");
    // Checks against the generator's own codes; without it, a misreading that both assemblies
    // share would go unnoticed.
    ASSERT_EQ(image, code_image(source.program)) << source.text;

    // Replaces the random S.SGA with the disassembled text, so the second assembly works from that
    // and not from the generated source.
    ASSERT_EQ(sigtest::run_captured(sigdis::run_disassembler, {"S.SGC"}).status, 0);
    const sigtest::Run second = sigtest::run_captured(assembler, {"S"});
    ASSERT_EQ(second.console, clean_assembly(192));
    ASSERT_EQ(read_file("S.SGC"), image);
  }
}

}  // namespace
