// Engine speed: instructions per second on 192-instruction programs, run by a host
// that only counts passes (as sigrun's does): the quiet loop. The *Exact and *Traced
// figures run the filter bank with a key check, or a trace call, after every
// instruction, which keeps every instruction on the exact path; *Console as sigsim's
// console runs it (a key check every 256 instructions, overflow indication on and
// a stop for each overflow). HeavyProgram is sim/bench/HEAVY.SGC; InputProgram
// samples a sine input each pass, as the demo program does; TimingProgram/n is the
// random program of seed n that the straight-line comparison times. Compile/n is
// the time one compilation of program n (0: the filter bank, 1..5 the timing
// programs) to x86-64 code takes, in a build that has the compiler.
//
// engine_benchmark --write_timing_programs=DIR writes those programs, seeds 1 to
// TIMING_PROGRAMS, as DIR/RANDOM1.SGC and so on, and ends.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "sim/engine.h"
#include "sim/engine_decode.h"
#include "sim/engine_random_programs.h"
#if defined(SIM_JIT)
#include "sim/jit_compiler.h"
#endif

namespace sim {
namespace {

using isa::Instruction;
constexpr uint16_t R00 = isa::NO_SHIFT, NOP = isa::NOP, DAR = 40;

// How the host makes the engine run: the quiet loop, or the exact path with a key
// check or a trace call after every instruction.
enum class Path { Quiet, ExactKeys, ExactTraced, Console };
constexpr unsigned CONSOLE_KEY_CHECK = 256;  // sigsim's key check interval

class CountingHost : public HeadlessHost {
 public:
  CountingHost(long passes, bool counts_overflows, Path path)
      : passes_(passes), counts_(counts_overflows), path_(path) {}
  bool console_run(MachineState& state) override {
    state.stop_code = STOP_NONE;
    return true;
  }
  bool pass_ended(MachineState&, const PassOutputs&) override { return --passes_ > 0; }
  bool counts_overflows() const override { return counts_; }
  unsigned key_check_interval() const override {
    return path_ == Path::ExactKeys ? 1 : path_ == Path::Console ? CONSOLE_KEY_CHECK : 0;
  }
  bool wants_trace() const override { return path_ == Path::ExactTraced; }
  void instruction_done(const MachineState& state, int) override { benchmark::DoNotOptimize(state.cells); }

 private:
  long passes_;
  const bool counts_;
  const Path path_;
};

// Sections of twelve: shifted loads, additions and subtractions into an accumulator,
// a conditional addition, a left shift, a conditional subtract, DAR and an OUT.
isa::Program filter_program() {
  isa::Program p;
  for (int s = 0; s < 16; ++s) {
    const uint16_t x = static_cast<uint16_t>((2 * s) % 36), y = static_cast<uint16_t>(x + 1);
    const Instruction section[12] = {
        {isa::LDA, 38, x, 0, NOP},       {isa::ADD, 38, y, 1, NOP},      {isa::SUB, 38, x, 3, NOP},
        {isa::ADD, 38, 49, 2, NOP},      {isa::LDA, DAR, 38, R00, NOP},  {isa::ADD, y, x, 0, 31},
        {isa::SUB, x, y, 2, NOP},        {isa::ABA, x, 38, 4, NOP},      {isa::ADD, 39, 38, 14, NOP},
        {isa::SUB, 39, 62, 1, isa::CNDS}, {isa::LDA, DAR, 39, R00, static_cast<uint16_t>(isa::OUT0 + s % 8)},
        {isa::XOR, 37, y, 5, NOP}};
    for (int k = 0; k < 12; ++k) p[static_cast<size_t>(12 * s + k)] = section[k];
  }
  return p;
}

// A filter bank: an oscillator of two cells (M34, M35) feeding sixteen low-pass
// sections, each with an envelope built under the sign of DAR, an OUT and a
// conditional subtract. Nothing overflows.
isa::Program filter_bank_program() {
  using isa::right_shift_code;
  isa::Program p;
  for (int s = 0; s < 16; ++s) {
    const uint16_t y = static_cast<uint16_t>(2 * s), e = static_cast<uint16_t>(y + 1);
    const Instruction section[12] = {
        {isa::ADD, 35, 34, right_shift_code(5), NOP},
        {isa::SUB, 34, 35, right_shift_code(5), NOP},
        {isa::LDA, 38, 34, R00, NOP},
        {isa::SUB, 38, y, R00, NOP},
        {isa::ADD, y, 38, right_shift_code(3), NOP},
        {isa::LDA, DAR, y, R00, NOP},
        {isa::ABS, 37, y, right_shift_code(1), NOP},
        {isa::ADD, e, 37, right_shift_code(4), isa::CNDS},
        {isa::SUB, e, e, right_shift_code(6), NOP},
        {isa::LDA, DAR, e, R00, static_cast<uint16_t>(isa::OUT0 + s % 8)},
        {isa::LDA, 39, y, right_shift_code(2), NOP},
        {isa::SUB, 39, 37, right_shift_code(3), isa::CNDS}};
    for (int k = 0; k < 12; ++k) p[static_cast<size_t>(12 * s + k)] = section[k];
  }
  return p;
}

// Random valid instructions without IN or EOP: the branch predictor's worst case.
isa::Program random_program() {
  std::mt19937 rng(7);
  isa::Program p;
  for (Instruction& in : p) {
    const uint16_t alus[] = {0, 1, 3, 4, 5, 6, 6, 7, 7, 5};
    const uint16_t analogs[] = {4, 4, 4, 8, 12, 24, 27, 7, 16, 20, 6};
    in.alu = alus[rng() % 10];
    in.b = static_cast<uint16_t>(rng() % 10 == 0 ? DAR : rng() % 40);
    in.a = static_cast<uint16_t>(rng() % 3 == 0 ? 48 + rng() % 16 : rng() % 41);
    in.shift = static_cast<uint16_t>(rng() % 16);
    in.analog = analogs[rng() % 11];
  }
  return p;
}

// The demo's low-pass filter on IN0: sample, convert, filter, OUT, EOP (at 16, so a
// pass is 20 instructions).
constexpr int INPUT_PROGRAM_PASS = 20;
isa::Program input_program() {
  using isa::right_shift_code;
  auto cvt = [](int n) { return static_cast<uint16_t>(isa::CVT0 + n); };
  isa::Program p;
  p.fill(isa::FILLER_INSTRUCTION);
  const Instruction code[] = {
      {isa::LDA, DAR, 48, R00, NOP},       {isa::LDA, DAR, 48, R00, isa::IN0},     {isa::LDA, 0, 0, R00, isa::CVTS},
      {isa::LDA, 0, 0, R00, cvt(7)}, {isa::LDA, 0, 0, R00, cvt(6)},  {isa::LDA, 0, 0, R00, cvt(5)},
      {isa::LDA, 0, 0, R00, cvt(4)}, {isa::LDA, 0, 0, R00, cvt(3)},  {isa::LDA, 0, 0, R00, cvt(2)},
      {isa::LDA, 0, 0, R00, cvt(1)}, {isa::LDA, 0, 0, R00, isa::CVT0},      {isa::LDA, 1, DAR, R00, NOP},
      {isa::SUB, 1, 2, R00, NOP},          {isa::ADD, 2, 1, right_shift_code(2), NOP}, {isa::LDA, DAR, 2, R00, NOP},
      {isa::LDA, 0, 0, R00, isa::OUT0},    {isa::LDA, 0, 0, R00, isa::EOP}};
  for (size_t k = 0; k < sizeof code / sizeof code[0]; ++k) p[k] = code[k];
  return p;
}

isa::Program heavy_program() {
  isa::Program p;
  const LoadResult loaded = load_program(SIG_BENCH_DIR "/HEAVY.SGC", p);
  if (loaded.error != LoadError::None) std::fprintf(stderr, "engine_benchmark: no %s\n", SIG_BENCH_DIR "/HEAVY.SGC");
  return p;
}

isa::Program filler_program() {
  isa::Program p;
  p.fill(isa::FILLER_INSTRUCTION);
  return p;
}

// Overflow indication off, on with the stops only counted (as sigrun does), or on
// with a console entry for each stop (as sigsim does).
enum class Indication { Off, Counted, Stopped };

void run_passes(benchmark::State& bench, const isa::Program& program, Indication indication = Indication::Off,
                int oscillator_cell = -1, Path path = Path::Quiet, bool sine_input = false,
                int pass_length = isa::PROGRAM_LENGTH) {
  constexpr long PASSES = 10000;
  MachineState state;
  if (oscillator_cell >= 0) state.cells[static_cast<size_t>(oscillator_cell)] = 1 << 22;  // 0.5
  if (sine_input) {
    state.sine_counts[0] = 1;
    state.sine_generators[0][0] = {1000, 500};
  }
  for (auto _ : bench) {
    CountingHost host(PASSES, indication == Indication::Counted, path);
    state.overflow_indication = indication == Indication::Off ? 0 : 1;
    run_engine(state, program, host);
    benchmark::DoNotOptimize(state.cells);
  }
  bench.SetItemsProcessed(bench.iterations() * PASSES * pass_length);
}

void BM_FilterProgram(benchmark::State& bench) { run_passes(bench, filter_program()); }
void BM_FilterProgramOverflowsCounted(benchmark::State& bench) {
  run_passes(bench, filter_program(), Indication::Counted);
}
void BM_FilterBank(benchmark::State& bench) { run_passes(bench, filter_bank_program(), Indication::Counted, 34); }
void BM_FilterBankExact(benchmark::State& bench) {
  run_passes(bench, filter_bank_program(), Indication::Counted, 34, Path::ExactKeys);
}
void BM_FilterBankConsole(benchmark::State& bench) {
  run_passes(bench, filter_bank_program(), Indication::Stopped, 34, Path::Console);
}
void BM_HeavyProgram(benchmark::State& bench) { run_passes(bench, heavy_program(), Indication::Counted); }
void BM_HeavyProgramConsole(benchmark::State& bench) {
  run_passes(bench, heavy_program(), Indication::Off, -1, Path::Console);
}
void BM_InputProgram(benchmark::State& bench) {
  run_passes(bench, input_program(), Indication::Counted, -1, Path::Quiet, true, INPUT_PROGRAM_PASS);
}
void BM_FilterBankTraced(benchmark::State& bench) {
  run_passes(bench, filter_bank_program(), Indication::Counted, 34, Path::ExactTraced);
}
void BM_RandomProgramExact(benchmark::State& bench) {
  run_passes(bench, random_program(), Indication::Off, -1, Path::ExactKeys);
}
void BM_RandomProgram(benchmark::State& bench) { run_passes(bench, random_program()); }
void BM_FillerProgram(benchmark::State& bench) { run_passes(bench, filler_program()); }
void BM_TimingProgram(benchmark::State& bench) {
  run_passes(bench, testing::timing_program(static_cast<uint32_t>(bench.range(0))), Indication::Counted);
}

BENCHMARK(BM_FilterProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterProgramOverflowsCounted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBankExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBankConsole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBankTraced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyProgramConsole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomProgramExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillerProgram)->Unit(benchmark::kMillisecond);
// Six seeds, so that five are there to compare with straight-line code: the
// straight-line tool's code of seed 3 does not compile (its pass reads DAR only
// through OUT and CND codes, and the tool declares DAR only for an operand).
constexpr int TIMING_PROGRAMS = 6;
BENCHMARK(BM_TimingProgram)->DenseRange(1, TIMING_PROGRAMS)->Unit(benchmark::kMillisecond);

#if defined(SIM_JIT)
void BM_Compile(benchmark::State& bench) {
  const isa::Program program = bench.range(0) == 0 ? filter_bank_program()
                                                   : testing::timing_program(static_cast<uint32_t>(bench.range(0)));
  MachineState state;
  engine::Steps steps;
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = engine::decode_step(state, program[i]);
  engine::plan_quiet(steps, {}, state);
  const int pass_end = engine::find_landmarks(steps).pass_end;
  engine::CompiledStretches code;
  for (auto _ : bench)
    if (!code.compile(steps, pass_end, state)) bench.SkipWithError("the compilation failed");
  bench.counters["instructions"] = pass_end;
}
BENCHMARK(BM_Compile)->DenseRange(0, TIMING_PROGRAMS)->Unit(benchmark::kMicrosecond);
#endif

// Writes the timing programs into `folder`; false, with the reason on the standard
// error, when one cannot be written.
bool write_timing_programs(const std::string& folder) {
  for (int seed = 1; seed <= TIMING_PROGRAMS; ++seed) {
    const std::string path = folder + "/RANDOM" + std::to_string(seed) + ".SGC";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr;
    for (const isa::Instruction& in : testing::timing_program(static_cast<uint32_t>(seed))) {
      const isa::InstructionBytes bytes = isa::pack_instruction(in);
      written = written && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "engine_benchmark: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
  constexpr const char* WRITE = "--write_timing_programs=";
  for (int k = 1; k < argc; ++k)
    if (std::strncmp(argv[k], WRITE, std::strlen(WRITE)) == 0)
      return sim::write_timing_programs(argv[k] + std::strlen(WRITE)) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
