#include "sigrun/sigrun.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/cell_value.h"
#include "sim/configuration.h"
#include "sim/engine.h"
#include "sim/stop_messages.h"

namespace sim {

namespace {

constexpr long long PASSES_MAX = 1000000000;
constexpr long CLOCK_MIN_KHZ = 1, CLOCK_MAX_KHZ = 9999;
constexpr size_t OUTPUT_BUFFER_BYTES = 1 << 16;
constexpr uint16_t DATA_FILE_OPEN = 0x00FF;

constexpr auto USAGE = dos::cp866(
    "Используйте: sigrun ФАЙЛ.SGC [параметры]\n"
    "  -n N, --passes N     число проходов (1..1000000000, по умолчанию 1)\n"
    "  --clock KHZ          тактовая частота в кГц (1..9999, по умолчанию 6000)\n"
    "  --sine IN:AMP:FREQ   генератор синуса на входе IN (0..3): амплитуда в мВ, частота в Гц\n"
    "  --table IN:FILE      вход IN читает файл данных TBL (16-битные отсчёты)\n"
    "  --config FILE        входы и точки наблюдения из файла конфигурации (505 байт)\n"
    "  --set CELL=VALUE     до запуска записать в ячейку (M0..M39, DAR) число или 0x и 24 бита\n"
    "  --no-overflow        не останавливаться при переполнении (OVERFLOW 0)\n"
    "  --stop-on-overflow   закончить работу после первой команды с переполнением\n"
    "  --csv FILE           выходные отсчёты по проходам (- : стандартный вывод)\n"
    "  --trace FILE         строка на каждую выполненную команду (- : стандартный вывод)\n"
    "  --quiet              не выводить конечное состояние\n"
    "  --help               эта справка\n");
constexpr auto UNKNOWN_OPTION = dos::cp866("Неизвестный параметр %s\n");
constexpr auto MISSING_VALUE = dos::cp866("Параметру %s не хватает значения\n");
constexpr auto BAD_VALUE = dos::cp866("Неверное значение %s параметра %s\n");
constexpr auto NO_CODE_FILE = dos::cp866("Не указан файл с кодами 2920 (sigrun --help)\n");
constexpr auto EXTRA_ARGUMENT = dos::cp866("Лишний аргумент %s\n");
constexpr auto SINE_AND_TABLE = dos::cp866("Параметры --sine и --table нельзя сочетать\n");
constexpr auto CONFIG_AND_INPUTS = dos::cp866("Параметр --config нельзя сочетать с --sine и --table\n");
constexpr auto TOO_MANY_SINES = dos::cp866("Больше 10 генераторов синуса на входе IN%d\n");
constexpr auto TABLE_TWICE = dos::cp866("Для входа IN%d файл данных указан дважды\n");
constexpr auto NO_DATA_FILE = dos::cp866("Нет файла данных %s\n");
constexpr auto NO_CONFIGURATION = dos::cp866("Файла конфигурации %s не существует\n");
constexpr auto BAD_CONFIGURATION = dos::cp866("Ошибка в файле конфигурации %s: %s\n");
constexpr auto CONFIG_SIZE = dos::cp866("длина не 505 байт");
constexpr auto CONFIG_COUNT = dos::cp866("генераторов больше 10");
constexpr auto CONFIG_FLAG = dos::cp866("признак файла данных не 0 и не 255");
constexpr auto CONFIG_CELL = dos::cp866("ячейка точки наблюдения больше 40");
constexpr auto CANNOT_CREATE = dos::cp866("Файл %s не создается\n");
constexpr auto WRITE_FAILED = dos::cp866("Ошибка записи в файл %s\n");

// By ConfigurationError.
constexpr std::array<std::string_view, 5> CONFIGURATION_REASONS = {"", CONFIG_SIZE, CONFIG_COUNT, CONFIG_FLAG,
                                                                   CONFIG_CELL};

// ---------------------------------------------------------------- number fields

// A whole decimal number with an optional sign, nothing else around it.
std::optional<long long> parse_integer(std::string_view text, long long min, long long max) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    if (value > max + 1 && value > -min + 1) return std::nullopt;  // far outside: stop before overflowing
  }
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return value;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A cell value: "0x" and one to six hexadecimal digits (the 24-bit pattern), or a
// decimal number converted as the console's cell entry converts a typed value.
std::optional<DataWord> parse_cell_value(const std::string& text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::string_view digits = std::string_view(text).substr(2);
    if (digits.size() > 6) return std::nullopt;
    uint32_t bits = 0;
    for (char c : digits) {
      if (!is_hex_digit(c)) return std::nullopt;
      bits = bits * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return static_cast<DataWord>(bits & 0x800000u ? static_cast<int32_t>(bits) - 0x1000000 : static_cast<int32_t>(bits));
  }
  // Plain decimal notation only: digits, one '.', an optional sign and exponent.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return std::nullopt;
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return cell_value_from_real(value);
}

// "M0".."M39" (also "M00".."M09"), or "DAR".
std::optional<int> parse_cell_name(std::string_view name) {
  if (name == isa::DAR_NAME) return DAR_INDEX;
  if (name.size() < 2 || name.size() > 3 || name[0] != 'M') return std::nullopt;
  const std::optional<long long> n = parse_integer(name.substr(1), 0, isa::MEMORY_SIZE - 1);
  if (!n || name[1] == '+' || name[1] == '-') return std::nullopt;
  return static_cast<int>(*n);
}

// Splits "x:y" at its first ':'.
bool split_at_colon(std::string_view text, std::string_view& head, std::string_view& tail) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  head = text.substr(0, colon);
  tail = text.substr(colon + 1);
  return true;
}

// ---------------------------------------------------------------- options

struct SineOption {
  int input;
  SineGenerator generator;
};

struct Options {
  std::string code_file;
  long long passes = 1;
  std::optional<long> clock_khz;
  std::vector<SineOption> sines;
  std::array<std::string, INPUT_COUNT> tables;
  std::array<bool, INPUT_COUNT> has_table{};
  std::string config_file;
  std::vector<std::pair<int, DataWord>> sets;
  bool no_overflow = false;
  bool stop_on_overflow = false;
  std::string csv_file;
  std::string trace_file;
  bool quiet = false;
  bool help = false;
};

class Messages {
 public:
  explicit Messages(std::FILE* err) : err_(err) {}
  // A message without arguments is written as it stands (no '%' is interpreted).
  int fail(const char* text) {
    dos::console_write(err_, text);
    return SIGRUN_USAGE;
  }
  template <typename Arg, typename... Args>
  int fail(const char* format, Arg arg, Args... args) {
    dos::console_write(err_, dos::format(format, arg, args...));
    return SIGRUN_USAGE;
  }

 private:
  std::FILE* err_;
};

// Reads the arguments into `options`; 0 when they are usable, else the exit status
// after the message.
int parse_options(const std::vector<std::string>& args, Options& options, Messages& messages) {
  bool any_table = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    auto value = [&](std::string& into) {
      if (k + 1 >= args.size()) return false;
      into = args[++k];
      return true;
    };
    std::string text;
    if (arg == "--help") {
      options.help = true;
      return 0;
    } else if (arg == "-n" || arg == "--passes") {
      if (!value(text)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
      const auto n = parse_integer(text, 1, PASSES_MAX);
      if (!n) return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      options.passes = *n;
    } else if (arg == "--clock") {
      if (!value(text)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
      const auto khz = parse_integer(text, CLOCK_MIN_KHZ, CLOCK_MAX_KHZ);
      if (!khz) return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      options.clock_khz = static_cast<long>(*khz);
    } else if (arg == "--sine") {
      if (!value(text)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
      std::string_view input, rest, amplitude, frequency;
      if (!split_at_colon(text, input, rest) || !split_at_colon(rest, amplitude, frequency))
        return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      const auto n = parse_integer(input, 0, INPUT_COUNT - 1);
      const auto a = parse_integer(amplitude, INT16_MIN, INT16_MAX);
      const auto f = parse_integer(frequency, INT16_MIN, INT16_MAX);
      if (!n || !a || !f) return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      options.sines.push_back({static_cast<int>(*n), {static_cast<int16_t>(*a), static_cast<int16_t>(*f)}});
    } else if (arg == "--table") {
      if (!value(text)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
      std::string_view input, file;
      if (!split_at_colon(text, input, file) || file.empty())
        return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      const auto n = parse_integer(input, 0, INPUT_COUNT - 1);
      if (!n) return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      const size_t i = static_cast<size_t>(*n);
      if (options.has_table[i]) return messages.fail(TABLE_TWICE.c_str(), static_cast<int>(i));
      options.has_table[i] = true;
      options.tables[i] = std::string(file);
      any_table = true;
    } else if (arg == "--config") {
      if (!value(options.config_file)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
    } else if (arg == "--set") {
      if (!value(text)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
      const size_t equals = text.find('=');
      const auto cell = equals == std::string::npos ? std::nullopt : parse_cell_name(std::string_view(text).substr(0, equals));
      const auto word = equals == std::string::npos ? std::nullopt : parse_cell_value(text.substr(equals + 1));
      if (!cell || !word) return messages.fail(BAD_VALUE.c_str(), text.c_str(), arg.c_str());
      options.sets.emplace_back(*cell, *word);
    } else if (arg == "--no-overflow") {
      options.no_overflow = true;
    } else if (arg == "--stop-on-overflow") {
      options.stop_on_overflow = true;
    } else if (arg == "--csv") {
      if (!value(options.csv_file)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
    } else if (arg == "--trace") {
      if (!value(options.trace_file)) return messages.fail(MISSING_VALUE.c_str(), arg.c_str());
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return messages.fail(UNKNOWN_OPTION.c_str(), arg.c_str());
    } else if (options.code_file.empty()) {
      options.code_file = arg;
    } else {
      return messages.fail(EXTRA_ARGUMENT.c_str(), arg.c_str());
    }
  }
  if (options.code_file.empty()) return messages.fail(NO_CODE_FILE.c_str());
  if (!options.sines.empty() && any_table) return messages.fail(SINE_AND_TABLE.c_str());
  if (!options.config_file.empty() && (!options.sines.empty() || any_table))
    return messages.fail(CONFIG_AND_INPUTS.c_str());
  std::array<int, INPUT_COUNT> counts{};
  for (const SineOption& s : options.sines)
    if (++counts[static_cast<size_t>(s.input)] > SINE_GENERATORS_MAX) return messages.fail(TOO_MANY_SINES.c_str(), s.input);
  return 0;
}

// ---------------------------------------------------------------- output lines

// Builds one line of decimal fields without printf.
class Line {
 public:
  void integer(long long v) {
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) put('-');
    while (n > 0) put(digits[--n]);
  }
  // An OUT sample divided by 256, as "%.8f" writes it: a multiple of 2^-8 has at
  // most eight decimals (2^-8 = 0.00390625), so the text is exact.
  void sample(int16_t s) {
    const int magnitude = s < 0 ? -s : s;
    if (s < 0) put('-');
    integer(magnitude / 256);
    put('.');
    const long fraction = (magnitude % 256) * 390625L;  // hundred-millionths
    for (long unit = 10000000; unit > 0; unit /= 10) put(static_cast<char>('0' + fraction / unit % 10));
  }
  void text(std::string_view t) {
    for (char c : t) put(c);
  }
  void put(char c) {
    if (size_ < sizeof data_) data_[size_++] = c;
  }
  void write(std::FILE* f) {
    std::fwrite(data_, 1, size_, f);
    size_ = 0;
  }

 private:
  char data_[512];
  size_t size_ = 0;
};

// An output named on the command line: "-" is `out`; a file gets a large buffer.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { close(); }

  bool open(const std::string& name, std::FILE* out) {
    name_ = name;
    if (name == "-") {
      file_ = out;
      owned_ = false;
      return true;
    }
    file_ = std::fopen(name.c_str(), "wb");
    owned_ = true;
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, OUTPUT_BUFFER_BYTES);
    return file_ != nullptr;
  }
  std::FILE* file() const { return file_; }
  // False when anything written was lost.
  bool close() {
    if (file_ == nullptr) return true;
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    if (owned_) ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  const std::string& name() const { return name_; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string name_;
};

// ---------------------------------------------------------------- the host

class BatchHost : public HeadlessHost {
 public:
  BatchHost(long long passes, bool stop_on_overflow, std::FILE* trace, std::FILE* csv)
      : target_(passes), stop_on_overflow_(stop_on_overflow), trace_(trace), csv_(csv) {}

  // Overflow stops are counted and passed; error stops end the run.
  bool console_run(MachineState& state) override {
    const int16_t code = state.stop_code;
    state.stop_code = STOP_NONE;
    if (code == STOP_OVERFLOW) {
      ++overflows_;
      if (stop_on_overflow_) {
        ended_by_ = STOP_OVERFLOW;
        return false;
      }
      return true;
    }
    if (code != STOP_NONE) {
      ended_by_ = code;
      argument_ = state.stop_argument;
      return false;
    }
    return true;  // step and cycle stops (the one after instruction 0 at start-up)
  }
  // Overflow stops that end nothing are counted by the engine without stopping.
  bool counts_overflows() const override { return !stop_on_overflow_; }
  void overflows_counted(long long count) override { overflows_ += count; }

  bool pass_ended(MachineState& state, const PassOutputs& outputs) override {
    if (csv_ != nullptr) {
      Line line;
      line.integer(passes_);
      char number[64];
      std::snprintf(number, sizeof number, ",%.6f", state.sim_time);
      line.text(number);
      for (int c = 0; c < OUTPUT_CHANNELS; ++c) {
        line.put(',');
        if (outputs.written_mask & (1u << c)) line.sample(outputs.samples[static_cast<size_t>(c)]);
      }
      line.put('\n');
      line.write(csv_);
    }
    ++passes_;
    return passes_ < target_;
  }

  bool wants_trace() const override { return trace_ != nullptr; }
  void instruction_done(const MachineState& state, int instruction) override {
    Line line;
    line.integer(passes_);
    line.put(' ');
    line.integer(instruction);
    line.put(' ');
    line.integer(state.cells[destination_[static_cast<size_t>(instruction)]]);
    line.put(' ');
    line.integer(state.cells[DAR_INDEX]);
    line.put(' ');
    line.integer(state.input_sample);
    line.put(' ');
    line.integer(state.sign_change_flag);
    line.put(' ');
    line.integer(state.saturation_mode);
    line.put('\n');
    line.write(trace_);
  }

  void set_program(const isa::Program& program) {
    // A done instruction always has b 0..40; others are never asked for.
    for (size_t i = 0; i < program.size(); ++i) destination_[i] = program[i].b <= DAR_INDEX ? program[i].b : 0;
  }

  long long passes() const { return passes_; }
  long long overflows() const { return overflows_; }
  int16_t ended_by() const { return ended_by_; }
  uint16_t argument() const { return argument_; }

 private:
  const long long target_;
  const bool stop_on_overflow_;
  std::FILE* trace_;
  std::FILE* csv_;
  std::array<size_t, isa::PROGRAM_LENGTH> destination_{};
  long long passes_ = 0;
  long long overflows_ = 0;
  int16_t ended_by_ = STOP_NONE;
  uint16_t argument_ = 0;
};

// Sets up the inputs from the options; 0 or the exit status after the message.
int set_up_inputs(const Options& options, MachineState& state, Messages& messages) {
  if (!options.config_file.empty()) {
    std::FILE* file = std::fopen(options.config_file.c_str(), "rb");
    if (file == nullptr) return messages.fail(NO_CONFIGURATION.c_str(), options.config_file.c_str());
    std::array<uint8_t, CONFIGURATION_SIZE + 1> bytes{};
    const size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    Configuration c;
    const ConfigurationError error = decode_configuration(bytes.data(), size, c);
    if (error != ConfigurationError::None)
      return messages.fail(BAD_CONFIGURATION.c_str(), options.config_file.c_str(),
                           std::string(CONFIGURATION_REASONS[static_cast<size_t>(error)]).c_str());
    state.input_mode = c.input_mode;
    state.data_file_names = c.data_file_names;
    state.sine_counts = c.sine_counts;
    state.sine_generators = c.sine_generators;
    state.watch_points = c.watch_points;
    for (size_t i = 0; i < INPUT_COUNT; ++i) {
      if (c.input_mode == 0 || c.data_file_flags[i] == 0) continue;
      // A name fills at most its 80 bytes; one without a terminating zero ends there.
      const auto& field = c.data_file_names[i];
      const std::string name(field.data(), strnlen(field.data(), field.size()));
      state.data_files[i] = std::fopen(name.c_str(), "rb");
      if (state.data_files[i] == nullptr) return messages.fail(NO_DATA_FILE.c_str(), name.c_str());
      state.data_file_flags[i] = DATA_FILE_OPEN;
    }
    return 0;
  }
  if (!options.sines.empty()) {
    state.input_mode = 0;
    for (const SineOption& s : options.sines) {
      const size_t i = static_cast<size_t>(s.input);
      state.sine_generators[i][state.sine_counts[i]++] = s.generator;
    }
  }
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    if (!options.has_table[i]) continue;
    state.input_mode = 1;
    state.data_files[i] = std::fopen(options.tables[i].c_str(), "rb");
    if (state.data_files[i] == nullptr) return messages.fail(NO_DATA_FILE.c_str(), options.tables[i].c_str());
    state.data_file_flags[i] = DATA_FILE_OPEN;
    const size_t n = std::min(options.tables[i].size(), static_cast<size_t>(FILE_NAME_SIZE - 1));
    std::memcpy(state.data_file_names[i].data(), options.tables[i].data(), n);
  }
  return 0;
}

void write_final_state(const MachineState& state, const BatchHost& host, std::FILE* out) {
  Line line;
  for (int c = 0; c < isa::MEMORY_SIZE; ++c) {
    line.text(dos::format("M%02d ", c));
    line.integer(state.cells[static_cast<size_t>(c)]);
    line.put('\n');
    line.write(out);
  }
  line.text("DAR ");
  line.integer(state.cells[DAR_INDEX]);
  line.put('\n');
  line.text(dos::format("TIME %.6f\n", state.sim_time));
  line.text("PASSES ");
  line.integer(host.passes());
  line.text("\nOVERFLOWS ");
  line.integer(host.overflows());
  line.put('\n');
  line.write(out);
}

struct DataFiles {
  MachineState& state;
  ~DataFiles() { close_data_files(state); }
};

}  // namespace

int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (args.empty()) {
    dos::console_write(err, USAGE);
    return SIGRUN_USAGE;
  }
  Options options;
  if (const int status = parse_options(args, options, messages); status != 0) return status;
  if (options.help) {
    dos::console_write(out, USAGE);
    return SIGRUN_OK;
  }

  isa::Program program{};
  const LoadResult loaded = load_program(options.code_file.c_str(), program);
  if (loaded.error != LoadError::None) {
    dos::console_write(err, load_error_text(loaded, options.code_file.c_str()));
    return SIGRUN_USAGE;
  }

  // The state is large (the output history); it lives on the heap, once per run.
  auto state_holder = std::make_unique<MachineState>();
  MachineState& state = *state_holder;
  start_state(state);
  DataFiles files{state};
  if (const int status = set_up_inputs(options, state, messages); status != 0) return status;
  if (options.clock_khz) state.time_step = INSTRUCTION_CLOCKS / static_cast<double>(*options.clock_khz);
  if (options.no_overflow) state.overflow_indication = 0;
  for (const auto& [cell, word] : options.sets) state.cells[static_cast<size_t>(cell)] = word;

  Output trace, csv;
  if (!options.trace_file.empty() && !trace.open(options.trace_file, out))
    return messages.fail(CANNOT_CREATE.c_str(), options.trace_file.c_str());
  if (!options.csv_file.empty()) {
    if (!csv.open(options.csv_file, out)) return messages.fail(CANNOT_CREATE.c_str(), options.csv_file.c_str());
    std::fputs("pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n", csv.file());
  }

  BatchHost host(options.passes, options.stop_on_overflow, trace.file(), csv.file());
  host.set_program(program);
  run_engine(state, program, host);

  int status = SIGRUN_OK;
  if (host.ended_by() == STOP_OVERFLOW) {
    status = SIGRUN_OVERFLOW_STOP;
  } else if (host.ended_by() != STOP_NONE) {
    dos::console_write(err, dos::format(stop_message(host.ended_by()).data(), static_cast<unsigned>(host.argument())));
    dos::console_write(err, "\n");
    status = SIGRUN_ERROR_STOP;
  }
  // A trace or CSV on the standard output comes before the final state.
  const bool trace_ok = trace.close();
  const bool csv_ok = csv.close();
  if (!options.quiet) write_final_state(state, host, out);
  if (!trace_ok) status = messages.fail(WRITE_FAILED.c_str(), options.trace_file.c_str());
  if (!csv_ok) status = messages.fail(WRITE_FAILED.c_str(), options.csv_file.c_str());
  if (std::fflush(out) != 0 || std::ferror(out)) status = messages.fail(WRITE_FAILED.c_str(), "-");
  return status;
}

}  // namespace sim
