// sigsim CODEFILE: the full-screen simulator. Checks the command line, loads the
// code file, draws the start-up screen and runs the engine; the console's EXIT ends
// the run and the program with status 0.
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "dos/text_file.h"
#include "sim/engine.h"
#include "sigsim/sigsim_host.h"
#include "term/curses_terminal.h"

namespace {

constexpr auto USAGE_LINE_1 = dos::cp866("Используйте: drive:[path]sigsim.exe name,\n");
constexpr auto USAGE_LINE_2 = dos::cp866("name - имя файла с кодами 2920,\n");
constexpr auto NO_SUCH_FILE = dos::cp866("Файла %s не существует\n");

// The two early exits are failures to the shell: nothing was simulated.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_NO_CODE_FILE = 1;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    dos::console_write(stdout, USAGE_LINE_1);
    dos::console_write(stdout, USAGE_LINE_2);
    return EXIT_USAGE;
  }
  const std::string name = argv[1];  // kept whole: no 80-character cut
  // The program is loaded before the terminal is taken over, so that a refusal is
  // readable on the ordinary screen.
  auto state = std::make_unique<sim::MachineState>();
  sim::start_state(*state);
  isa::Program program{};
  const sim::LoadResult loaded = sim::load_program(name.c_str(), program);
  if (loaded.error == sim::LoadError::CannotOpen) {
    dos::console_printf(stdout, NO_SUCH_FILE.c_str(), dos::cp866_from_user(name).c_str());
    return EXIT_NO_CODE_FILE;
  }
  if (loaded.error != sim::LoadError::None) {
    dos::console_write(stdout, sim::load_error_text(loaded, name.c_str()));
    return EXIT_NO_CODE_FILE;
  }

  std::unique_ptr<term::Terminal> terminal = term::open_curses_terminal();
  if (terminal == nullptr) return EXIT_USAGE;  // the terminal layer has said why
  console::Console console{*terminal, *state, program, dos::base_name(name)};
  console::draw_start_screen(console);
  sim::SigsimHost host(console);
  sim::run_engine(*state, program, host);
  return 0;
}
