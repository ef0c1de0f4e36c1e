// The machine state's start-up values, the reset, the data table streams and the
// history rows.
#include <cstdio>

#include "sim/engine.h"

namespace sim {

void start_state(MachineState& state) { state = MachineState{}; }

void close_data_files(MachineState& state) {
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    if (state.data_files[i] != nullptr) std::fclose(state.data_files[i]);
    state.data_files[i] = nullptr;
    state.data_file_flags[i] = 0;
  }
}

void reset_machine(MachineState& state) {
  state.cells.fill(0);
  state.sim_time = 0.0;
  state.cycle_counter = CYCLE_COUNTER_AFTER_RESET;
  state.pass_remaining = PASS_REMAINING_AFTER_RESET;
}

}  // namespace sim
