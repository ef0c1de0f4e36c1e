#include "symbolic/translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/cp866.h"
#include "symbolic/source_build.h"
#include "testing/test_support.h"

namespace symbolic {
namespace {

// The instruction lines of a translation, one string, each line ending in "\n".
std::string instructions_of(const std::string& source) {
  const Translation t = translate(source, "P.sgs", "P.SGA");
  std::string out;
  for (const Diagnostic& d : t.diagnostics) out += "! " + std::to_string(d.at.line) + ":" + std::to_string(d.at.column) + "\n";
  for (const SourceLine& l : t.lines)
    if (l.instruction) out += l.text + "\n";
  return out;
}

// The whole five-field source for a program with every kind of line: the header
// (cells by name, by number and the chains' temporary cell, a constant, the pass),
// comment and blank lines as they stand, each statement above what it became, a
// chain's value and error, the sampling's first instruction, the pass filled.
TEST(Translator, TheFiveFieldSourceByteForByte) {
  const std::string source =
      "; P.sgs: a test\r\n"
      "\r\n"
      "cell x, y     ; the sample, the output\r\n"
      "const half = KP4\r\n"
      "pass 40\r\n"
      "x <- IN0\r\n"
      "  y = 0.593214 * x\r\n"
      "LDA M20 half\r\n"
      "OUT0 <- y\r\n";
  const Translation t = translate(source, "P.sgs", "P.SGA");
  ASSERT_TRUE(t.diagnostics.empty());
  std::string text;
  for (const SourceLine& l : t.lines) text += l.text + "\n";
  EXPECT_EQ(text,
            "; P.SGA: written by sigdesign from P.sgs; change that file, not this one.\n"
            "; The pass has 40 instructions: 37500 Hz at the 6000 kHz clock.\n"
            ";\n"
            "; The cells:\n"
            ";   M1  x\n"
            ";   M2  y\n"
            ";   M20 (written by its number)\n"
            ";   KP4 half\n"
            ";\n"
            "; P.sgs: a test\n"
            ";\n"
            "; P.sgs:3: cell x, y     ; the sample, the output\n"
            "; P.sgs:4: const half = KP4\n"
            "; P.sgs:5: pass 40\n"
            "; P.sgs:6: x <- IN0\n"
            "; instruction 0 runs before the console first comes up: it only clears DAR\n"
            "LDA DAR KP0 R00 NOP\n"
            "LDA DAR KP0 R00 IN0\n"
            "CVTS\nCVT7\nCVT6\nCVT5\nCVT4\nCVT3\nCVT2\nCVT1\nCVT0\n"
            "LDA M1 DAR R00 NOP\n"
            "; P.sgs:7: y = 0.593214 * x\n"
            ";   x: 0.593214035, error 3.5e-08, truncations within 4.58 steps of 2^-23\n"
            "LDA M2 M1 R1 NOP\nADD M2 M1 R4 NOP\nSUB M2 M2 R11 NOP\nSUB M2 M1 R8 NOP\nADD M2 M2 R4 NOP\n"
            "; P.sgs:8: LDA M20 half\n"
            "LDA M20 KP4 R00 NOP\n"
            "; P.sgs:9: OUT0 <- y\n"
            "LDA DAR M2 R00 NOP\n"
            "OUT0\n"
            "; P.sgs:5: pass 40: NOP up to instruction 36, then EOP\n"
            "NOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\n"
            "EOP\n"
            "END\n");
  EXPECT_EQ(t.instructions, 37);
  EXPECT_EQ(t.pass.length, 40);
  EXPECT_TRUE(t.pass.declared);
}

// The header's pass line: declared, from an EOP of the program's own, or none.
TEST(Translator, ThePassAsTheHeaderSaysIt) {
  const struct {
    const char* source;
    const char* line;
    int length, eop;
  } cases[] = {
      {"rate 50 kHz\nCVTS\n", "; The pass has 30 instructions: 50000 Hz at the 6000 kHz clock.", 30, 26},
      {"CVTS\nNOP\neop\nCVTS\n", "; The pass has 6 instructions: 250000 Hz at the 6000 kHz clock.", 6, 2},
      {"CVTS\n", "; No EOP: the pass runs all 192 instructions, 7812.5 Hz at the 6000 kHz clock.", 192, -1},
  };
  for (const auto& c : cases) {
    const Translation t = translate(c.source, "P.sgs", "P.SGA");
    ASSERT_GE(t.lines.size(), 2u) << c.source;
    EXPECT_EQ(t.lines[1].text, c.line) << c.source;
    EXPECT_EQ(t.pass.length, c.length) << c.source;
    EXPECT_EQ(t.pass.eop, c.eop) << c.source;
  }
}

// What each statement becomes, after `cell x, y, t` (M1, M2, M3).
TEST(Translator, StatementsIntoInstructions) {
  const struct {
    const char* statements;
    const char* instructions;
  } cases[] = {
      // Instructions: words in any case, the shift and the analog field optional.
      {"ADD y x R2", "ADD M2 M1 R2 NOP\n"},
      {"lda dar y", "LDA DAR M2 R00 NOP\n"},
      {"LDA y KP1 CNDS", "LDA M2 KP1 R00 CNDS\n"},
      {"aba y x r02 cnd0", "ABA M2 M1 R2 CND0\n"},
      {"Sub y m07 L1", "SUB M2 M7 L1 NOP\n"},
      {"ADD y, x, R2, CND1", "ADD M2 M1 R2 CND1\n"},
      {"xor t KM8 R0", "XOR M3 KM8 R00 NOP\n"},
      {"cvts\nOut5\nnop", "CVTS\nOUT5\nNOP\n"},
      // Linear combinations: the target's own term first, in place, the rest added.
      {"y = 0.25 * x", "LDA M2 M1 R2 NOP\n"},
      {"y = x / 4", "LDA M2 M1 R2 NOP\n"},
      {"y = x", "LDA M2 M1 R00 NOP\n"},
      {"y -= x", "SUB M2 M1 R00 NOP\n"},
      {"y += x / 128", "ADD M2 M1 R7 NOP\n"},
      {"y = 0.5 * x + 0.25 * y - 0.125 * t", "LDA M2 M2 R2 NOP\nADD M2 M1 R1 NOP\nSUB M2 M3 R3 NOP\n"},
      {"y = x + y", "ADD M2 M1 R00 NOP\n"},
      // The order needs a temporary cell: y = x - y made there in the order written, then copied.
      {"y = x - y", "LDA M4 M1 R00 NOP\nSUB M4 M2 R00 NOP\nLDA M2 M4 R00 NOP\n"},
      {"y -= y / 32", "SUB M2 M2 R5 NOP\n"},
      {"y = x + x / 2 --bound 0.5", "LDA M2 M1 R00 NOP\nADD M2 M2 R1 NOP\n"},
      {"y = x - x", "LDA M2 KP0 R00 NOP\n"},
      {"y += 0 * x", ""},
      // An accumulation never passes beyond its sum: 0.75 x as x/2 + x/4, not x - x/4.
      {"y += 0.75 * x", "ADD M2 M1 R2 NOP\nADD M2 M1 R1 NOP\n"},
      {"y += 241/256 * x --bits 24",
       "LDA M4 M1 R00 NOP\nSUB M4 M1 R4 NOP\nADD M4 M1 R8 NOP\nADD M2 M4 R00 NOP\n"},
      // The precision: of the statements after an options line, or of one statement.
      {"--bits 4\ny = 0.593214 * x\ny = 0.593214 * x --error 0.01",
       "LDA M2 M1 R1 NOP\nADD M2 M1 R4 NOP\nLDA M2 M1 R3 NOP\nSUB M2 M2 R2 NOP\nADD M2 M1 R1 NOP\n"},
      // Names keep their letter case: X is not x.
      {"cell X\nADD X x", "ADD M4 M1 R00 NOP\n"},
      // Numbers: a constant and a shift where one instruction makes them.
      {"y = 0", "LDA M2 KP0 R00 NOP\n"},
      {"y = 0.375", "LDA M2 KP3 R00 NOP\n"},
      {"y = -1", "LDA M2 KM8 R00 NOP\n"},
      {"y = x - 1/256", "LDA M2 M1 R00 NOP\nSUB M2 KP1 R5 NOP\n"},
      {"y = 1/4 + x / 4", "LDA M2 KP2 R00 NOP\nADD M2 M1 R2 NOP\n"},
      {"y += 1/64", "ADD M2 KP1 R3 NOP\n"},
      {"y -= 1", "ADD M2 KM8 R00 NOP\n"},
      {"y += 1", "SUB M2 KM8 R00 NOP\n"},
      {"y = 7/8 - x - 1/256 + 1/8", "LDA M2 KP7 R00 NOP\nSUB M2 M1 R00 NOP\nSUB M2 KP1 R5 NOP\nADD M2 KP1 R00 NOP\n"},
      {"y = KM3", "LDA M2 KM3 R00 NOP\n"},
      {"y = 0.3 --bits 8", "LDA M2 KP5 R1 NOP\nSUB M2 M2 R5 NOP\nSUB M2 KP5 R8 NOP\n"},
      // Signals.
      {"ADD y x\nt <- in2", "ADD M2 M1 R00 NOP\nLDA DAR KP0 R00 IN2\nCVTS\nCVT7\nCVT6\nCVT5\nCVT4\nCVT3\nCVT2\nCVT1\nCVT0\n"
                           "LDA M3 DAR R00 NOP\n"},
      {"NOP\nDAR <- IN1", "NOP\nLDA DAR KP0 R00 IN1\nCVTS\nCVT7\nCVT6\nCVT5\nCVT4\nCVT3\nCVT2\nCVT1\nCVT0\n"},
      {"OUT3 <- y\nOUT1 <- DAR\nout2 <- KP7", "LDA DAR M2 R00 NOP\nOUT3\nOUT1\nLDA DAR KP7 R00 NOP\nOUT2\n"},
      {"mode wrap\nMODE Saturate", "ABA M0 KP0 R00 CND0\nXOR M0 KP0 R00 CND0\n"},
      // The pass: NOPs and EOP after the program, from a length or a rate.
      {"ADD y x\nPass 6", "ADD M2 M1 R00 NOP\nNOP\nEOP\n"},
      {"rate 300 kHz\nADD y x", "ADD M2 M1 R00 NOP\nEOP\n"},
      {"rate 50000 Hz at 6 MHz\nCVTS", "CVTS\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\n"
                                      "NOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nEOP\n"},
      // end: nothing after it is read.
      {"CVTS\nend\nthis is not read", "CVTS\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instructions_of(std::string("cell x, y, t\n") + c.statements + "\n"), c.instructions) << c.statements;
}

// Names take M1 upward in the order declared, passing over cells pinned or written
// by number anywhere in the file, and M0 last; the chains' temporary cell is the
// first cell left.
TEST(Translator, CellsAreAllocatedAroundPinnedAndNumberedOnes) {
  const auto header_cells = [](const std::string& source) {
    const Translation t = translate(source, "P.sgs", "P.SGA");
    std::string out;
    for (const Diagnostic& d : t.diagnostics) out += "!" + dos::utf8_from_cp866(d.message) + "\n";
    for (const SourceLine& l : t.lines) {
      if (l.text.rfind("; P.sgs", 0) == 0) break;
      if (l.text.rfind(";   ", 0) == 0) out += l.text.substr(4) + "\n";
    }
    return out;
  };
  EXPECT_EQ(header_cells("cell a, b = M1, c\nLDA M3 M2\n"), "M1  b\nM2  (written by its number)\nM3  (written by its number)\nM4  a\nM5  c\n");
  EXPECT_EQ(header_cells("x = M2\ncell y\ny += 241/256 * x --bits 24\n"), "M1  y\nM2  x\nM3  the temporary cell of the chains\n");
  std::string forty = "cell n1";
  for (int k = 2; k <= 40; ++k) forty += ", n" + std::to_string(k);
  const std::string all = header_cells(forty + "\n");
  EXPECT_NE(all.find("M39 n39\n"), std::string::npos) << all;
  EXPECT_NE(all.find("M0  n40\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("!"), std::string::npos) << all;
  EXPECT_EQ(header_cells(forty + "\nn1 = 0.5 * n2\n").find("!"), std::string::npos);
}

}  // namespace
}  // namespace symbolic
