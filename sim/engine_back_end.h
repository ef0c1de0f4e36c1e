// What a back end of the quiet stretches implements: running a stretch of decoded
// instructions with their data path in registers and none of their end steps. The
// threaded handlers (engine_handlers.h) are one such back end; the quiet stretches
// (engine_stretches.h) decide what to run and when, and take any back end.
// Internal to the engine.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine_decode.h"
#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace sim::engine {

// The back ends a run can take for its quiet stretches: the threaded handlers
// (engine_handlers.h), or code compiled for the program (jit_stretches.h), which
// builds without sanitizers on x86-64 have where xbyak was found (SIM_JIT).
enum class QuietEngine : uint8_t { Threaded, Compiled };

// The back end of a run that its host does not choose: the threaded handlers where
// the environment has SIG_ENGINE=threaded or the build has no compiler, otherwise
// the compiled code. Read when a run starts.
QuietEngine quiet_engine();

// run_engine with the quiet stretches on `engine` (Compiled where the build has no
// compiler runs the threaded handlers).
void run_engine_on(MachineState& state, const isa::Program& program, EngineHost& host, QuietEngine engine);

// The sampling of an input for an IN inside a stretch.
class InputSampler {
 public:
  // Samples input `input` at `sim_time` into the state's input_sample and marks it
  // sampled; false, with nothing taken, where the sampling would stop the run (no
  // data file, an exhausted one, no sine generator, a source with no more).
  virtual bool sample_quietly(int input, double sim_time) = 0;

 protected:
  ~InputSampler() = default;
};

// What the OUTs of a stretch recorded: channel c's last value in samples[c], valid
// when bit c of `written` is set.
struct StretchOutputs {
  std::array<int16_t, OUTPUT_CHANNELS> samples{};
  uint32_t written = 0;
};

// Where a stretch stopped, and what it did on the way.
struct StretchEnd {
  int at = 0;             // the instruction it stopped before (`first` when it ran none)
  int mode = 0;           // the saturation mode it left there
  int64_t overflows = 0;  // instructions after which the limiter corrected a value
  StretchOutputs outputs;
  int64_t pass_ends = 0;  // run_passes: the pass ends it passed (`at` is in the pass after the last)
};

class StretchBackEnd {
 public:
  // Prepares to run the decoded steps that Step::quiet lets a stretch run, in
  // either saturation mode: once before the first stretch and again whenever
  // plan_quiet has changed them or the state's overflow_indication has turned on
  // or off. `pass_end` is where every pass ends (Landmarks::pass_end); a stretch
  // never runs past it.
  virtual void build(const Steps& steps, int pass_end) = 0;

  // Runs instructions from `first`, starting in saturation mode `mode` (0 or 1)
  // at `time` ms, each as the exact path runs it (the operand fetch, the analog
  // half, the digital half and the time step of `step` ms) but with none of its end
  // steps. It stops before `end` (at most
  // the pass end), before a step it may not run, and before an IN whose sampling
  // through the sampler would stop (leaving that IN to the exact path). It reads
  // DAR, sign_change_flag, operand_a, condition_word and the cells from the state
  // and writes them back, with the time reached in sim_time; input_sample, an IN's
  // sampling and the sampled marks are the sampler's. After a stretch whose last
  // instruction had no condition step the caller sets condition_word to 1. The
  // overflows are counted where overflow_indication was on at the build (with it
  // off they may be given as 0).
  virtual StretchEnd run(int first, int end, int mode, double time, double step) = 0;

  // Runs up to `passes` (at least 1) whole passes one after the other from
  // instruction 0, starting in `mode` at `time`, each as run(0, pass end) runs it,
  // and between them the end of each but the last as the run loop passes an end
  // that the host does not hear of (the sampled marks cleared, the pass's time in
  // output_times and its OUTs in output_samples and output_counts, all in the
  // history row of cycle_counter, which then advances). It stops where run() would
  // stop inside a pass, and at the end of the last; the outputs given are those of
  // the pass it stopped in, the overflows those of all. The caller makes sure that
  // no end it may pass is that of the pass a reset interrupted (cycle_counter -1).
  // A back end may run fewer passes than asked, down to one: `pass_ends` says.
  virtual StretchEnd run_passes(int64_t passes, int mode, double time, double step) = 0;

 protected:
  ~StretchBackEnd() = default;
};

}  // namespace sim::engine
