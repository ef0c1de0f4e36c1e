// The symbolic source form into the five-field source that sigasm reads.
//
// A symbolic line holds one statement; blanks and tabs separate its words, it may
// be indented, and ';' starts a comment anywhere. Words of the form (keywords,
// mnemonics, units) are read in any letter case; names keep theirs.
//   cell x, y, t = M3        names for cells: M1 upward (then M0) unless pinned
//   x = M3                   pins an undeclared name to a cell
//   const half = KP4         a name for a constant operand
//   ADD y x R2 NOP           an instruction with names; the shift (R00) and the
//   LDA DAR y                analog operation (NOP) may be left out, commas may
//   CVTS                     separate the fields; an analog operation alone
//   y = 0.593214 * x         a linear combination of cells and constants with
//   y += 0.25 * x            numbers for coefficients (25/256, 1e-3, x / 4),
//   y -= 1.5 * t --bound 0.5 each term a chain of the coefficient synthesis
//                            (the target's own term in place first, or the sum
//                            in the temporary cell and copied where shorter)
//   x <- IN0                 the sampling and conversion sequence (into DAR
//   OUT1 <- y                for DAR <- IN1), and DAR to an output
//   pass 48                  the pass length: NOPs and EOP after the program
//   rate 10000 Hz at 6000 kHz   the same from a pass rate and the clock
//   mode wrap                the limiter's mode from here to the pass end
//   --bits 20                the precision (or --error E, --bound X) of the
//                            coefficient statements after it
//   end                      nothing after it is read
//
// Translation is pure: text in, text and diagnostics out. The fields the user wrote
// (mnemonics, cells by number) go to the five-field text in upper case, for the
// assembler to judge; every generated line records where its fields came from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/text_file.h"

namespace symbolic {

// A message (CP866) at a place of the symbolic source.
struct Diagnostic {
  dos::TextPosition at;
  std::string message;
};

// Where one field of a five-field line came from: the user's word at its place, or
// (text empty) the statement that made the line, at its first word.
struct FieldOrigin {
  dos::TextPosition at;
  std::string text;
};

// One line of the five-field source, without its line end.
struct SourceLine {
  std::string text;
  bool instruction = false;  // false: a comment line
  std::array<FieldOrigin, 5> fields{};  // of an instruction: opcode, B, A, shift, analog
};

// The pass as the program sets it.
struct PassFacts {
  int length = 0;         // instructions a pass: EOP's number + 4, or 192 without one
  double clock_khz = 6000;
  bool declared = false;  // by pass or rate
  int eop = -1;           // the number of the first instruction with EOP; -1: none
};

struct Translation {
  std::vector<Diagnostic> diagnostics;  // in source order; empty when the text is whole
  // The five-field source, END last: of the statements that could be read when there
  // are diagnostics (so that the assembler may add its own), empty when even the
  // cells could not be allocated.
  std::vector<SourceLine> lines;
  int instructions = 0;
  PassFacts pass;
};

// `source_name` and `output_name` are the files' names as the source's comments
// and messages give them.
Translation translate(std::string_view text, std::string_view source_name, std::string_view output_name);

// The first line of every five-field source written from a symbolic one, and
// whether `text` (a file's contents) begins like one written as `output_name`: a
// file that does not is someone's own source, which must not be replaced.
std::string first_line(std::string_view output_name, std::string_view source_name);
bool begins_as_written(std::string_view text, std::string_view output_name);

}  // namespace symbolic
