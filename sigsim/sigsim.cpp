/*
 * Takes a run from the command line to the engine in stages, and a stage that fails returns before
 * the next begins. The console is built on the same machine state and program that the engine then
 * runs, and the host links the two.
 */
#include "sigsim/sigsim.h"

#include "console/console.h"
#include "dos/command_line.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "dos/text_file.h"
#include "sim/engine.h"
#include "sigsim/sigsim_host.h"

namespace sigsim {

namespace {

constexpr auto USAGE_LINE_1 = dos::cp866("Используйте: drive:[path]sigsim.exe name,\n");
constexpr auto USAGE_LINE_2 = dos::cp866("name - имя файла с кодами 2920,\n");

}  // namespace

int run_sigsim(const std::vector<std::string>& args, std::FILE* out, const TerminalOpener& open_terminal) {
  if (args.empty()) {
    dos::console_write(out, USAGE_LINE_1);
    dos::console_write(out, USAGE_LINE_2);
    return EXIT_USAGE;
  }
  const std::string usage = std::string(USAGE_LINE_1.view()) + std::string(USAGE_LINE_2.view());
  // Only the first argument is examined; later ones are ignored.
  if (const auto status = dos::answer_standard_option(args[0], "sigsim", usage, out)) return *status;
  const std::string& name = args[0];  // kept whole: no 80-character cut
  auto state = std::make_unique<sim::MachineState>();
  sim::start_state(*state);
  isa::Program program{};
  const sim::LoadResult loaded = sim::load_program(name.c_str(), program);
  if (loaded.error != sim::LoadError::None) {
    dos::console_write(out, sim::load_error_text(loaded, name.c_str()));
    return EXIT_NO_CODE_FILE;
  }

  std::unique_ptr<term::Terminal> terminal = open_terminal();
  // The opener has already said why, so nothing is written here.
  if (terminal == nullptr) return EXIT_USAGE;
  // Declared after the terminal, state and program, so it is destroyed before them.
  console::Console console{*terminal, *state, program, dos::base_name(name)};
  console::draw_start_screen(console);
  SigsimHost host(console);
  sim::run_engine(*state, program, host);
  return EXIT_DONE;
}

}  // namespace sigsim
