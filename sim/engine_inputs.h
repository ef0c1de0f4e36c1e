// The inputs of a run: the sampling of IN n from the host's sources, the sine
// generators or the data tables; the stop that a quiet stretch parks for the exact
// path's IN; and the end of the run by a source that ends. Internal to the engine.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine_back_end.h"
#include "sim/engine_decode.h"
#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace sim::engine {

class Inputs final : public InputSampler {
 public:
  // The host's sources are read here, once for the run; `landmarks` are the
  // program's, kept for the run.
  Inputs(MachineState& state, EngineHost& host, const Landmarks& landmarks);
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  // IN n on the exact path, at state.sim_time; nothing when the input was sampled
  // in this pass. A sampling that stops (or the stop a stretch parked for this IN,
  // without asking the input again) clears input_sample, sets stop_code and
  // stop_argument and calls enter_console(), then samples again; false when
  // enter_console() gives false (the program ends).
  template <class EnterConsole>
  bool sample_input(int n, EnterConsole&& enter_console);

  // A sampling in a stretch that would stop parks its stop for the exact path,
  // which runs that IN next and enters the console.
  bool sample_quietly(int input, double sim_time) override;
  bool parked() const { return parked_ != STOP_NONE; }

  // True when a source that can end has ended by the time at which the pass that
  // begins now, at `time` with `step` ms an instruction, would first sample its
  // input: the run is to end there, after the last whole pass.
  bool ended(double time, double step) const { return can_end_ && any_ended(time, step); }
  // Whether there is a source that can end the run.
  bool can_end() const { return can_end_; }

 private:
  // The sampling of input n at `sim_time`: STOP_NONE with the sample in
  // input_sample and the input marked sampled, or the stop code (2, 3 or 7) with
  // nothing taken.
  int16_t take_sample(int n, double sim_time);
  bool any_ended(double time, double step) const;

  MachineState& state_;
  const Landmarks& landmarks_;
  std::array<SampleSource*, INPUT_COUNT> sources_{};  // the host's; null: the input set-up's
  std::array<SampleSource*, INPUT_COUNT> ending_{};   // those of them that can end the run
  bool can_end_ = false;                              // there is one
  int16_t parked_ = STOP_NONE;
};

template <class EnterConsole>
bool Inputs::sample_input(int n, EnterConsole&& enter_console) {
  MachineState& st = state_;
  if (st.input_sampled[static_cast<size_t>(n)] != 0) return true;
  for (;;) {
    const int16_t stop = parked_ != STOP_NONE ? parked_ : take_sample(n, st.sim_time);
    parked_ = STOP_NONE;
    if (stop == STOP_NONE) return true;
    st.input_sample = 0;
    st.stop_code = stop;
    st.stop_argument = static_cast<uint16_t>(n);
    if (!enter_console()) return false;
  }
}

}  // namespace sim::engine
