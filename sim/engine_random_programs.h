// Random instructions and programs for the engine's tests and timings: the
// differential test draws its programs from here, and the benchmark writes the
// timing programs (the same kind, without inputs) as code files.
#pragma once

#include <cstdint>
#include <random>

#include "isa/codes.h"
#include "isa/instruction.h"

namespace sim::testing {

inline int pick(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Mostly valid instructions; `damage` in 0..100 is the share of fields drawn from
// codes that only damaged files (or callers of the library) give; `inputs` lets
// one instruction in ten of the valid ones be an IN.
inline isa::Instruction random_instruction(std::mt19937& rng, int damage, bool inputs) {
  auto damaged = [&] { return pick(rng, 1, 100) <= damage; };
  isa::Instruction in;
  in.alu = static_cast<uint16_t>(damaged() ? pick(rng, 8, 9) : pick(rng, 0, 7));
  in.b = static_cast<uint16_t>(damaged() ? pick(rng, 41, 70) : pick(rng, 0, 3) == 0 ? 40 : pick(rng, 0, 40));
  in.a = static_cast<uint16_t>(damaged() ? pick(rng, 41, 70) : pick(rng, 0, 4) == 0 ? 40 : pick(rng, 0, 63));
  if (in.a > 40 && in.a < 48 && !damaged()) in.a = static_cast<uint16_t>(pick(rng, 48, 63));
  in.shift = static_cast<uint16_t>(damaged() ? pick(rng, 16, 20) : pick(rng, 0, 15));
  if (damaged()) {
    in.analog = static_cast<uint16_t>(pick(rng, 0, 1) ? pick(rng, 32, 48) : pick(rng, 32, 65535));
  } else {
    static const int CODES[] = {4, 4, 4, 4, 5, 6, 7, 7, 8, 11, 15, 16, 19, 23, 24, 27, 31, 31};
    in.analog = static_cast<uint16_t>(CODES[pick(rng, 0, sizeof CODES / sizeof CODES[0] - 1)]);
    if (inputs && pick(rng, 0, 9) == 0) in.analog = static_cast<uint16_t>(pick(rng, 0, 3));
  }
  return in;
}

// A random program of the kind the differential test draws (without its
// conditional subtracts under damaged analog codes, which no code file holds): up
// to four in ten instructions are the filler, and a quarter of the programs have an
// EOP among the last six instructions.
inline isa::Program random_program(std::mt19937& rng, int damage, bool inputs) {
  isa::Program program;
  const int filler = pick(rng, 0, 4);
  for (isa::Instruction& in : program)
    in = pick(rng, 0, 9) < filler ? isa::FILLER_INSTRUCTION : random_instruction(rng, damage, inputs);
  if (pick(rng, 0, 3) == 0) program[static_cast<size_t>(pick(rng, 186, 191))].analog = isa::EOP;
  return program;
}

// A timing program of seed `seed`: a random program of valid codes with every IN
// made a NOP, so that a run needs no input and the straight-line tool covers it.
inline isa::Program timing_program(uint32_t seed) {
  std::mt19937 rng(seed);
  isa::Program program = random_program(rng, 0, true);
  for (isa::Instruction& in : program)
    if (in.analog < isa::NOP) in.analog = isa::NOP;
  return program;
}

}  // namespace sim::testing
