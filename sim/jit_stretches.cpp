#include "sim/jit_stretches.h"

namespace sim::engine {

namespace {

// What the code of a compilation depends on, word by word: every step as the
// compiler reads it (its cells by number, its constant by its place among the
// constants), the pass end and the overflow indication.
constexpr size_t WORDS_PER_STEP = 5;
using CodeKey = std::array<uint32_t, WORDS_PER_STEP * isa::PROGRAM_LENGTH + 2>;

uint32_t place_of(const DataWord* p, const MachineState& state) {
  constexpr uint32_t NONE = 0xFFFF, CONSTANT = 0x8000;
  if (p == nullptr) return NONE;
  if (p >= state.cells.data() && p < state.cells.data() + CELL_COUNT) return static_cast<uint32_t>(p - state.cells.data());
  return CONSTANT | static_cast<uint32_t>(p - CONSTANTS.data());
}

CodeKey key_of(const Steps& steps, int pass_end, const MachineState& state) {
  CodeKey key{};
  size_t k = 0;
  for (const Step& s : steps) {
    key[k++] = place_of(s.source, state) | place_of(s.dest, state) << 16;
    key[k++] = s.shift.right | static_cast<uint32_t>(s.shift.left) << 8 |
               static_cast<uint32_t>(s.analog.analog) << 16 | static_cast<uint32_t>(s.analog.channel) << 24;
    key[k++] = s.analog.mask;
    key[k++] = static_cast<uint16_t>(s.analog.mode_switch) | static_cast<uint32_t>(s.quiet) << 16 |
               static_cast<uint32_t>(s.kind) << 24;
    key[k++] = s.subtract_bit;
  }
  key[k++] = static_cast<uint32_t>(pass_end);
  key[k++] = state.overflow_indication != 0;
  return key;
}

// The compilations this thread made last, so that a program run again (the
// frequencies of a sweep, a benchmark's rounds, a watch point moved and back)
// is compiled once.
struct Kept {
  CodeKey key{};
  std::shared_ptr<const CompiledStretches> code;
  uint64_t used = 0;
};
constexpr size_t KEPT = 4;
thread_local std::array<Kept, KEPT> kept;
thread_local uint64_t uses = 0;

std::shared_ptr<const CompiledStretches> compiled_for(const Steps& steps, int pass_end, const MachineState& state) {
  const CodeKey key = key_of(steps, pass_end, state);
  Kept* oldest = &kept[0];
  for (Kept& k : kept) {
    if (k.code != nullptr && k.key == key) {
      k.used = ++uses;
      return k.code;
    }
    if (k.used < oldest->used) oldest = &k;
  }
  auto code = std::make_shared<CompiledStretches>();
  if (!code->compile(steps, pass_end, state)) return nullptr;
  *oldest = {key, code, ++uses};
  return code;
}

}  // namespace

JitStretches::JitStretches(MachineState& state, InputSampler& sampler, bool compile)
    : state_(state), sampler_(sampler), compile_(compile), threaded_(state, sampler) {}

void JitStretches::build(const Steps& steps, int pass_end) {
  pass_end_ = pass_end;
  threaded_.build(steps, pass_end);
  held_ = compile_ ? compiled_for(steps, pass_end, state_) : nullptr;
  code_ = held_.get();
}

}  // namespace sim::engine
