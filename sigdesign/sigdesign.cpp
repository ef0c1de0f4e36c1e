/*
 * Turns a command line into calls of the design, assembler or symbolic code, and their results
 * into files and console text. run_sigdesign picks the command by its first argument; the command
 * parses the rest into a Parsed, converts the options over the defaults already standing in its
 * request, and then designs, writes and reports. Helpers that can refuse return false with a
 * message in `error`, which the command hands to fail for printing and for the failed status.
 * Typed text and file names go through cp866_from_user on their way into a message, the console
 * text being CP866.
 */
#include "sigdesign/sigdesign.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "design/check.h"
#include "design/coefficient.h"
#include "design/coefficient_design.h"
#include "design/filter.h"
#include "design/oscillator.h"
#include "design/source_writer.h"
#include "design/spec_checks.h"
#include "asm/assembler.h"
#include "files/file_identity.h"
#include "symbolic/source_build.h"
#include "dos/command_line.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "dos/text_file.h"
#include "files/reasons.h"
#include "files/replaced_file.h"
#include "isa/instruction_text.h"
#include "sim/scales.h"
#include "workbench/threads.h"

namespace sigdesign {

namespace {

// The usage; its defaults (the bits of a coefficient, the clock, the error budget)
// are filled in by usage().
constexpr auto USAGE = dos::cp866(
    "Используйте:\n"
    "  sigdesign coef VALUE [--bits N | --error E] [--from CELL] [--to CELL] [--temp CELL] [--bound X]\n"
    "  sigdesign filter lowpass|highpass|bandpass|bandstop\n"
    "            butterworth|chebyshev1|chebyshev2|elliptic|bessel ORDER --fc HZ [--fc2 HZ]\n"
    "            [--ripple DB] [--stopband DB] [--rate HZ | --clock KHZ] [--error E]\n"
    "            [--scale peak|l2] [-o NAME.SGA] [--check]\n"
    "  sigdesign oscillator --freq HZ [--level L] [--rate HZ | --clock KHZ] [-o NAME.SGA] [--check]\n"
    "  sigdesign source NAME.sgs [-o NAME.SGA]\n"
    "coef: цепочка команд для TO = VALUE x FROM (по умолчанию M2, M1, временная M3),\n"
    "  --bits N: коэффициент с точностью до половины 2^-N (по умолчанию %d), --error E: не хуже E,\n"
    "  --bound X: |FROM| не больше X.\n"
    "filter, oscillator: исходный текст NAME.SGA (по умолчанию FILTER.SGA и OSC.SGA), для фильтра\n"
    "  также NAME-design.csv с расчётной и идеальной характеристикой; --rate: точная частота\n"
    "  проходов, --clock: тактовая частота в кГц (%ld) и самый короткий проход;\n"
    "  --error: допустимое отклонение от идеала (1/%g); --check: собрать и измерить.\n"
    "source: программа в символьной форме NAME.sgs (имена ячеек, коэффициенты, сигналы) в исходный\n"
    "  текст NAME.SGA и файл кодов NAME.SGC (-o: другие имена; NAME.SGA, написанный не этой\n"
    "  командой, не заменяется); ошибки - в виде NAME.sgs:СТРОКА:СТОЛБЕЦ.\n");
constexpr auto ERROR_PREFIX = dos::cp866("sigdesign: ошибка: ");
// The messages from here on are printf-style templates: the count, order and types of their
// conversions must match the dos::format calls that use them, such as %zu for a container's size
// and %d for an int.
constexpr auto UNKNOWN_COMMAND = dos::cp866("неизвестная команда %s (coef, filter, oscillator или source)");
constexpr auto UNKNOWN_OPTION = dos::cp866("неизвестный параметр %s");
constexpr auto MISSING_VALUE = dos::cp866("после %s нужно значение");
constexpr auto BAD_NUMBER = dos::cp866("%s: \"%s\" не число");
constexpr auto BAD_CELL = dos::cp866("%s: \"%s\" не ячейка M0..M39");
constexpr auto NEEDS_VALUE = dos::cp866("coef: нужен коэффициент");
constexpr auto NEEDS_FILTER = dos::cp866("filter: нужны тип полосы, семейство и порядок");
constexpr auto NEEDS_FC = dos::cp866("filter: нужна --fc");
constexpr auto NEEDS_FREQ = dos::cp866("oscillator: нужна --freq");
constexpr auto EXTRA_ARGUMENT = dos::cp866("лишний аргумент %s");
constexpr auto NOT_WRITTEN = dos::cp866("файл %s не записан: %s");
constexpr auto NOT_ASSEMBLED = dos::cp866("созданный текст не собран: %s");
constexpr auto NEEDS_SOURCE = dos::cp866("source: нужен исходный текст NAME.sgs");
constexpr auto SOURCE_NOT_FOUND = dos::cp866("файл %s не найден");
constexpr auto SOURCE_NOT_OPENED = dos::cp866("файл %s не открывается: %s");
constexpr auto SOURCE_NOT_READ = dos::cp866("файл %s не прочитан: %s");
constexpr auto OUTPUT_IS_SOURCE = dos::cp866("файл %s совпадает с исходным текстом %s, файлы не изменены");
constexpr auto NOT_OURS = dos::cp866(
    "файл %s написан не командой source и не заменяется; другое имя для текста и кодов даёт -o NAME.SGA");
constexpr auto WROTE_SOURCE = dos::cp866("Записаны %s и %s: %d команд, проход из %d (%.6g Гц при %g кГц)\n");

constexpr auto WROTE_FILTER = dos::cp866(
    "Записан %s: %zu %s, %d команд за проход, %.6g Гц при тактовой %g кГц; отклонение от идеала %.3g\n");
// "секция", "секции", "секций": the word as it agrees with a count.
constexpr auto SECTION_1 = dos::cp866("секция");
constexpr auto SECTION_2 = dos::cp866("секции");
constexpr auto SECTION_5 = dos::cp866("секций");
// 11 to 14 are tested first because by their last digit alone they would pass for 1 to 4. So 1 and
// 21 take SECTION_1, 2 and 34 take SECTION_2, and 5, 11, 112 and 0 take SECTION_5.
const char* sections_word(size_t n) {
  if (n % 100 >= 11 && n % 100 <= 14) return SECTION_5.c_str();
  if (n % 10 == 1) return SECTION_1.c_str();
  if (n % 10 >= 2 && n % 10 <= 4) return SECTION_2.c_str();
  return SECTION_5.c_str();
}
constexpr auto WROTE_CSV = dos::cp866("Записан %s: расчётная и идеальная характеристика\n");
constexpr auto WROTE_OSCILLATOR = dos::cp866(
    "Записан %s: %.6f Гц, амплитуда %.5f, %d команд за проход, %.6g Гц при тактовой %g кГц\n");
constexpr auto CHECK_FILTER_OK = dos::cp866(
    "Проверка: %zu частот, измерение в допуске (худшее %.2f допуска); расчёт от идеала не дальше %.3g\n");
constexpr auto CHECK_FILTER_BAD = dos::cp866(
    "Проверка не прошла: %d из %zu частот вне допуска (худшее %.2f допуска), например %d Гц: измерено "
    "%.6f, по расчёту %.6f +- %.6f\n");
constexpr auto CHECK_OSCILLATOR = dos::cp866(
    "Проверка%s: пик %.4f Гц (расчёт %.4f +- %.4f), амплитуда %.5f (расчёт %.5f +- %.5f)\n");
// Starts with a space because it is put straight after the first word of CHECK_OSCILLATOR; a
// passed check puts an empty text there.
constexpr auto CHECK_FAILED_WORD = dos::cp866(" не прошла");

// The values stand in the order of %d, %ld and %g in USAGE. The error is inverted because the text
// prints it as 1/%g.
std::string usage() {
  return dos::format(USAGE.c_str(), design::Precision{}.bits, sim::DEFAULT_CLOCK_KHZ, 1 / design::DEFAULT_ERROR);
}

// Takes the message without prefix or line end and adds both. It returns the status so that a
// command can print and leave in one statement.
int fail(std::FILE* err, const std::string& message) {
  dos::console_write(err, std::string(ERROR_PREFIX.view()) + message + "\n");
  return EXIT_FAILED;
}

// The options after the command: "--name value" or "--name=value", and flags.
struct Parsed {
  // What is not an option, in the order typed; the commands read these by position.
  std::vector<std::string> positional;
  // Keyed by the name with its dashes, as in "--fc". An option given twice keeps its last value.
  // Commands also fill a Parsed by hand, to put a positional argument through number().
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
};

// Sorts the arguments from index `from` on; the commands pass 1 to step over their own name. It
// stops with false at the first unknown option or missing value, and `p` then holds just what came
// before.
bool parse(const std::vector<std::string>& args, size_t from, const std::set<std::string>& with_value,
           const std::set<std::string>& flags, Parsed& p, std::string& error) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A '-' followed by a digit or a point begins a negative number, so that "coef -0.5" and "coef
    // -.5" reach the command as values. A lone "-" is positional too.
    if (a.size() > 1 && a[0] == '-' && !(a.size() > 1 && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.'))) {
      std::string name = a, value;
      // The split is at the first '=', so a value may itself hold one: "-o=a=b.SGA" gives the name
      // "-o" and the value "a=b.SGA".
      const size_t eq = a.find('=');
      const bool joined = eq != std::string::npos;
      if (joined) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
      }
      // A flag takes no value: "--check=1" falls through to the next test and is refused there as
      // unknown.
      if (flags.count(name) && !joined) {
        p.flags.insert(name);
        continue;
      }
      if (!with_value.count(name)) {
        error = dos::format(UNKNOWN_OPTION.c_str(), dos::cp866_from_user(a).c_str());
        return false;
      }
      if (!joined) {
        if (i + 1 >= args.size()) {
          error = dos::format(MISSING_VALUE.c_str(), name.c_str());
          return false;
        }
        // The next argument is taken whatever it begins with, so "--level -1" works. Moving i on
        // keeps the loop from reading the value again as an argument.
        value = args[++i];
      }
      p.values[name] = value;
    } else {
      p.positional.push_back(a);
    }
  }
  return true;
}

// An absent option is a success that leaves `out` alone, so the caller must set the default
// beforehand. A refused text leaves `out` alone too.
bool number(const Parsed& p, const std::string& name, double& out, std::string& error) {
  const auto it = p.values.find(name);
  if (it == p.values.end()) return true;
  const char* text = it->second.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success; a value left from an
  // earlier call would refuse a good number.
  errno = 0;
  const double v = std::strtod(text, &end);
  // The tests refuse, in turn, a text with no number (""), one with something after it ("10k"),
  // one out of range ("1e999"), and the "inf" and "nan" that strtod accepts.
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) {
    error = dos::format(BAD_NUMBER.c_str(), name.c_str(), dos::cp866_from_user(it->second).c_str());
    return false;
  }
  out = v;
  return true;
}

// Reads a cell name, a capital M and a decimal number, into its index. As in number(), an absent
// option keeps the caller's default.
bool cell(const Parsed& p, const std::string& name, int& out, std::string& error) {
  const auto it = p.values.find(name);
  if (it == p.values.end()) return true;
  const std::string& t = it->second;
  char* end = nullptr;
  // strtol runs only when something follows the M; otherwise n is -1, and the test below ends at n
  // < 0 before it looks at `end` or t[1].
  const long n = t.size() > 1 && t[0] == 'M' ? std::strtol(t.c_str() + 1, &end, 10) : -1;
  // The digit test refuses what strtol would let through after the M, a sign or a space: "M+5" and
  // "M 5" are refused, while "M05" is cell 5.
  if (n < 0 || n >= isa::MEMORY_SIZE || end == nullptr || *end != '\0' || !std::isdigit(static_cast<unsigned char>(t[1]))) {
    error = dos::format(BAD_CELL.c_str(), name.c_str(), dos::cp866_from_user(t).c_str());
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

// Reads --bits or --error and leaves the choice to choose_precision, which is called with both
// empty when neither was typed. `error` must be empty on entry, because a failed number() is
// recognised below by its text.
bool precision(const Parsed& p, design::Precision& out, std::string& error) {
  std::optional<double> bits, budget;
  if (p.values.count("--bits") && p.values.count("--error")) {
    // The zeros serve only to mark both options as given.
    bits = budget = 0;  // refused before either is read
  } else {
    double v = 0;
    if (p.values.count("--bits") && number(p, "--bits", v, error)) bits = v;
    if (p.values.count("--error") && number(p, "--error", v, error)) budget = v;
    // A failed number() merely leaves its optional empty. Without this test choose_precision would
    // run as if the option were absent and its result would replace the message.
    if (!error.empty()) return false;
  }
  error = design::choose_precision(bits, budget, out);
  return error.empty();
}

// `rate` and `clock` come in holding their defaults. The clock is put to clock_refusal whether it
// was typed or not.
bool timing(const Parsed& p, double& rate, double& clock, std::string& error) {
  if (!number(p, "--rate", rate, error) || !number(p, "--clock", clock, error)) return false;
  error = design::clock_refusal(clock);
  return error.empty();
}

// Prints an instruction chain to `out` and writes no file.
int coef(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Parsed p;
  std::string error;
  if (!parse(args, 1, {"--bits", "--error", "--from", "--to", "--temp", "--bound"}, {}, p, error)) return fail(err, error);
  if (p.positional.empty()) return fail(err, NEEDS_VALUE.c_str());
  if (p.positional.size() > 1) return fail(err, dos::format(EXTRA_ARGUMENT.c_str(), dos::cp866_from_user(p.positional[1]).c_str()));
  design::CoefficientRequest r;
  // VALUE is positional, but it goes through number() like an option, so the same texts are
  // refused; a message about it calls it "--value".
  Parsed v;
  v.values["--value"] = p.positional[0];
  if (!number(v, "--value", r.value, error) || !precision(p, r.precision, error)) return fail(err, error);
  // The defaults given in the usage: M2 = VALUE x M1, with M3 as the temporary cell.
  int from = 1, to = 2, temp = 3;
  if (!cell(p, "--from", from, error) || !cell(p, "--to", to, error) || !cell(p, "--temp", temp, error) ||
      !number(p, "--bound", r.input_bound, error))
    return fail(err, error);
  const design::CoefficientDesign d = design::design_coefficient(r, from, to, temp);
  if (!d.ok) return fail(err, d.error);
  dos::console_write(out, d.text);
  return EXIT_DONE;
}

// Writes `bytes` to `name` whole or not at all.
bool write_file(const std::string& name, const std::string& bytes, std::string& error) {
  // The commit comes last in the chain, reached only after the open, the full byte count and the
  // stream's state have all proved good. A break at whichever step takes its reason from
  // file.error().
  files::ReplacedFile file;
  if (file.open(name) && std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size() &&
      !file.write_failed() && file.commit())
    return true;
  error = dos::format(NOT_WRITTEN.c_str(), dos::cp866_from_user(name).c_str(), files::reason_text(file.error()).c_str());
  return false;
}

// The -o name is used just as typed, with no extension added; the default is a bare name, so it
// lands in the current directory.
std::string source_name(const Parsed& p, const char* default_name) {
  const auto it = p.values.find("-o");
  return it == p.values.end() ? default_name : it->second;
}

// Refusals of the request come first, then the design, then the files, then the optional
// measurement. A bad option or a design that fails therefore leaves earlier files as they were.
int filter(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Parsed p;
  std::string error;
  if (!parse(args, 1, {"--fc", "--fc2", "--ripple", "--stopband", "--rate", "--clock", "--error", "--scale", "-o"},
             {"--check"}, p, error))
    return fail(err, error);
  if (p.positional.size() < 3) return fail(err, NEEDS_FILTER.c_str());
  if (p.positional.size() > 3) return fail(err, dos::format(EXTRA_ARGUMENT.c_str(), dos::cp866_from_user(p.positional[3]).c_str()));
  design::FilterSpec spec;
  if (error = design::band_from_name(p.positional[0], spec.band); !error.empty()) return fail(err, error);
  if (error = design::family_from_name(p.positional[1], spec.family); !error.empty()) return fail(err, error);
  // ORDER is positional as well and borrows number() under that name.
  Parsed order;
  order.values["ORDER"] = p.positional[2];
  double n = 0;
  if (!number(order, "ORDER", n, error)) return fail(err, error);
  // The range is tested before the cast, since casting a double that does not fit an int is
  // undefined. "4" and "4.0" give 4; "2.5" and "1e12" give -1, which is passed on to design_filter
  // as the order.
  spec.order = n == std::floor(n) && std::abs(n) < 1000 ? static_cast<int>(n) : -1;
  if (!p.values.count("--fc")) return fail(err, NEEDS_FC.c_str());
  // What is passed is whether --fc2 was typed, not its value: once the numbers are read, a missing
  // edge looks the same as the value that fc2_hz starts with.
  if (error = design::upper_edge_refusal(spec.band, p.values.count("--fc2") != 0); !error.empty()) return fail(err, error);
  if (!number(p, "--fc", spec.fc_hz, error) || !number(p, "--fc2", spec.fc2_hz, error) ||
      !number(p, "--ripple", spec.ripple_db, error) || !number(p, "--stopband", spec.stopband_db, error) ||
      !number(p, "--error", spec.error, error) || !timing(p, spec.rate_hz, spec.clock_khz, error))
    return fail(err, error);
  // Only a typed --error is put to error_refusal. The count() tests here and below also guard the
  // lookup, because operator[] on an absent name would add an empty entry.
  if (p.values.count("--error") && !(error = design::error_refusal(spec.error)).empty()) return fail(err, error);
  if (p.values.count("--scale") && !(error = design::scaling_from_name(p.values["--scale"], spec.scaling)).empty())
    return fail(err, error);
  const design::FilterDesign d = design::design_filter(spec);
  if (!d.ok) return fail(err, d.error);
  const std::string name = source_name(p, "FILTER.SGA");
  const std::string base = dos::base_name(name);
  const std::string text = design::filter_source(d, name);
  // The text is assembled before it is written, so one that does not assemble replaces no file.
  // The resulting program is the one that --check measures.
  isa::Program program;
  if (!design::assemble_source(text, program, error)) return fail(err, dos::format(NOT_ASSEMBLED.c_str(), error.c_str()));
  const std::string csv = base + "-design.csv";
  // Each file is put in place on its own: if the table fails, the new source text already stands.
  // source() commits its two files together instead.
  if (!write_file(name, text, error) || !write_file(csv, design::response_csv(d), error)) return fail(err, error);
  dos::console_write(out, dos::format(WROTE_FILTER.c_str(), dos::cp866_from_user(name).c_str(), d.sections.size(),
                                                sections_word(d.sections.size()),
                                      d.pass_length, d.rate_hz, spec.clock_khz, d.realised_error));
  dos::console_write(out, dos::format(WROTE_CSV.c_str(), dos::cp866_from_user(csv).c_str()));
  if (!p.flags.count("--check")) return EXIT_DONE;
  // By now the files are written and reported; they stay whatever the check finds, and only the
  // output and the status depend on it.
  const design::CheckResult c = design::check_filter(d, program, 24, workbench::available_cores());
  if (!c.error.empty()) return fail(err, c.error);
  if (c.ok) {
    dos::console_write(out, dos::format(CHECK_FILTER_OK.c_str(), c.points.size(), c.worst_share, c.ideal_distance));
    return EXIT_DONE;
  }
  // Counts the points out of tolerance and keeps the first of them as the example in the message.
  // The pointer is into c.points, which lives to the end of the function.
  int bad = 0;
  const design::CheckPoint* first = nullptr;
  for (const design::CheckPoint& cp : c.points)
    if (!cp.ok) {
      ++bad;
      if (first == nullptr) first = &cp;
    }
  // A failed check goes to `err`. With no point marked bad, `first` is null and the example's
  // numbers are printed as zeros.
  dos::console_write(err, dos::format(CHECK_FILTER_BAD.c_str(), bad, c.points.size(), c.worst_share,
                                      first ? first->frequency_hz : 0, first ? first->measured : 0.0,
                                      first ? first->formula : 0.0, first ? first->tolerance : 0.0));
  return EXIT_FAILED;
}

// Takes the same course as filter(), with one file and no table. Here --error fills freq_error_hz,
// a frequency in hertz, whereas in filter() it is the deviation from the ideal response.
int oscillator(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Parsed p;
  std::string error;
  if (!parse(args, 1, {"--freq", "--level", "--rate", "--clock", "--error", "-o"}, {"--check"}, p, error))
    return fail(err, error);
  if (!p.positional.empty()) return fail(err, dos::format(EXTRA_ARGUMENT.c_str(), dos::cp866_from_user(p.positional[0]).c_str()));
  // The frequency is the one option that must be given; the others keep the defaults of
  // OscillatorSpec.
  if (!p.values.count("--freq")) return fail(err, NEEDS_FREQ.c_str());
  design::OscillatorSpec spec;
  if (!number(p, "--freq", spec.freq_hz, error) || !number(p, "--level", spec.level, error) ||
      !number(p, "--error", spec.freq_error_hz, error) || !timing(p, spec.rate_hz, spec.clock_khz, error))
    return fail(err, error);
  const design::OscillatorDesign d = design::design_oscillator(spec);
  if (!d.ok) return fail(err, d.error);
  const std::string name = source_name(p, "OSC.SGA");
  const std::string text = design::oscillator_source(d, name);
  isa::Program program;
  if (!design::assemble_source(text, program, error)) return fail(err, dos::format(NOT_ASSEMBLED.c_str(), error.c_str()));
  if (!write_file(name, text, error)) return fail(err, error);
  dos::console_write(out, dos::format(WROTE_OSCILLATOR.c_str(), dos::cp866_from_user(name).c_str(), d.realised_hz,
                                      d.realised_level, d.pass_length, d.rate_hz, spec.clock_khz));
  if (!p.flags.count("--check")) return EXIT_DONE;
  const design::OscillatorCheck c = design::check_oscillator(d, program);
  if (!c.error.empty()) return fail(err, c.error);
  // The same figures are printed either way; the result decides the stream, the extra word and the
  // status.
  dos::console_write(c.ok ? out : err,
                     dos::format(CHECK_OSCILLATOR.c_str(), c.ok ? "" : CHECK_FAILED_WORD.c_str(), c.measured_hz,
                                 d.realised_hz, c.hz_tolerance, c.measured_level, d.realised_level, c.level_tolerance));
  return c.ok ? EXIT_DONE : EXIT_FAILED;
}

// Where the last part of a path begins, and the '.' of its extension there (npos
// when it has none; a name that starts with '.' has none for that '.').
size_t leaf_start(const std::string& path) {
  // "lib/osc.sgs" gives 4 and "osc.sgs" gives 0. A path that ends in '/' gives its own length, an
  // empty last part.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}
size_t extension_dot(const std::string& path) {
  // The last dot counts only beyond the start of the last part: in "v1.2/prog" the dot is at 2 and
  // the part starts at 5, so there is no extension.
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && dot > leaf_start(path) ? dot : std::string::npos;
}

// The symbolic form: NAME.sgs (or NAME, found in any letter case) into NAME.SGA and
// NAME.SGC beside it, both put in place together or neither.
int source(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // The outputs are opened for writing only after the source has been read, both names have been
  // checked and the build has given no diagnostics. Whatever is refused before that leaves the
  // files as they were.
  Parsed p;
  std::string error;
  if (!parse(args, 1, {"-o"}, {}, p, error)) return fail(err, error);
  if (p.positional.empty()) return fail(err, NEEDS_SOURCE.c_str());
  if (p.positional.size() > 1) return fail(err, dos::format(EXTRA_ARGUMENT.c_str(), dos::cp866_from_user(p.positional[1]).c_str()));
  const std::string& given = p.positional[0];
  // A name with an extension is opened as typed, whatever the extension is; only a bare name gets
  // ".sgs" and the search.
  const std::string path = extension_dot(given) == std::string::npos ? sigasm::find_source_file(given + ".sgs") : given;
  // NAME.SGA and NAME.SGC beside the source, or the -o name and its .SGC.
  const std::string chosen = p.values.count("-o") ? p.values["-o"] : path.substr(0, extension_dot(path)) + ".SGA";
  // With no extension the position is npos and substr keeps the whole name. So "-o X" writes the
  // text to X and the codes to X.SGC, and "-o a/b.TXT" puts the codes in a/b.SGC.
  const std::string stem = chosen.substr(0, extension_dot(chosen));
  // For messages only; the file is opened by `path`, in the user's own encoding.
  const std::string shown = dos::cp866_from_user(path);
  files::InputFile input = files::open_regular_file(path);
  if (input.stream == nullptr) {
    if (input.failure().missing()) return fail(err, dos::format(SOURCE_NOT_FOUND.c_str(), shown.c_str()));
    return fail(err, dos::format(SOURCE_NOT_OPENED.c_str(), shown.c_str(), files::failure_text(input.failure()).c_str()));
  }
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, input.stream)) > 0;) text.append(buffer, n);
  const bool read_failed = std::ferror(input.stream) != 0;
  // errno is kept at once, because the fclose that follows may change it.
  const int read_error = errno;
  std::fclose(input.stream);
  if (read_failed) return fail(err, dos::format(SOURCE_NOT_READ.c_str(), shown.c_str(), files::reason_text(read_error).c_str()));

  // Both names are compared with the source, since either may be it: "-o prog.sgs" would put the
  // text over prog.sgs, and a source named prog.SGC would have its own name as the code file.
  const std::string five_field = chosen, code = stem + ".SGC";
  for (const std::string& output : {five_field, code})
    if (files::same_file(output, path))
      return fail(err, dos::format(OUTPUT_IS_SOURCE.c_str(), dos::cp866_from_user(output).c_str(), shown.c_str()));
  // The names handed to the symbolic code carry no directory. build_source and begins_as_written
  // get the output's name in the same form; keep the two alike, since the one checks for text that
  // the other produced.
  const auto leaf = [](const std::string& name) { return name.substr(leaf_start(name)); };
  // A five-field source that this command did not write is someone's own program
  // (the examples' originals stand beside their symbolic versions): it stays.
  if (files::InputFile old = files::open_regular_file(five_field); old.stream != nullptr) {
    // Only the beginning of the old file is looked at. The view below is cut to the n bytes read,
    // so the zeros that pad a shorter file are not taken for its text.
    char start[256] = {};
    const size_t n = std::fread(start, 1, sizeof start, old.stream);
    std::fclose(old.stream);
    if (!symbolic::begins_as_written(std::string_view(start, n), dos::cp866_from_user(leaf(five_field))))
      return fail(err, dos::format(NOT_OURS.c_str(), dos::cp866_from_user(five_field).c_str()));
  }
  const symbolic::SourceBuild built =
      symbolic::build_source(text, dos::cp866_from_user(leaf(path)), dos::cp866_from_user(leaf(five_field)));
  // Diagnostics carry the source's name themselves and so go out without fail's prefix. They end
  // the command before either output is opened.
  if (!built.diagnostics.empty()) {
    dos::console_write(err, symbolic::diagnostics_text(shown, built.diagnostics));
    return EXIT_FAILED;
  }
  files::ReplacedFile text_file, code_file;
  // Points to the file that broke the sequence, or stays null. The message takes both the name and
  // the reason from it, so it must be set at each step that can fail.
  files::ReplacedFile* failed = nullptr;
  if (!text_file.open(five_field)) {
    failed = &text_file;
  } else if (!code_file.open(code)) {
    failed = &code_file;
  } else {
    // The counts returned by fwrite are not looked at here; write_failed is asked of both files
    // afterwards.
    std::fwrite(built.five_field.data(), 1, built.five_field.size(), text_file.stream());
    std::fwrite(built.code.data(), 1, built.code.size(), code_file.stream());
    if (text_file.write_failed()) failed = &text_file;
    else if (code_file.write_failed()) failed = &code_file;
  }
  // commit_all reports the failing file by its index in the list, so the list's order and the
  // choice below must agree: 0 is the text, otherwise the codes.
  size_t which = 0;
  if (failed == nullptr && !files::commit_all({&text_file, &code_file}, &which))
    failed = which == 0 ? &text_file : &code_file;
  if (failed != nullptr) {
    const std::string name = failed == &text_file ? five_field : code;
    return fail(err, dos::format(NOT_WRITTEN.c_str(), dos::cp866_from_user(name).c_str(),
                                 files::reason_text(failed->error()).c_str()));
  }
  // The rate printed is the clock in Hz over four times the pass length: 6000 kHz and a length of
  // 192 give 6000000 / 768 = 7812.5 Hz.
  const symbolic::PassFacts& pass = built.translation.pass;
  dos::console_write(out, dos::format(WROTE_SOURCE.c_str(), dos::cp866_from_user(five_field).c_str(),
                                      dos::cp866_from_user(code).c_str(), built.translation.instructions, pass.length,
                                      pass.clock_khz * 1000 / (4 * pass.length), pass.clock_khz));
  return EXIT_DONE;
}

}  // namespace

// `arguments` starts at the command, without the program's name. With no arguments the usage goes
// to `err` and the status is a failure.
int run_sigdesign(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
  if (arguments.empty()) {
    dos::console_write(err, usage());
    return EXIT_FAILED;
  }
  // The optional itself is tested, not the number in it, so an answered option ends the run even
  // when its status is 0. This comes before the commands, which would otherwise be compared with
  // the option's text.
  if (const auto status = dos::answer_standard_option(arguments[0], "sigdesign", usage(), out)) return *status;
  const std::string& command = arguments[0];
  // Each command gets the whole list, its own name at index 0 included.
  if (command == "coef") return coef(arguments, out, err);
  if (command == "filter") return filter(arguments, out, err);
  if (command == "oscillator") return oscillator(arguments, out, err);
  if (command == "source") return source(arguments, out, err);
  return fail(err, dos::format(UNKNOWN_COMMAND.c_str(), dos::cp866_from_user(command).c_str()));
}

}  // namespace sigdesign
