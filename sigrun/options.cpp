#include "sigrun/options.h"

#include <cstdint>

#include "sigrun/numbers.h"

namespace sigrun {

namespace {

constexpr std::string_view USAGE_TITLE = "Используйте: sigrun ФАЙЛ.SGC [параметры]\n";

Refusal take_passes(const OptionUse& use, Options& options) {
  const auto n = parse_integer(use.value, 1, PASSES_MAX);
  if (!n) return bad_value(use);
  options.passes = *n;
  return {};
}

Refusal take_clock(const OptionUse& use, Options& options) {
  const auto khz = parse_integer(use.value, CLOCK_MIN_KHZ, CLOCK_MAX_KHZ);
  if (!khz) return bad_value(use);
  options.clock_khz = static_cast<long>(*khz);
  return {};
}

// IN:AMP:FREQ, the amplitude in mV and the frequency in Hz each a signed 16-bit number.
Refusal take_sine(const OptionUse& use, Options& options) {
  std::string_view input, rest, amplitude, frequency;
  if (!split_at_colon(use.value, input, rest) || !split_at_colon(rest, amplitude, frequency)) return bad_value(use);
  const auto n = parse_integer(input, 0, sim::INPUT_COUNT - 1);
  const auto a = parse_integer(amplitude, INT16_MIN, INT16_MAX);
  const auto f = parse_integer(frequency, INT16_MIN, INT16_MAX);
  if (!n || !a || !f) return bad_value(use);
  options.sines.push_back({static_cast<int>(*n), {static_cast<int16_t>(*a), static_cast<int16_t>(*f)}});
  return {};
}

// IN:FILE, at most one file per input.
Refusal take_table(const OptionUse& use, Options& options) {
  std::string_view input, file;
  if (!split_at_colon(use.value, input, file) || file.empty()) return bad_value(use);
  const auto n = parse_integer(input, 0, sim::INPUT_COUNT - 1);
  if (!n) return bad_value(use);
  std::optional<std::string>& table = options.tables[static_cast<size_t>(*n)];
  if (table) return dos::format(TABLE_TWICE.c_str(), static_cast<int>(*n));
  table = std::string(file);
  return {};
}

// CELL=VALUE.
Refusal take_set(const OptionUse& use, Options& options) {
  const size_t equals = use.value.find('=');
  if (equals == std::string_view::npos) return bad_value(use);
  const auto cell = parse_cell_name(use.value.substr(0, equals));
  const auto word = parse_cell_value(std::string(use.value.substr(equals + 1)));
  if (!cell || !word) return bad_value(use);
  options.sets.emplace_back(*cell, *word);
  return {};
}

// An option without a value: sets its flag.
template <bool Options::*flag>
Refusal take_flag(const OptionUse&, Options& options) {
  options.*flag = true;
  return {};
}

// A file name; the last one given counts.
template <std::optional<std::string> Options::*name>
Refusal take_file_name(const OptionUse& use, Options& options) {
  options.*name = std::string(use.value);
  return {};
}

const OptionRow* find_long(std::string_view name) {
  for (const OptionRow& row : option_table())
    if (row.long_name == name) return &row;
  return nullptr;
}

const OptionRow* find_short(char name) {
  for (const OptionRow& row : option_table())
    if (row.short_name != 0 && row.short_name == name) return &row;
  return nullptr;
}

}  // namespace

bool Options::any_table() const {
  for (const auto& table : tables)
    if (table) return true;
  return false;
}

Refusal bad_value(const OptionUse& use) {
  return dos::format(BAD_VALUE.c_str(), std::string(use.value).c_str(), std::string(use.name).c_str());
}

const std::vector<OptionRow>& option_table() {
  static const std::vector<OptionRow> table = {
      {"passes", 'n', true, false, take_passes,
       "  -n N, --passes N     число проходов (1..1000000000, по умолчанию 1)\n"},
      {"clock", 0, true, false, take_clock,
       "  --clock KHZ          тактовая частота в кГц (1..9999, по умолчанию 6000)\n"},
      {"sine", 0, true, false, take_sine,
       "  --sine IN:AMP:FREQ   генератор синуса на входе IN (0..3): амплитуда в мВ, частота в Гц\n"},
      {"table", 0, true, false, take_table,
       "  --table IN:FILE      вход IN читает файл данных TBL (16-битные отсчёты)\n"},
      {"config", 0, true, false, take_file_name<&Options::config_file>,
       "  --config FILE        входы и точки наблюдения из файла конфигурации (505 байт)\n"},
      {"set", 0, true, false, take_set,
       "  --set CELL=VALUE     до запуска записать в ячейку (M0..M39, DAR) число или 0x и 24 бита\n"},
      {"no-overflow", 0, false, false, take_flag<&Options::no_overflow>,
       "  --no-overflow        не останавливаться при переполнении (OVERFLOW 0)\n"},
      {"stop-on-overflow", 0, false, false, take_flag<&Options::stop_on_overflow>,
       "  --stop-on-overflow   закончить работу после первой команды с переполнением\n"},
      {"csv", 0, true, false, take_file_name<&Options::csv_file>,
       "  --csv FILE           выходные отсчёты по проходам (- : стандартный вывод)\n"},
      {"trace", 0, true, false, take_file_name<&Options::trace_file>,
       "  --trace FILE         строка на каждую выполненную команду (- : стандартный вывод)\n"},
      {"quiet", 0, false, false, take_flag<&Options::quiet>, "  --quiet              не выводить конечное состояние\n"},
      {"help", 'h', false, true, take_flag<&Options::help>, "  -h, --help           эта справка\n"},
      {"version", 'V', false, true, take_flag<&Options::version>, "  -V, --version        версия программы\n"},
  };
  return table;
}

std::string usage_text() {
  std::string utf8(USAGE_TITLE);
  for (const OptionRow& row : option_table()) utf8 += row.usage;
  return dos::cp866_from_utf8(utf8);
}

int parse_options(const std::vector<std::string>& args, Options& options, Messages& messages) {
  bool options_ended = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || arg.size() < 2 || arg[0] != '-') {  // "-" alone is a name too
      if (!options.code_file.empty()) return messages.fail(EXTRA_ARGUMENT.c_str(), arg.c_str());
      options.code_file = arg;
      continue;
    }

    // "--name", "--name=value", "-c", "-cvalue".
    const std::string_view text(arg);
    const bool is_long = text[1] == '-';
    const size_t equals = is_long ? text.find('=') : std::string_view::npos;
    const std::string_view name = is_long ? text.substr(0, equals) : text.substr(0, 2);
    std::optional<std::string_view> joined;
    if (equals != std::string_view::npos) joined = text.substr(equals + 1);
    if (!is_long && text.size() > 2) joined = text.substr(2);

    const OptionRow* row = is_long ? find_long(name.substr(2)) : find_short(text[1]);
    // A short option without a value has nothing joined to it; "-qx" is no option.
    if (row == nullptr || (!is_long && joined && !row->takes_value))
      return messages.fail(UNKNOWN_OPTION.c_str(), arg.c_str());
    OptionUse use{name, {}};
    if (row->takes_value) {
      if (joined) {
        use.value = *joined;
      } else if (k + 1 < args.size()) {
        use.value = args[++k];
      } else {
        return messages.fail(MISSING_VALUE.c_str(), std::string(name).c_str());
      }
    } else if (joined) {
      // "--quiet=x": refused as any value the option does not take.
      use.value = *joined;
      return messages.fail(*bad_value(use));
    }
    if (const Refusal refusal = row->take(use, options)) return messages.fail(*refusal);
    if (row->ends_reading) return 0;
  }

  if (options.code_file.empty()) return messages.fail(NO_CODE_FILE);
  if (!options.sines.empty() && options.any_table()) return messages.fail(SINE_AND_TABLE);
  if (options.config_file && (!options.sines.empty() || options.any_table())) return messages.fail(CONFIG_AND_INPUTS);
  std::array<int, sim::INPUT_COUNT> counts{};
  for (const SineOption& s : options.sines)
    if (++counts[static_cast<size_t>(s.input)] > sim::SINE_GENERATORS_MAX)
      return messages.fail(TOO_MANY_SINES.c_str(), s.input);
  return 0;
}

}  // namespace sigrun
