// What the analyses of an ordinary run (spectrum, picture, audio file) take from
// each completed pass.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace workbench {

// Each output channel's value as the output's sample and hold gives it: the last
// sample (q = DAR / 32768) an OUT recorded, 0 before the channel's first OUT.
using HeldOutputs = std::array<int16_t, sim::OUTPUT_CHANNELS>;

// Channel `channel`'s held output after a pass that recorded `outputs`: its new
// sample when the pass wrote it, else the one it held.
inline void hold_output(int16_t& held, const sim::PassOutputs& outputs, size_t channel) {
  if (outputs.written_mask & (1u << channel)) held = outputs.samples[channel];
}

// Every channel's.
inline void hold_outputs(HeldOutputs& held, const sim::PassOutputs& outputs) {
  for (size_t c = 0; c < held.size(); ++c) hold_output(held[c], outputs, c);
}

class PassObserver {
 public:
  virtual ~PassObserver() = default;
  // Pass number `pass` (from 0) completed at `sim_time` ms.
  virtual void pass_done(long long pass, double sim_time, const HeldOutputs& held) = 0;
  // False once the observer failed (a write that did not reach its file): the run
  // then ends after this pass.
  virtual bool ok() const { return true; }
};

}  // namespace workbench
