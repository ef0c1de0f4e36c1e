#include "python/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "dos/console.h"
#include "isa/codes.h"
#include "sigrun/batch_host.h"
#include "sim/engine.h"
#include "sim/scales.h"
#include "sim/stop_messages.h"
#include "workbench/threads.h"

namespace sig2920 {

namespace {

// The rows' fill: every value of a row that no OUT writes (NaN, or 0 when held),
// written a chunk of rows at a time before the engine writes the OUT values there.
// In a long run a second thread fills ahead of the engine, so that the array's
// page faults and most of its 64 bytes a row are written off the engine's thread;
// it keeps at most LEAD rows ahead, so that the engine finds the rows still in the
// shared cache. A chunk is filled by whichever thread claims it first (the engine
// itself, when it reaches a chunk no one has claimed, as with no second thread),
// and the engine writes a row only once its chunk is done.
template <typename Value>
class RowFill {
 public:
  static constexpr long long CHUNK = 16384;   // rows: 1 MB of float64
  static constexpr long long LEAD = 4 * CHUNK;
  static constexpr long long THREADED_FROM = 4 * CHUNK;  // shorter runs fill on the engine's thread

  RowFill(Value* rows, long long count, Value fill)
      : rows_(rows), count_(count), fill_(fill), chunks_((count + CHUNK - 1) / CHUNK), done_(static_cast<size_t>(chunks_)) {}

  // The engine's thread: rows up to `row` filled (rows before it are written once
  // this returns).
  void ready(long long row) {
    const long long chunk = row / CHUNK;
    while (ready_chunks_ <= chunk) {
      // A chunk claimed by the filler and not yet done is a few microseconds from it.
      if (claimed_.load(std::memory_order_relaxed) <= ready_chunks_) fill_next();
      while (!done_[static_cast<size_t>(ready_chunks_)].load(std::memory_order_acquire)) std::this_thread::yield();
      ++ready_chunks_;
    }
  }
  // The engine's thread: the rows it has written so far, which the filler keeps ahead of.
  void progress(long long rows) { progress_.store(rows, std::memory_order_relaxed); }
  void finish() { finished_.store(true, std::memory_order_relaxed); }

  // The second thread: the chunks in order, keeping LEAD rows ahead, until every
  // chunk is claimed or the engine has finished.
  void fill_ahead() {
    while (!finished_.load(std::memory_order_relaxed)) {
      const long long next = claimed_.load(std::memory_order_relaxed);
      if (next >= chunks_) return;
      if (next * CHUNK > progress_.load(std::memory_order_relaxed) + LEAD) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        continue;
      }
      fill_next();
    }
  }
  long long count() const { return count_; }

 private:
  // Claims the next chunk not yet claimed and fills it.
  void fill_next() {
    const long long chunk = claimed_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks_) return;
    const long long end = std::min(count_, (chunk + 1) * CHUNK);
    std::fill(rows_ + chunk * CHUNK * sim::OUTPUT_CHANNELS, rows_ + end * sim::OUTPUT_CHANNELS, fill_);
    done_[static_cast<size_t>(chunk)].store(true, std::memory_order_release);
  }

  Value* const rows_;
  const long long count_;
  const Value fill_;
  const long long chunks_;
  std::vector<std::atomic<bool>> done_;
  std::atomic<long long> claimed_{0};   // chunks claimed by either thread
  std::atomic<long long> progress_{0};
  std::atomic<bool> finished_{false};
  long long ready_chunks_ = 0;  // the engine's: chunks it has seen done
};

// sigrun's batch host, with each completed pass's outputs written into a row of
// the caller's array. Between two pass ends it hears of, the engine runs up to
// WINDOW - 1 passes on without calling (as sigrun --quiet runs them all); their
// samples are read back from the state's output history, where each pass has the
// row history_row(cycle_counter). Every pass runs the same instructions, so the
// channels a pass writes are those of the first pass. The windows are short enough
// that no two of their passes share a row (the row of the 16-bit counter taken
// modulo HISTORY_ROWS repeats within 537 passes where the counter wraps), and a
// pass with counter -1, which has no row, is always one the host hears of.
template <typename Value>
class ArrayHost : public sigrun::BatchHost {
 public:
  static constexpr long long WINDOW = 500;
  static_assert(WINDOW <= 536 && WINDOW <= sim::HISTORY_ROWS, "two passes of a window would share a history row");

  ArrayHost(long long passes, Value* rows, RowFill<Value>& fill)
      : BatchHost(passes, false, nullptr, nullptr), rows_(rows), fill_(fill) {}

  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override {
    if (first_) {
      // A channel that the first pass does not write is never written: it keeps
      // the fill (NaN, or held at 0) in every row.
      for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c)
        if ((outputs.written_mask >> c) & 1u) written_[written_count_++] = c;
      first_ = false;
    }
    // The passes the engine ran on before this one, then this one.
    rows_from_history(state, passes() + 1);
    write_row(passes(), outputs.samples.data());
    fill_.progress(passes() + 1);
    next_counter_ = static_cast<uint16_t>(state.cycle_counter);
    return BatchHost::pass_ended(state, outputs);
  }
  long long unvisited_pass_ends() override {
    const long long before_no_row = static_cast<uint16_t>(0xFFFFu - next_counter_);  // passes before counter -1
    return std::max(0LL, std::min({BatchHost::unvisited_pass_ends(), WINDOW - 1, before_no_row}));
  }
  void pass_ends_unvisited(long long count) override {
    BatchHost::pass_ends_unvisited(count);
    pending_ += count;
  }
  // After the run: the rows of the passes completed since the last pass end heard of.
  void finish(const sim::MachineState& state) { rows_from_history(state, passes()); }

 private:
  // Rows of the `pending_` passes the engine ran on without a call, the last of
  // them passes() - 1 (it counts them before its next call), when `completed`
  // passes are complete, the latest of which has counter cycle_counter - 1.
  void rows_from_history(const sim::MachineState& state, long long completed) {
    const long long first = passes() - pending_;
    for (long long m = first; m < passes(); ++m) {
      const auto counter = static_cast<uint16_t>(state.cycle_counter - 1 - (completed - 1 - m));
      const int row = sim::history_row(static_cast<int16_t>(counter));
      write_row(m, state.output_samples[static_cast<size_t>(row)].data());
    }
    pending_ = 0;
  }
  // The written channels of a row (every pass writes the same ones; the fill holds
  // the others).
  void write_row(long long pass, const int16_t* samples) {
    if (pass >= ready_rows_) {
      fill_.ready(pass);
      ready_rows_ = std::min(fill_.count(), (pass / RowFill<Value>::CHUNK + 1) * RowFill<Value>::CHUNK);
    }
    Value* row = rows_ + pass * sim::OUTPUT_CHANNELS;
    for (int k = 0; k < written_count_; ++k) {
      const int c = written_[static_cast<size_t>(k)];
      row[c] = static_cast<Value>(sim::output_value(samples[c]));  // exact in a float too
    }
  }

  Value* const rows_;
  RowFill<Value>& fill_;
  long long ready_rows_ = 0;  // rows whose chunk is filled
  std::array<int, sim::OUTPUT_CHANNELS> written_{};  // the channels the passes write
  int written_count_ = 0;
  bool first_ = true;
  long long pending_ = 0;
  uint16_t next_counter_ = 0;
};

// One sample a pass from the caller's array: the engine samples an input once a
// pass (at its first IN), so the n-th sampling is pass n's.
template <typename Sample>
class ArraySource : public sim::SampleSource {
 public:
  ArraySource(const Sample* samples, size_t count, std::ptrdiff_t stride)
      : samples_(samples), count_(count), stride_(stride) {}
  bool sample(double, int32_t& value) override {
    if (next_ >= count_) return false;
    value = sim::truncate_to_int32(static_cast<double>(samples_[static_cast<std::ptrdiff_t>(next_) * stride_]) *
                                   isa::DATA_WORD_SCALE);
    ++next_;
    return true;
  }

 private:
  const Sample* samples_;
  size_t count_;
  std::ptrdiff_t stride_;
  size_t next_ = 0;
};

template <typename Value>
RunOutcome run_into(const RunRequest& request, Value* rows) {
  // The state is large (the output history): on the heap, as sigrun keeps it.
  auto state_holder = std::make_unique<sim::MachineState>();
  sim::MachineState& state = *state_holder;
  sim::start_state(state);
  state.input_mode = 0;
  for (size_t n = 0; n < request.inputs.size(); ++n) {
    const std::vector<sim::SineGenerator>& sines = request.inputs[n].sines;
    for (size_t k = 0; k < sines.size() && k < static_cast<size_t>(sim::SINE_GENERATORS_MAX); ++k)
      state.sine_generators[n][state.sine_counts[n]++] = sines[k];
  }
  state.time_step = sim::time_step_ms(static_cast<double>(request.clock_khz));
  if (!request.overflow) state.overflow_indication = 0;
  for (const auto& [cell, word] : request.cells) state.cells[static_cast<size_t>(cell)] = word;

  RowFill<Value> fill(rows, request.passes, request.hold ? Value(0) : std::numeric_limits<Value>::quiet_NaN());
  ArrayHost<Value> host(request.passes, rows, fill);
  host.set_program(*request.program);
  std::array<std::unique_ptr<sim::SampleSource>, sim::INPUT_COUNT> sources;
  for (size_t n = 0; n < request.inputs.size(); ++n) {
    const InputSignal& in = request.inputs[n];
    if (in.samples != nullptr)
      sources[n] = std::make_unique<ArraySource<double>>(in.samples, in.count, in.stride);
    else if (in.samples32 != nullptr)
      sources[n] = std::make_unique<ArraySource<float>>(in.samples32, in.count, in.stride);
    host.set_source(static_cast<int>(n), sources[n].get());
  }
  const auto engine = [&] {
    sim::run_engine(state, *request.program, host);
    host.finish(state);
    fill.finish();
  };
  if (request.passes < RowFill<Value>::THREADED_FROM) {
    engine();
  } else {
    // Two tasks, the engine first: one thread alone (where no second can be had)
    // runs the engine, filling as it goes, and then finds nothing left to fill.
    std::atomic<int> next_task{0};
    workbench::share_out(
        2,
        [&] {
          for (int task; (task = next_task.fetch_add(1)) < 2;) {
            if (task == 0) engine();
            else fill.fill_ahead();
          }
        },
        {});
  }

  RunOutcome outcome;
  outcome.passes = host.passes();
  outcome.overflows = host.overflows();
  outcome.sim_time = state.sim_time;
  outcome.cells = state.cells;
  if (host.ended_by() != sim::STOP_NONE && host.ended_by() != sim::STOP_OVERFLOW) {
    outcome.stop_code = host.ended_by();
    outcome.stop_argument = host.argument();
    outcome.message = dos::format(sim::stop_message(host.ended_by()).data(), static_cast<unsigned>(host.argument()));
  }
  sim::close_data_files(state);
  return outcome;
}

}  // namespace

RunOutcome run_program(const RunRequest& request) {
  return request.outputs32 != nullptr ? run_into(request, request.outputs32) : run_into(request, request.outputs);
}

}  // namespace sig2920
