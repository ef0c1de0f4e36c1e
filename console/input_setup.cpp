#include "console/input_setup.h"

#include <algorithm>
#include <cerrno>

#include "console/status.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "files/reasons.h"
#include "sim/configuration.h"

namespace console {

namespace {

constexpr int SUMMARY_COLUMN = 50;      // the generator summary stands right of the prompts
constexpr int SINE_PROMPT_BLANKS = 40;  // clears the prompt, keeps the summary
constexpr int FREQUENCY_VALUE_COLUMN = 25;
constexpr int AMPLITUDE_VALUE_COLUMN = 27;
constexpr int ERROR_PAUSE_SECONDS = 2;

void erase_prompt_line(term::Screen& screen) {
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
  screen.move_cursor(1, PROMPT_ROW);
  screen.erase_to_line_end();
}

// Reads a key; an extended key comes back as its scan code with `extended` set.
int read_full_key(term::Terminal& terminal, bool& extended) {
  const int key = terminal.read_key();
  extended = key == 0;
  return extended ? terminal.read_key() : key;
}

// The four labels IN0..IN3 with the selected one highlighted; the cursor on its last character.
void draw_input_bar(term::Screen& screen, int selected) {
  erase_prompt_line(screen);
  for (int input = 0; input < sim::INPUT_COUNT; ++input) {
    screen.set_attribute(input == selected ? term::ATTRIBUTE_HIGHLIGHTED : term::ATTRIBUTE_NORMAL);
    screen.write(dos::format("IN%u", static_cast<unsigned>(input)));
    screen.set_attribute(term::ATTRIBUTE_NORMAL);
    screen.write(" ");
  }
  screen.move_cursor(4 * selected + 3, PROMPT_ROW);
}

// Asks for the input's data table file until a name opens or "NULL" is typed.
void table_entry(Console& console, int input) {
  term::Screen& screen = console.terminal.screen();
  sim::MachineState& state = console.state;
  for (;;) {
    erase_prompt_line(screen);
    const std::string prompt = dos::format(dos::cp866("Имя файла данных для входа IN%u :").c_str(),
                                           static_cast<unsigned>(input));
    screen.write(prompt);
    // A name that runs past column 80 goes on at the start of row 25, the menu bar;
    // whatever was typed there and taken back, the bar is put back as it was.
    const term::SavedRect menu_bar = screen.save_rect(term::Rect{1, MENU_ROW, term::SCREEN_COLUMNS, MENU_ROW});
    const std::string name = line_input(console);
    screen.restore_rect(menu_bar);
    sim::set_data_file_name(state, input, name);
    if (name == NO_DATA_FILE_NAME) {
      sim::replace_data_file(state, input, nullptr);
      state.data_file_flags[static_cast<size_t>(input)] = 0;
      return;
    }
    // Only a regular file: a FIFO would wait for a writer, a device never ends.
    files::FileFailure failure{ENOENT, false};
    std::FILE* file = name.empty() ? nullptr : sim::open_data_file(name, &failure);
    if (file != nullptr) {
      sim::replace_data_file(state, input, file);
      state.data_file_flags[static_cast<size_t>(input)] = sim::DATA_FILE_OPEN;
      return;
    }
    erase_prompt_line(screen);
    if (failure.missing())
      screen.write(dos::cp866("Файла не существует\a"));
    else
      screen.write(prompt_row_text(dos::format(dos::cp866("Файл не открывается: %s").c_str(),
                                               files::failure_text(failure).c_str())) +
                   "\a");
    console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
  }
}

// Values are held in 16 bits and shown as the unsigned 16-bit number they are.
unsigned shown(int16_t value) { return static_cast<uint16_t>(value); }

// Up to ten generators; an empty frequency ends the list and clears the rest.
void sine_entry(Console& console, int input) {
  term::Screen& screen = console.terminal.screen();
  sim::MachineState& state = console.state;
  auto& generators = state.sine_generators[static_cast<size_t>(input)];
  uint8_t& count = state.sine_counts[static_cast<size_t>(input)];
  erase_prompt_line(screen);
  count = 0;
  for (int g = 1; g <= sim::SINE_GENERATORS_MAX; ++g) {
    sim::SineGenerator& generator = generators[static_cast<size_t>(g - 1)];
    screen.set_attribute(term::ATTRIBUTE_NORMAL);
    screen.move_cursor(1, PROMPT_ROW);
    screen.write(std::string(SINE_PROMPT_BLANKS, ' '));
    screen.move_cursor(1, PROMPT_ROW);
    screen.write(dos::format(dos::cp866("Частота сигнала %u (Гц) :%u").c_str(),
                             static_cast<unsigned>(g), shown(generator.frequency_hz)));
    screen.move_cursor(FREQUENCY_VALUE_COLUMN, PROMPT_ROW);
    const std::string frequency = number_input(console, true);
    if (frequency.empty()) {
      std::fill(generators.begin() + (g - 1), generators.end(), sim::SineGenerator{0, 0});
      return;
    }
    generator.frequency_hz = static_cast<int16_t>(number_value(frequency));
    erase_prompt_line(screen);
    screen.write(dos::format(dos::cp866("Амплитуда сигнала %u (мВ) :%u").c_str(),
                             static_cast<unsigned>(g), shown(generator.amplitude_mv)));
    screen.move_cursor(AMPLITUDE_VALUE_COLUMN, PROMPT_ROW);
    generator.amplitude_mv = static_cast<int16_t>(number_value(number_input(console, true)));
    erase_prompt_line(screen);
    screen.move_cursor(SUMMARY_COLUMN, PROMPT_ROW);
    // The line feed moves one row down in the same column, off the prompt line.
    screen.write(dos::format(dos::cp866("f%u=%uГц A%u=%uмВ\n").c_str(), static_cast<unsigned>(g),
                             shown(generator.frequency_hz), static_cast<unsigned>(g),
                             shown(generator.amplitude_mv)));
    count = static_cast<uint8_t>(g);
  }
}

}  // namespace

Reentry command_in(Console& console) {
  term::Screen& screen = console.terminal.screen();
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
  screen.move_cursor(1, PROMPT_ROW);
  screen.write(dos::cp866("Режим ввода по IN, 1-TBL, 0-сумма SIN :"));
  bool extended = false;
  const int mode_key = read_full_key(console.terminal, extended);
  if (extended || (mode_key != '0' && mode_key != '1')) {
    console.terminal.bell();
    return Reentry::PromptRefresh;
  }
  const bool table_mode = mode_key == '1';
  console.state.input_mode = table_mode ? 1 : 0;

  int selected = 0;
  for (;;) {
    draw_input_bar(screen, selected);
    const int key = read_full_key(console.terminal, extended);
    if (extended && key == term::KEY_LEFT) {
      selected = (selected + sim::INPUT_COUNT - 1) % sim::INPUT_COUNT;
    } else if (extended && key == term::KEY_RIGHT) {
      selected = (selected + 1) % sim::INPUT_COUNT;
    } else if (!extended && key == term::KEY_ENTER) {
      if (table_mode) {
        table_entry(console, selected);
      } else {
        sine_entry(console, selected);
      }
    } else if (!extended && key == term::KEY_ESC) {
      return Reentry::HeaderRefresh;
    } else {
      console.terminal.bell();
    }
  }
}

}  // namespace console
