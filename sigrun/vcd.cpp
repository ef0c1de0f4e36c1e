/*
 * Writes a run as VCD text. The constructor writes the header and start values; after that
 * pass_end or instruction_done refreshes held_, the last sample of each output, and passes the
 * state to changes, which writes what moved. instruction_done has to see the instructions in the
 * order they run, because each call saves the DAR that the next one's OUT records. finish comes
 * last and marks the end time.
 */
#include "sigrun/vcd.h"

#include <cstdio>
#include <cstdlib>

#include "isa/codes.h"
#include "sig2920/version.h"
#include "sim/scales.h"

namespace sigrun {

namespace {

// Identifier codes are printable characters from '!' on; the variables are at most
// 4 inputs, 41 cells and 8 outputs, each one character.
constexpr char FIRST_CODE = '!';

void write(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string cell_name(int cell) { return cell == sim::DAR_INDEX ? "DAR" : "M" + std::to_string(cell); }

}  // namespace

std::string vcd_time(double sim_time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", sim_time);
  // Zeros are dropped only while nothing has been kept, so later ones stay: 0.013333 gives "13333"
  // and 1.5 gives "1500000". A time that prints as all zeros leaves nothing and becomes "0".
  std::string digits;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '.' && !(digits.empty() && *c == '0')) digits += *c;
  return digits.empty() ? "0" : digits;
}

std::string vcd_real(double value) {
  // The fewest significant digits (at most 17, which always suffice) that read back
  // as the same double; std::to_chars of a double is not in every standard library
  // the programs are built with.
  char text[32];
  // 0.125 is tried as 0.1, then 0.12, and stops at 0.125. A NaN equals nothing, so it ends with
  // the 17-digit attempt.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string vcd_scope(std::string_view code_file) {
  const size_t slash = code_file.rfind('/');
  std::string_view leaf = slash == std::string_view::npos ? code_file : code_file.substr(slash + 1);
  // Cuts at the first dot, so "a.b.sgc" gives "a"; without a dot, find returns npos and the whole
  // leaf stays.
  leaf = leaf.substr(0, leaf.find('.'));
  std::string scope;
  // Works on bytes: a letter of two UTF-8 bytes becomes two underscores.
  for (const char c : leaf) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    scope += kept ? c : '_';
  }
  return scope.empty() ? "program" : scope;
}

VcdWriter::VcdWriter(std::FILE* out, const VcdSetup& setup, const isa::Program& program,
                     const sim::MachineState& start)
    : out_(out), every_instruction_(setup.every_instruction), dar_before_(start.cells[sim::DAR_INDEX]) {
  for (size_t i = 0; i < program.size(); ++i) {
    const int analog = program[i].analog;
    if (analog >= isa::OUT0 && analog < isa::OUT0 + sim::OUTPUT_CHANNELS)
      out_channel_[i] = static_cast<uint16_t>(analog - isa::OUT0 + 1);
  }
  const auto add = [this](Kind kind, int index, std::string name) {
    // The code comes from the count before the push: the first variable gets '!', the second '"',
    // and a full set of 53 ends at 'U'.
    Shown shown{kind, index, {std::string(1, static_cast<char>(FIRST_CODE + shown_.size())), std::move(name), 0}};
    shown_.push_back(std::move(shown));
  };
  for (const int n : setup.inputs) add(Kind::Input, n, "IN" + std::to_string(n));
  for (const int cell : setup.cells) add(Kind::Cell, cell, cell_name(cell));
  for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c)
    if (setup.outputs & (1u << c)) add(Kind::Output, c, "OUT" + std::to_string(c));

  std::string header = std::string("$version sigrun ") + sig2920::VERSION + " $end\n";
  header += "$comment " + setup.code_file + ", " + std::to_string(setup.clock_khz) + " kHz, " +
            (every_instruction_ ? "every instruction" : "every pass end") + " $end\n";
  header += "$timescale 1 ns $end\n";
  header += "$scope module " + vcd_scope(setup.code_file) + " $end\n";
  for (const Shown& s : shown_) header += "$var real 64 " + s.variable.code + " " + s.variable.name + " $end\n";
  header += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  // Each start value is stored as the baseline for changes, so later marks list only what moved.
  for (Shown& s : shown_) {
    s.variable.value = value_of(s, start);
    header += "r" + vcd_real(s.variable.value) + " " + s.variable.code + "\n";
  }
  header += "$end\n";
  write(out_, header);
}

double VcdWriter::value_of(const Shown& shown, const sim::MachineState& state) const {
  switch (shown.kind) {
    case Kind::Input:
      return state.last_samples[static_cast<size_t>(shown.index)] / isa::DATA_WORD_SCALE;
    case Kind::Cell:
      return state.cells[static_cast<size_t>(shown.index)] / isa::DATA_WORD_SCALE;
    case Kind::Output:
      return sim::output_value(held_[static_cast<size_t>(shown.index)]);
  }
  return 0;
}

void VcdWriter::changes(const sim::MachineState& state, double sim_time) {
  std::string text;
  for (Shown& s : shown_) {
    const double value = value_of(s, state);
    if (value == s.variable.value) continue;
    s.variable.value = value;
    text += "r" + vcd_real(value) + " " + s.variable.code + "\n";
  }
  if (text.empty()) return;
  // Set only when a mark is written, so finish can tell whether the end time is already in the
  // file.
  last_time_ = vcd_time(sim_time);
  write(out_, "#" + last_time_ + "\n" + text);
}

void VcdWriter::pass_end(const sim::MachineState& state, const sim::PassOutputs& outputs) {
  for (size_t c = 0; c < held_.size(); ++c)
    if (outputs.written_mask & (1u << c)) held_[c] = outputs.samples[c];
  changes(state, state.sim_time);
}

void VcdWriter::instruction_done(const sim::MachineState& state, int instruction) {
  // An OUT records DAR as the instruction found it, before its digital half.
  if (const uint16_t channel = out_channel_[static_cast<size_t>(instruction)]; channel != 0)
    held_[channel - 1u] = sim::output_sample(dar_before_);
  // Must follow the OUT above: an instruction that takes DAR from 0 to 0.125 records 0, and 0.125
  // is kept for the next one.
  dar_before_ = state.cells[sim::DAR_INDEX];
  changes(state, state.sim_time);
}

void VcdWriter::finish(double sim_time) {
  // Compares the printed marks, not the doubles, so an end time that rounds to the last mark's
  // nanosecond adds no second one.
  const std::string time = vcd_time(sim_time);
  if (time != last_time_) write(out_, "#" + time + "\n");
  last_time_ = time;
}

}  // namespace sigrun
