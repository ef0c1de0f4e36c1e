// sigrun --info: what a code file's program does each pass, worked out from the code
// without running it (what a user would otherwise count by hand in the listing).
#pragma once

#include <string>
#include <vector>

#include "isa/instruction.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"

namespace sigrun {

// The report, CP866, one item a line, each ending in a line feed:
//   Команд в программе: N            instructions up to the last that is not the
//                                    filler the assembler pads with (0 when none)
//   Команд за проход: N (...)        the pass length, where its EOP stands; those
//                                    written past the pass end, which never run
//   Частота проходов: F Гц при K кГц the passes a second at the clock ("%.6f")
//   Входы: IN0 IN3                   the inputs an IN of the pass samples
//   Выходы: OUT0                     the outputs an OUT of the pass writes
//   Ячейки: M1 M2                    the memory cells the pass names as operand A
//                                    or B, but for LDA M0 M0 R00 (the padding and
//                                    the analog-only lines, which change nothing)
// A list with nothing in it reads "нет". `time_step_ms` is that of the clock.
std::string info_text(const isa::Program& program, double time_step_ms);

// The memory cells (0..39, in order) that the pass names as operand A or B, but
// for LDA M0 M0 R00: the "Ячейки" line above.
std::vector<int> named_cells(const isa::Program& program);

// --info takes only the code file and --clock: 0, or the exit status after the
// message that names the first other option given.
int check_info(const Options& options, Messages& messages);

}  // namespace sigrun
