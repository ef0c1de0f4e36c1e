// sig2920, the Python module: a thin binding over the assembler, the disassembler,
// the engine's batch run (run.h), the workbench's sweep and spectrum and the design
// library (the calls of sigdesign coef, filter and oscillator). Texts come
// out as str, decoded from the programs' CP866; sources go in as str (encoded to
// CP866, refused when a character has no CP866 form) or as bytes (taken as CP866).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asm/assemble_text.h"
#include "design/coefficient_design.h"
#include "design/filter.h"
#include "design/oscillator.h"
#include "design/source_writer.h"
#include "design/spec_checks.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "isa/instruction.h"
#include "isa/instruction_text.h"
#include "python/run.h"
#include "sig2920/version.h"
#include "sigrun/numbers.h"
#include "sim/cell_value.h"
#include "sim/engine.h"
#include "sim/scales.h"
#include "sim/stop_messages.h"
#include "workbench/program_facts.h"
#include "workbench/spectrum.h"
#include "workbench/sweep.h"
#include "workbench/threads.h"

namespace py = pybind11;

namespace {

// The module's refusals, in the words of sigrun's own ("Неверное значение V
// параметра P: WHY"), with the keyword argument in place of the option.
constexpr auto BAD_VALUE = dos::cp866("Неверное значение %s параметра %s: %s");
// These reasons fill the third %s of BAD_VALUE. The ranges they name are repeated as numbers or
// constants at the calls of bounded() and in the checks below, so a limit and its text have to
// change together: WHY_PASSES says 1..1000000000, and run() passes the same two numbers.
constexpr auto WHY_PASSES = dos::cp866("число проходов 1..1000000000");
constexpr auto WHY_CLOCK = dos::cp866("тактовая частота 1..9999 кГц");
constexpr auto WHY_INPUT = dos::cp866("вход 0..3");
constexpr auto WHY_OUTPUT = dos::cp866("выход 0..7");
constexpr auto WHY_JOBS = dos::cp866("число потоков 1..1024");
constexpr auto WHY_CELL = dos::cp866("нужны ячейки M0..M39 или DAR");
constexpr auto WHY_CELL_VALUE = dos::cp866("нужно число или 0x и до шести шестнадцатеричных цифр");
constexpr auto WHY_SINE = dos::cp866("нужно (AMP, FREQ) или их список, каждое -32768..32767");
constexpr auto WHY_SINES = dos::cp866("больше 10 генераторов синуса на входе");
constexpr auto WHY_DTYPE = dos::cp866("отсчёты нужны float64 или float32");
constexpr auto WHY_DIMENSIONS = dos::cp866("нужен одномерный массив отсчётов");
constexpr auto WHY_NO_SAMPLES = dos::cp866("в массиве нет ни одного отсчёта");
constexpr auto WHY_SHORT_INPUT = dos::cp866("отсчётов меньше, чем проходов");
constexpr auto WHY_SOURCE = dos::cp866("нужен текст программы, путь к файлу или bytes");
constexpr auto WHY_FREQUENCY = dos::cp866("частоты 1..32767 Гц, F1 меньше F2");
constexpr auto WHY_POINTS = dos::cp866("число частот 2..10000");
constexpr auto WHY_AMPLITUDE = dos::cp866("амплитуда 1..32767 мВ");
constexpr auto WHY_SETTLE = dos::cp866("число проходов 0..1000000000");
constexpr auto WHY_NOT_READ = dos::cp866("программа не читает этот вход");
constexpr auto WHY_NOT_WRITTEN = dos::cp866("программа не пишет в этот выход");
constexpr auto WHY_OUT = dos::cp866("нужен записываемый массив float64 или float32 (проходов x 8) без промежутков");
constexpr auto WHY_SPECTRUM = dos::cp866("нужен одномерный массив float64 от 16 до 4194304 значений");
constexpr auto WHY_NUMBER = dos::cp866("нужно число");
constexpr auto WHY_CHAIN_CELL = dos::cp866("нужна ячейка M0..M39");
constexpr auto WHY_NAME = dos::cp866("нужна строка");
constexpr auto CODE_SIZE = dos::cp866("Код программы должен занимать 1152 байт, а в нём %zu байт");
constexpr auto TOO_LONG = dos::cp866("Программа длиннее 192 команд");

// pybind11 decodes a std::string as UTF-8 when it makes a Python str, so CP866 text from the
// libraries has to pass through here before it reaches Python, in results as well as in exception
// messages.
std::string text_of(std::string_view cp866) { return dos::utf8_from_cp866(cp866); }

// Raises ValueError for an argument of the right type whose value will not do; refuse_type() is
// its twin for an argument of the wrong type and raises TypeError. Neither returns, which is why
// callers go on to use the checked value without an else. The std::string made from `why` supplies
// the terminating null that %s needs and a string_view does not promise.
[[noreturn]] void refuse(const std::string& value, const char* parameter, std::string_view why) {
  throw py::value_error(text_of(dos::format(BAD_VALUE.c_str(), value.c_str(), parameter, std::string(why).c_str())));
}
[[noreturn]] void refuse_type(const std::string& value, const char* parameter, std::string_view why) {
  throw py::type_error(text_of(dos::format(BAD_VALUE.c_str(), value.c_str(), parameter, std::string(why).c_str())));
}
// repr() keeps the quotes of a string, so a refusal shows whether the caller passed '5' or 5.
std::string shown(const py::handle& h) { return py::str(py::repr(h)); }

// An integer argument in min..max.
long long bounded(const py::handle& value, const char* parameter, long long min, long long max, std::string_view why) {
  // Python's bool is a subclass of int, so without the second test True would pass as 1.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) refuse_type(shown(value), parameter, why);
  long long v = 0;
  // A Python int has no size limit. One that does not fit a long long, such as 10**30, makes the
  // cast throw, and is then refused like any other value out of range instead of surfacing as a
  // cast error.
  try {
    v = value.cast<long long>();
  } catch (const py::cast_error&) {
    refuse(shown(value), parameter, why);
  }
  if (v < min || v > max) refuse(shown(value), parameter, why);
  return v;
}

// A program as the module holds it: its code and, when it was assembled here, what
// the assembler said of it.
struct Program {
  // `program` is what runs and is disassembled, `code` is what is saved and handed out as bytes.
  // Whoever fills one must fill the other: assemble() takes both from the assembler, from_code()
  // decodes the first from the second, and from_file packs the second from the first.
  isa::Program program{};
  std::string code;                      // the code file's 1152 bytes
  std::optional<std::string> listing;    // the listing file's text (decoded)
  std::vector<std::string> diagnostics;  // the --strict lines (decoded, no line feed)
  uint32_t errors = 0;
  uint32_t instructions = 0;             // instruction lines read

  static Program from_code(const std::string& bytes) {
    // The size must match exactly, 192 instructions of 6 bytes: shorter code is not padded and
    // longer code is not cut. A program made here has no listing and no diagnostics, since no
    // source was read, and counts all 192 instructions.
    if (bytes.size() != static_cast<size_t>(isa::CODE_FILE_SIZE))
      throw py::value_error(text_of(dos::format(CODE_SIZE.c_str(), bytes.size())));
    Program p;
    p.code = bytes;
    p.program = sim::decode_program(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    p.instructions = isa::PROGRAM_LENGTH;
    return p;
  }
};

// The module's initialisation fills these two before Python can call any function of the module.
// They are kept here because assemble(), run() and sweep() call them to build exception instances
// that carry extra attributes.
py::object assembly_error;  // sig2920.AssemblyError
py::object stop_error;      // sig2920.StopError

// Splits at line feeds and drops them. A line feed at the very end opens no further line, so
// "a\nb\n" gives two lines, while an empty line in the middle is kept; empty text gives no lines,
// which is how assemble() sees that there were no diagnostics.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Finds out what kind of source it was given, brings it to CP866 bytes, assembles them and either
// returns the Program or raises AssemblyError. `name` is the label passed to the assembler;
// without it a file goes by its path and a text by "<text>".
Program assemble(const py::object& source, bool strict, const std::optional<std::string>& name) {
  std::string text, label = name.value_or("<text>");
  const py::module_ os = py::module_::import("os");
  const bool path_like = py::isinstance(source, os.attr("PathLike"));
  const bool str = py::isinstance<py::str>(source);
  // A str with a line feed is taken as program text and the file system is not asked about it. A
  // str without one is a path when a file of that name exists, and otherwise a one-line source, so
  // a mistyped file name is assembled as text. A PathLike object is a path in either case, and
  // opening it raises Python's own error when the file is missing.
  if (path_like || (str && source.cast<std::string>().find('\n') == std::string::npos &&
                    os.attr("path").attr("isfile")(source).cast<bool>())) {
    // Opened in binary mode, so Python neither decodes the CP866 bytes nor translates the line
    // ends.
    const py::object path = os.attr("fspath")(source);
    py::object file = py::module_::import("builtins").attr("open")(path, "rb");
    text = file.attr("read")().cast<std::string>();
    file.attr("close")();
    if (!name) label = py::str(path);
  } else if (str) {
    // encode() is strict by default, so a character outside CP866 raises UnicodeEncodeError,
    // itself a ValueError, before anything is assembled.
    text = source.attr("encode")("cp866").cast<std::string>();
  } else if (py::isinstance<py::bytes>(source)) {
    text = source.cast<std::string>();
  } else {
    refuse_type(shown(py::type::of(source)), "source", WHY_SOURCE);
  }
  const sigasm::AssembledText a = sigasm::assemble_text(text, dos::cp866_from_utf8(label));
  Program p;
  p.program = a.program;
  p.code.assign(a.code.begin(), a.code.end());
  p.errors = a.error_count;
  p.instructions = a.instructions;
  p.diagnostics = lines_of(text_of(a.diagnostics));
  if (!a.too_long) p.listing = text_of(a.listing);
  // Without strict, bad fields do not raise: the Program comes back with its code, and the caller
  // reads `errors` and `diagnostics`. A source that is too long raises in both modes.
  if (a.too_long || (strict && !p.diagnostics.empty())) {
    // A source can be too long without a single bad field; the diagnostics are then empty and
    // TOO_LONG supplies the message.
    const std::string message = a.diagnostics.empty() ? text_of(TOO_LONG.view()) : text_of(a.diagnostics);
    // Cuts the line feeds at the end of the message. If it held nothing else, find_last_not_of()
    // would give npos, npos + 1 wraps to 0 and the message is empty.
    py::object error = assembly_error(message.substr(0, message.find_last_not_of('\n') + 1));
    error.attr("diagnostics") = p.diagnostics;
    // The exception is set as a ready instance so that its `diagnostics` attribute reaches the
    // caller. error_already_set then takes over the error Python has pending, so it must be thrown
    // after this call; run() and sweep() raise StopError the same way.
    PyErr_SetObject(assembly_error.ptr(), error.ptr());
    throw py::error_already_set();
  }
  return p;
}

// Works from the decoded fields and not from `code`, so a field above its width, which packing
// would cut to its low bits, still reads ERR. Every line ends in a line feed, the last one
// included.
std::string disassemble(const Program& p) {
  std::string text;
  for (const isa::Instruction& in : p.program) text += text_of(isa::instruction_text(in, isa::TextStyle::Disassembler)) + "\n";
  return text;
}

// cells={"M1": 0.5, "DAR": "0x400000"}: each as sigrun's --set takes it.
std::vector<std::pair<int, isa::DataWord>> cell_values(const py::object& cells) {
  // Gives pairs of cell index and word in the order of the dict. The index is 0..39 for M0..M39
  // and 40 for DAR, the numbering that sweep() uses to index the start state's cells. None gives
  // an empty list, so no cell is changed.
  std::vector<std::pair<int, isa::DataWord>> values;
  if (cells.is_none()) return values;
  for (const auto& [key, value] : cells.cast<py::dict>()) {
    if (!py::isinstance<py::str>(key)) refuse_type(shown(key), "cells", WHY_CELL);
    const auto cell = sigrun::parse_cell_name(key.cast<std::string>());
    if (!cell) refuse(key.cast<std::string>(), "cells", WHY_CELL);
    isa::DataWord word = 0;
    // A string goes through the parser that also knows the hexadecimal form; a number is a real
    // value. An int is converted to double first, so 1 means the same as 1.0 and not a raw word of
    // 1. A bool is refused although Python counts it as an int.
    if (py::isinstance<py::str>(value)) {
      const auto parsed = sigrun::parse_cell_value(value.cast<std::string>());
      if (!parsed) refuse(value.cast<std::string>(), "cells", WHY_CELL_VALUE);
      word = *parsed;
    } else if ((py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) && !py::isinstance<py::bool_>(value)) {
      word = sim::cell_value_from_real(value.cast<double>());
    } else {
      refuse_type(shown(value), "cells", WHY_CELL_VALUE);
    }
    values.emplace_back(*cell, word);
  }
  return values;
}

// (AMP, FREQ) or a list of them.
std::vector<sim::SineGenerator> sine_spec(const py::handle& spec) {
  std::vector<sim::SineGenerator> sines;
  // Checks one pair and appends it. The range test must come before the casts, because 40000 does
  // not fit an int16_t and would turn into another number. A pair of the wrong shape is reported
  // with the whole `spec`, so the user sees the argument as it was written.
  const auto one = [&](const py::handle& pair) {
    if (!py::isinstance<py::tuple>(pair) || py::len(pair) != 2) refuse_type(shown(spec), "inputs", WHY_SINE);
    const py::tuple t = pair.cast<py::tuple>();
    sim::SineGenerator g;
    g.amplitude_mv = static_cast<int16_t>(bounded(t[0], "inputs", -32768, 32767, WHY_SINE.view()));
    g.frequency_hz = static_cast<int16_t>(bounded(t[1], "inputs", -32768, 32767, WHY_SINE.view()));
    sines.push_back(g);
  };
  // A tuple is one generator and a list holds several: (1000, 500) is one sine, [(1000, 500),
  // (200, 50)] two. A tuple of tuples is therefore read as one pair, and refused because its
  // members are not integers. An empty list gives no generators.
  if (py::isinstance<py::tuple>(spec)) {
    one(spec);
  } else {
    for (const py::handle& pair : spec.cast<py::list>()) one(pair);
  }
  if (sines.size() > static_cast<size_t>(sim::SINE_GENERATORS_MAX)) refuse(shown(spec), "inputs", WHY_SINES);
  return sines;
}

// Builds the object that run() returns, or attaches to StopError. `outputs` is sliced to the
// o.passes rows the outcome reports; a numpy slice is a view, so with out= the result shares the
// caller's memory and a later run into the same array changes it. The cells are copied into an
// array of their own.
py::object make_result(const sig2920::RunOutcome& o, const py::array& outputs) {
  py::object types = py::module_::import("types");
  py::array_t<int32_t> cells(static_cast<py::ssize_t>(o.cells.size()));
  for (size_t i = 0; i < o.cells.size(); ++i) cells.mutable_at(static_cast<py::ssize_t>(i)) = o.cells[i];
  return types.attr("SimpleNamespace")(
      py::arg("outputs") = outputs[py::slice(0, static_cast<py::ssize_t>(o.passes), 1)], py::arg("cells") = cells,
      py::arg("time_ms") = o.sim_time, py::arg("passes") = o.passes, py::arg("overflows") = o.overflows,
      py::arg("stop") = o.stop_code, py::arg("message") = text_of(o.message));
}

// Checks the arguments while filling a RunRequest, runs it without the interpreter lock and packs
// up the outcome. The order matters: the inputs come first because they may set the number of
// passes, the passes then fix the shape of the output array, and that array must exist before the
// request can point into it.
py::object run(const Program& program, const py::object& passes_arg, const py::object& inputs, long clock_khz,
               const py::object& cells, bool overflow, bool hold, const py::object& out, const py::object& dtype_arg) {
  sig2920::RunRequest request;
  request.program = &program.program;
  request.clock_khz = static_cast<long>(bounded(py::int_(clock_khz), "clock_khz", 1, 9999, WHY_CLOCK.view()));
  request.overflow = overflow;
  request.hold = hold;
  request.cells = cell_values(cells);
  // The request holds bare pointers into the numpy buffers. These references keep the buffers from
  // being freed, so the vector has to outlive run_program().
  std::vector<py::array> arrays;  // kept alive for the run
  std::optional<size_t> shortest;
  if (!inputs.is_none()) {
    for (const auto& [key, value] : inputs.cast<py::dict>()) {
      const int n = static_cast<int>(bounded(key, "inputs", 0, sim::INPUT_COUNT - 1, WHY_INPUT.view()));
      sig2920::InputSignal& in = request.inputs[static_cast<size_t>(n)];
      // Generators have no length, so such an input sets no sample count and has no say in the
      // number of passes.
      if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        in.sines = sine_spec(value);
        continue;
      }
      if (!py::isinstance<py::array>(value)) refuse_type(shown(py::type::of(value)), "inputs", WHY_DTYPE);
      const py::array a = value.cast<py::array>();
      const std::string label = "IN" + std::to_string(n);
      if (a.ndim() != 1) refuse(label, "inputs", WHY_DIMENSIONS);
      if (a.size() == 0) refuse(label, "inputs", WHY_NO_SAMPLES);
      // Compares with numpy's own descriptor objects by identity, so a float64 array in the other
      // byte order does not match and is refused, as its raw bytes would be misread.
      const bool f64 = a.dtype().is(py::dtype::of<double>()), f32 = a.dtype().is(py::dtype::of<float>());
      if (!f64 && !f32) refuse_type(label + " (" + std::string(py::str(a.dtype())) + ")", "inputs", WHY_DTYPE);
      // The engine's stride counts samples, not bytes, so the byte stride must be a whole multiple
      // of the sample size. A view a[::2] of float64 has 16 bytes and becomes 2; a float64 field
      // in 12-byte records leaves 12 % 8 = 4 and is refused.
      if (a.strides(0) % static_cast<py::ssize_t>(a.itemsize()) != 0) refuse(label, "inputs", WHY_DIMENSIONS);
      in.count = static_cast<size_t>(a.size());
      in.stride = a.strides(0) / static_cast<py::ssize_t>(a.itemsize());
      if (f64) in.samples = static_cast<const double*>(a.data());
      else in.samples32 = static_cast<const float*>(a.data());
      arrays.push_back(a);
      shortest = std::min(shortest.value_or(in.count), in.count);
    }
  }
  // An explicit `passes` wins; otherwise the shortest input array decides, and one pass is run
  // when there are no arrays. Arrays of 4800 and 1000 samples give 1000 passes, and the rest of
  // the longer one is not used.
  long long passes = 1;
  if (!passes_arg.is_none()) passes = bounded(passes_arg, "passes", 1, 1000000000, WHY_PASSES.view());
  else if (shortest) passes = static_cast<long long>(std::min<size_t>(*shortest, 1000000000));
  // Keeps the run from reading past the end of an array: 1000 samples with passes=2000 are refused
  // under the name of the input. This can trip just for an explicit `passes`, since the default is
  // at most the shortest length. A count of 0 marks an input without an array and is passed over.
  for (size_t n = 0; n < request.inputs.size(); ++n)
    if (request.inputs[n].count != 0 && static_cast<long long>(request.inputs[n].count) < passes)
      refuse("IN" + std::to_string(n), "inputs", WHY_SHORT_INPUT);
  request.passes = passes;

  // float64 by default; float32 on request (or from out=), half the memory to write.
  py::dtype dtype = py::dtype::of<double>();
  // The array given as out= settles the number type, and `dtype` is then not looked at. Without
  // out=, from_args() accepts what numpy itself takes for a dtype, such as numpy.float32 or
  // "float32".
  if (!out.is_none()) {
    if (!py::isinstance<py::array>(out)) refuse_type(shown(py::type::of(out)), "out", WHY_OUT);
    dtype = out.cast<py::array>().dtype();
  } else if (!dtype_arg.is_none()) {
    dtype = py::dtype::from_args(dtype_arg);
  }
  const bool single = dtype.is(py::dtype::of<float>());
  if (!single && !dtype.is(py::dtype::of<double>())) refuse_type(std::string(py::str(dtype)), out.is_none() ? "dtype" : "out", WHY_OUT);
  py::array outputs;
  if (out.is_none()) {
    // numpy does not clear this memory. If the run stops early, the rows it did not reach hold
    // leftovers, and make_result() cuts them off with its slice.
    outputs = py::array(dtype, {static_cast<py::ssize_t>(passes), static_cast<py::ssize_t>(sim::OUTPUT_CHANNELS)});
  } else {
    // The caller's own array, written in place (a run repeated into one array
    // allocates nothing).
    outputs = out.cast<py::array>();
    // The engine gets a bare pointer and no strides, so the rows must lie one after another
    // without gaps. The row count must equal `passes` exactly: an array of 2000 x 8 is refused for
    // 1000 passes, though it would have room.
    if (outputs.ndim() != 2 || outputs.shape(0) != passes || outputs.shape(1) != sim::OUTPUT_CHANNELS ||
        !(outputs.flags() & py::array::c_style) || !outputs.writeable())
      refuse(std::string(py::str(outputs.attr("shape"))), "out", WHY_OUT);
  }
  // One of the two pointers is set, and it tells the engine which number type to write.
  // mutable_data() throws for a read-only array, which the check above has refused already.
  if (single) request.outputs32 = static_cast<float*>(outputs.mutable_data());
  else request.outputs = static_cast<double*>(outputs.mutable_data());
  sig2920::RunOutcome outcome;
  {
    // Other Python threads run while the engine works. Nothing in this block may touch a Python
    // object: the request holds C++ values and pointers taken beforehand. The lock is back when
    // the block ends, which the next call needs because it creates Python objects.
    py::gil_scoped_release released;
    outcome = sig2920::run_program(request);
  }
  py::object result = make_result(outcome, outputs);
  // The result is built before this test so that a stopped run still hands over what it computed:
  // the caller finds the rows, cells and counters in the exception's `result` and the stop code in
  // `code`.
  if (outcome.stop_code != sim::STOP_NONE) {
    py::object error = stop_error(text_of(outcome.message));
    error.attr("result") = result;
    error.attr("code") = outcome.stop_code;
    PyErr_SetObject(stop_error.ptr(), error.ptr());
    throw py::error_already_set();
  }
  return result;
}

// Measures the frequency response from one input to one output. pybind11 has already turned the
// plain arguments into C++ ints; they are wrapped as Python ints again just to share the range
// check and the wording of bounded().
py::object sweep(const Program& program, int input, int output, int f1, int f2, int points, int amplitude_mv,
                 const py::object& settle, long clock_khz, const py::object& cells, bool overflow, const py::object& jobs) {
  bounded(py::int_(input), "input", 0, sim::INPUT_COUNT - 1, WHY_INPUT.view());
  bounded(py::int_(output), "output", 0, sim::OUTPUT_CHANNELS - 1, WHY_OUTPUT.view());
  bounded(py::int_(f1), "f1", 1, 32767, WHY_FREQUENCY.view());
  // The lower limit is f1 + 1, which keeps F1 below F2: f1 = 1000 needs f2 of at least 1001, and
  // f1 = 32767 leaves no value that would pass.
  bounded(py::int_(f2), "f2", f1 + 1, 32767, WHY_FREQUENCY.view());
  bounded(py::int_(points), "points", 2, 10000, WHY_POINTS.view());
  bounded(py::int_(amplitude_mv), "amplitude_mv", 1, 32767, WHY_AMPLITUDE.view());
  bounded(py::int_(clock_khz), "clock_khz", 1, 9999, WHY_CLOCK.view());
  const workbench::ProgramFacts facts = workbench::program_facts(program.program);
  // These two tests rely on the range checks above, because `input` indexes an array and `output`
  // is a shift count: output 3 tests the bit of value 8. A negative first_sample marks an input
  // the program does not read, for which a response would mean nothing.
  if (facts.first_sample[static_cast<size_t>(input)] < 0) refuse(std::to_string(input), "input", WHY_NOT_READ);
  if ((facts.used_outputs & (1u << output)) == 0) refuse(std::to_string(output), "output", WHY_NOT_WRITTEN);
  // The start state is filled first and the caller's clock, overflow setting and cells are laid
  // over it, so this order must stay. If two keys name the same cell, the one later in the dict
  // wins.
  sim::MachineState start;
  sim::start_state(start);
  start.time_step = sim::time_step_ms(static_cast<double>(clock_khz));
  if (!overflow) start.overflow_indication = 0;
  for (const auto& [cell, word] : cell_values(cells)) start.cells[static_cast<size_t>(cell)] = word;
  workbench::SweepSetup setup;
  setup.program = &program.program;
  setup.facts = facts;
  // The setup holds pointers to this local state and to the caller's program, so both must stay
  // alive and unchanged until run_sweep() returns.
  setup.start = &start;
  setup.input = input;
  setup.output = output;
  setup.amplitude_mv = amplitude_mv;
  // None and 0 differ: None takes the workbench's default, 0 asks for no settling passes at all.
  setup.settle = settle.is_none() ? workbench::default_settle_passes()
                                  : bounded(settle, "settle", 0, 1000000000, WHY_SETTLE.view());
  setup.frequencies = workbench::sweep_frequencies(f1, f2, points);
  setup.jobs = jobs.is_none() ? workbench::available_cores()
                              : static_cast<int>(bounded(jobs, "jobs", 1, 1024, WHY_JOBS.view()));
  std::vector<workbench::SweepPoint> rows;
  {
    // As in run(), the lock is given up for the calculation alone; `setup` was filled while it was
    // still held and contains no Python objects.
    py::gil_scoped_release released;
    rows = workbench::run_sweep(setup);
  }
  // The rows up to the first frequency an error stop ended, as sigrun keeps them.
  size_t kept = 0;
  while (kept < rows.size() && rows[kept].stop_code == sim::STOP_NONE) ++kept;
  // With a stop at the first frequency `kept` is 0: the arrays are empty and the table is its
  // header alone. The table rows come from the same points as the arrays, so the two agree in
  // length.
  const auto n = static_cast<py::ssize_t>(kept);
  py::array_t<double> freq(n), gain(n), phase(n), residual(n);
  py::array_t<int64_t> overflows(n);
  std::string table = workbench::SWEEP_HEADER;
  for (size_t k = 0; k < kept; ++k) {
    const workbench::SweepPoint& p = rows[k];
    const auto i = static_cast<py::ssize_t>(k);
    freq.mutable_at(i) = p.frequency_hz;
    gain.mutable_at(i) = p.gain_db;
    phase.mutable_at(i) = p.phase_deg;
    residual.mutable_at(i) = p.residual_db;
    overflows.mutable_at(i) = p.overflows;
    table += workbench::sweep_row(p);
  }
  py::object result = py::module_::import("types").attr("SimpleNamespace")(
      py::arg("freq_hz") = freq, py::arg("gain_db") = gain, py::arg("phase_deg") = phase,
      py::arg("residual_db") = residual, py::arg("overflows") = overflows, py::arg("table") = table);
  // rows[kept] is the first point that stopped, and its code and argument make the message. Points
  // after it are dropped even if they ended well, so the result is an unbroken series from the
  // lowest frequency up to the stop.
  if (kept < rows.size()) {
    const std::string message =
        text_of(dos::format(sim::stop_message(rows[kept].stop_code).data(), static_cast<unsigned>(rows[kept].stop_argument)));
    py::object error = stop_error(message);
    error.attr("result") = result;
    error.attr("code") = rows[kept].stop_code;
    PyErr_SetObject(stop_error.ptr(), error.ptr());
    throw py::error_already_set();
  }
  return result;
}

// Takes float64 alone and does not convert, so a float32 array from run() has to be converted by
// the caller first. The length limits are checked before anything is copied.
py::tuple spectrum(const py::object& values_arg, double rate_hz) {
  if (!py::isinstance<py::array>(values_arg)) refuse_type(shown(py::type::of(values_arg)), "values", WHY_SPECTRUM);
  const py::array a = values_arg.cast<py::array>();
  if (!a.dtype().is(py::dtype::of<double>())) refuse_type(std::string(py::str(a.dtype())), "values", WHY_SPECTRUM);
  if (a.ndim() != 1 || a.size() < workbench::SPECTRUM_MIN_PASSES || a.size() > workbench::SPECTRUM_MAX_PASSES)
    refuse(std::to_string(a.size()), "values", WHY_SPECTRUM);
  // at() honours the strides, so one column of run()'s outputs can be passed directly. The values
  // are copied so that the calculation below, which runs without the interpreter lock, reads no
  // numpy memory.
  const py::array_t<double> x = a.cast<py::array_t<double>>();
  std::vector<double> values(static_cast<size_t>(x.size()));
  for (py::ssize_t i = 0; i < x.size(); ++i) values[static_cast<size_t>(i)] = x.at(i);
  std::vector<double> levels;
  {
    py::gil_scoped_release released;
    levels = workbench::spectrum_levels(values);
  }
  const size_t length = workbench::spectrum_length(values.size());
  const auto n = static_cast<py::ssize_t>(levels.size());
  py::array_t<double> freq(n), level(n);
  for (py::ssize_t k = 0; k < n; ++k) {
    // Level k belongs to k * rate / length, where length is the one spectrum_length() gives for
    // the series. With a length of 1024 and a rate of 8000, level 128 stands at 1000 Hz; with the
    // default rate of 1 the frequencies are fractions of the sampling rate.
    freq.mutable_at(k) = static_cast<double>(k) * rate_hz / static_cast<double>(length);
    level.mutable_at(k) = levels[static_cast<size_t>(k)];
  }
  return py::make_tuple(freq, level);
}

// The design tool's calls. Each argument left None keeps sigdesign's default; a
// refusal raises ValueError with sigdesign's message.

[[noreturn]] void refuse_design(const std::string& why) { throw py::value_error(text_of(why)); }
// The design library reports a refusal as a non-empty string and success as an empty one, so its
// checks can be wrapped in this call one by one, and the first that objects ends the call.
void refuse_if(const std::string& why) {
  if (!why.empty()) refuse_design(why);
}

// A real number argument (an int or a float, not a bool), or nothing when None.
std::optional<double> real_of(const py::object& value, const char* parameter) {
  // Nothing is returned for None, so callers write value_or(the spec's own value) and the defaults
  // stay in the design structs instead of being repeated here. An explicit 0 is a value and is
  // passed on.
  if (value.is_none()) return std::nullopt;
  if ((!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value)) || py::isinstance<py::bool_>(value))
    refuse_type(shown(value), parameter, WHY_NUMBER);
  return value.cast<double>();
}

// Checked by hand so that a wrong type raises TypeError naming the parameter, in the module's own
// words.
std::string name_of(const py::object& value, const char* parameter) {
  if (!py::isinstance<py::str>(value)) refuse_type(shown(value), parameter, WHY_NAME);
  return value.cast<std::string>();
}

// A chain's cell, "M0".."M39" (or "M00"..) as sigrun names cells, or its number.
int chain_cell(const py::object& value, const char* parameter) {
  // A number and a name lead to the same index: 5 and "M5" are the same cell. bool is kept out
  // here and then fails the string test below.
  if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value))
    return static_cast<int>(bounded(value, parameter, 0, isa::MEMORY_SIZE - 1, WHY_CHAIN_CELL.view()));
  if (!py::isinstance<py::str>(value)) refuse_type(shown(value), parameter, WHY_CHAIN_CELL);
  const auto cell = sigrun::parse_cell_name(value.cast<std::string>());
  // parse_cell_name() also knows DAR, whose index is 40, so the upper limit is tested again here:
  // a chain has to stay in M0..M39.
  if (!cell || *cell >= isa::MEMORY_SIZE) refuse(value.cast<std::string>(), parameter, WHY_CHAIN_CELL);
  return *cell;
}

// `steps` is the number of steps in the chain, not the steps themselves.
py::object chain_object(const design::Chain& chain) {
  return py::module_::import("types").attr("SimpleNamespace")(
      py::arg("value") = chain.value, py::arg("error") = chain.error, py::arg("steps") = chain.steps.size(),
      py::arg("truncation_bound") = chain.truncation_bound);
}

// Designs the chain of instructions that multiplies a cell by `value`. The arguments are checked
// and turned into C++ values first, the design runs without the interpreter lock, and its refusal,
// if any, is raised once the lock is held again.
py::object design_coefficient(double value, const py::object& bits, const py::object& error, const py::object& source,
                              const py::object& target, const py::object& temp, const py::object& bound) {
  design::CoefficientRequest r;
  r.value = value;
  // Both arguments go to choose_precision() as they are, given or not, since it decides between
  // them and fills r.precision; its refusal ends the call before any cell name is read.
  refuse_if(design::choose_precision(real_of(bits, "bits"), real_of(error, "error"), r.precision));
  // A missing bound becomes 0, the same as bound=0. The bound the design worked with is returned
  // as `input_bound`.
  r.input_bound = real_of(bound, "bound").value_or(0);
  const int from = chain_cell(source, "source"), to = chain_cell(target, "target"), t = chain_cell(temp, "temp");
  design::CoefficientDesign d;
  {
    py::gil_scoped_release released;
    d = design::design_coefficient(r, from, to, t);
  }
  refuse_if(d.error);
  std::vector<std::string> lines;
  for (const isa::Instruction& in : d.instructions) lines.push_back(text_of(isa::instruction_text(in, isa::TextStyle::Disassembler)));
  return py::module_::import("types").attr("SimpleNamespace")(
      py::arg("lines") = lines, py::arg("value") = d.chain.value, py::arg("error") = d.chain.error,
      py::arg("allowed") = d.allowed, py::arg("truncation_bound") = d.chain.truncation_bound,
      py::arg("input_bound") = d.input_bound, py::arg("steps") = d.chain.steps.size(),
      py::arg("csd_steps") = d.csd_steps, py::arg("text") = text_of(d.text));
}

py::array_t<std::complex<double>> complex_array(const std::vector<std::complex<double>>& values) {
  py::array_t<std::complex<double>> a(static_cast<py::ssize_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) a.mutable_at(static_cast<py::ssize_t>(i)) = values[i];
  return a;
}

// The program of a design's source, assembled as assemble() does (strict: a field
// the assembler marks is the design tool's fault and raises).
Program design_program(const std::string& source, const std::string& name) {
  // The source is passed as bytes because it is CP866 already, and because bytes are not tried as
  // a file name the way a str is.
  return assemble(py::bytes(source), true, name);
}

// Fills a FilterSpec from the arguments, designs the filter, writes its source and assembles that
// source, so that the Program returned can be passed to run() or sweep() at once. Arguments left
// None keep the values FilterSpec starts with. clock_khz is a real number here, whereas run()
// takes an integer.
py::object design_filter(const std::string& band, const std::string& family, int order, double fc,
                         const py::object& fc2, const py::object& ripple, const py::object& stopband,
                         const py::object& rate, double clock_khz, const py::object& error, const py::object& scale,
                         const py::object& name_arg, int points) {
  design::FilterSpec spec;
  refuse_if(design::band_from_name(band, spec.band));
  refuse_if(design::family_from_name(family, spec.family));
  spec.order = order;
  // Passes on whether fc2 was given, not its value: once the default is filled in below, a missing
  // edge could no longer be told from a given one.
  refuse_if(design::upper_edge_refusal(spec.band, !fc2.is_none()));
  spec.fc_hz = fc;
  spec.fc2_hz = real_of(fc2, "fc2").value_or(spec.fc2_hz);
  spec.ripple_db = real_of(ripple, "ripple").value_or(spec.ripple_db);
  spec.stopband_db = real_of(stopband, "stopband").value_or(spec.stopband_db);
  spec.error = real_of(error, "error").value_or(spec.error);
  spec.rate_hz = real_of(rate, "rate").value_or(spec.rate_hz);
  spec.clock_khz = clock_khz;
  refuse_if(design::clock_refusal(spec.clock_khz));
  // The default error is not put through this check; just a value from the caller is.
  if (!error.is_none()) refuse_if(design::error_refusal(spec.error));
  if (!scale.is_none()) refuse_if(design::scaling_from_name(name_of(scale, "scale"), spec.scaling));
  bounded(py::int_(points), "points", 2, 10000, WHY_POINTS.view());
  const std::string name = name_of(name_arg, "name");
  design::FilterDesign d;
  std::string source, csv;
  std::vector<design::ResponsePoint> response;
  {
    // Strings and numbers were taken out of their Python objects above, so this block works on C++
    // data alone.
    py::gil_scoped_release released;
    d = design::design_filter(spec);
    // A failed design has nothing to describe, so the source, the table and the response stay
    // empty and d.error is raised below. The table and the response points are made with the same
    // `points`.
    if (d.ok) {
      source = design::filter_source(d, dos::cp866_from_utf8(name));
      csv = design::response_csv(d, points);
      response = design::response_points(d, points);
    }
  }
  refuse_if(d.error);
  py::object types = py::module_::import("types");
  py::array_t<double> freq(static_cast<py::ssize_t>(response.size()));
  std::vector<std::complex<double>> realised, ideal;
  // Splits the points into three series that share one index, so freq_hz[i], realised[i] and
  // ideal[i] belong together.
  for (size_t i = 0; i < response.size(); ++i) {
    freq.mutable_at(static_cast<py::ssize_t>(i)) = response[i].freq_hz;
    realised.push_back(response[i].realised);
    ideal.push_back(response[i].ideal);
  }
  py::list sections;
  // One object per section, in the order of the design, each with its coefficients and the chain
  // that realises them.
  for (const design::SectionReport& r : d.sections) {
    py::list coefficients;
    for (const design::CoefficientNote& c : r.coefficients)
      coefficients.append(types.attr("SimpleNamespace")(py::arg("name") = c.name, py::arg("ideal") = c.ideal,
                                                        py::arg("chain") = chain_object(c.chain)));
    sections.append(types.attr("SimpleNamespace")(
        py::arg("structure") = text_of(r.structure), py::arg("order") = r.order, py::arg("pole") = r.pole,
        py::arg("zeros") = complex_array(r.zeros), py::arg("bits") = r.bits, py::arg("error") = r.error,
        py::arg("coefficients") = coefficients));
  }
  // design_program() assembles in strict mode, so a source with a marked field raises
  // AssemblyError here and no result is returned. The source itself is returned as text, decoded
  // from the same bytes that were assembled.
  return types.attr("SimpleNamespace")(
      py::arg("source") = text_of(source), py::arg("program") = design_program(source, name),
      py::arg("pass_length") = d.pass_length, py::arg("rate_hz") = d.rate_hz, py::arg("clock_khz") = spec.clock_khz,
      py::arg("sections") = sections, py::arg("realised_error") = d.realised_error,
      py::arg("single_precision_error") = d.single_precision_error, py::arg("noise_bound") = d.noise_bound,
      py::arg("zeros") = complex_array(d.zeros), py::arg("poles") = complex_array(d.poles), py::arg("gain") = d.gain,
      py::arg("freq_hz") = freq, py::arg("realised") = complex_array(realised), py::arg("ideal") = complex_array(ideal),
      py::arg("csv") = csv);
}

// Follows the same path as design_filter(): fill the spec, check the clock, design and write the
// source without the lock, raise the refusal, then assemble. `error` is the allowed distance in Hz
// here, not a coefficient error.
py::object design_oscillator(double freq, const py::object& level, const py::object& rate, double clock_khz,
                             const py::object& error, const py::object& name_arg) {
  design::OscillatorSpec spec;
  spec.freq_hz = freq;
  spec.level = real_of(level, "level").value_or(spec.level);
  spec.freq_error_hz = real_of(error, "error").value_or(spec.freq_error_hz);
  spec.rate_hz = real_of(rate, "rate").value_or(spec.rate_hz);
  spec.clock_khz = clock_khz;
  refuse_if(design::clock_refusal(spec.clock_khz));
  const std::string name = name_of(name_arg, "name");
  design::OscillatorDesign d;
  std::string source;
  {
    py::gil_scoped_release released;
    d = design::design_oscillator(spec);
    if (d.ok) source = design::oscillator_source(d, dos::cp866_from_utf8(name));
  }
  refuse_if(d.error);
  return py::module_::import("types").attr("SimpleNamespace")(
      py::arg("source") = text_of(source), py::arg("program") = design_program(source, name),
      py::arg("pass_length") = d.pass_length, py::arg("rate_hz") = d.rate_hz, py::arg("clock_khz") = spec.clock_khz,
      py::arg("realised_hz") = d.realised_hz, py::arg("realised_level") = d.realised_level, py::arg("f") = d.f,
      py::arg("f_chain") = chain_object(d.f_chain), py::arg("start") = d.start,
      py::arg("start_chain") = chain_object(d.start_chain));
}

}  // namespace

PYBIND11_MODULE(sig2920, m) {
  m.doc() = "The Intel 2920 toolchain's assembler, disassembler, engine and workbench for Python";
  m.attr("__version__") = sig2920::VERSION;
  // The bases matter to callers: AssemblyError is a ValueError, so one except clause catches it
  // together with the refusals of bad arguments, while StopError is a RuntimeError and stays apart
  // from them.
  assembly_error = py::reinterpret_borrow<py::object>(PyErr_NewException("sig2920.AssemblyError", PyExc_ValueError, nullptr));
  stop_error = py::reinterpret_borrow<py::object>(PyErr_NewException("sig2920.StopError", PyExc_RuntimeError, nullptr));
  m.attr("AssemblyError") = assembly_error;
  m.attr("StopError") = stop_error;

  // Registered ahead of the functions that take or return a Program, so that pybind11 can show its
  // Python name in their signatures.
  py::class_<Program>(m, "Program", "A 2920 program: 192 instructions and their 1152-byte code.")
      .def(py::init([](const py::bytes& code) { return Program::from_code(code); }), py::arg("code"),
           "The program of a code file's 1152 bytes.")
      .def_static(
          "from_file",
          [](const py::object& path_arg) {
            // fspath() accepts a str or a PathLike object and raises TypeError for other things,
            // such as a number.
            const std::string path = py::str(py::module_::import("os").attr("fspath")(path_arg));
            isa::Program program{};
            const sim::LoadResult loaded = sim::load_program(path.c_str(), program);
            if (loaded.error != sim::LoadError::None) {
              std::string message = text_of(sim::load_error_text(loaded, dos::cp866_from_utf8(path).c_str()));
              message = message.substr(0, message.find_last_not_of('\n') + 1);
              // A short file is a fault of its contents and raises ValueError. A missing one
              // raises FileNotFoundError and other failures OSError; since the former is a
              // subclass of the latter, except OSError catches both.
              if (loaded.error == sim::LoadError::TooShort) throw py::value_error(message);
              if (loaded.failure.missing()) {
                PyErr_SetString(PyExc_FileNotFoundError, message.c_str());
                throw py::error_already_set();
              }
              PyErr_SetString(PyExc_OSError, message.c_str());
              throw py::error_already_set();
            }
            // `code` is packed anew from the loaded instructions, one nibble to a byte, so it can
            // differ from the bytes on disk where those had bits set above the nibble; save() then
            // writes the packed form.
            std::string code;
            for (const isa::Instruction& in : program)
              for (const uint8_t b : isa::pack_instruction(in)) code += static_cast<char>(b);
            Program p = Program::from_code(code);
            // from_code() decoded the packed bytes, which keep just the low bits of a field: an
            // analog code of 255 would come back as 31 and read CND7 instead of ERR. The fields as
            // loaded are therefore put back.
            p.program = program;
            return p;
          },
          py::arg("path"), "The program of a code file (.SGC), as sigrun and sigsim load it.")
      .def_property_readonly("code", [](const Program& p) { return py::bytes(p.code); }, "The code file's 1152 bytes.")
      .def_readonly("listing", &Program::listing, "The listing (as sigasm NAME F writes it), None when not assembled here.")
      .def_readonly("diagnostics", &Program::diagnostics, "The lines of sigasm --strict, one per bad field.")
      .def_readonly("errors", &Program::errors, "Bad fields, as \"Ошибок: N\" counts them.")
      .def_readonly("instructions", &Program::instructions, "Instruction lines read (192 for a code file).")
      .def("save", [](const Program& p, const py::object& path) {
            // Writes `code` byte for byte in binary mode. An existing file is emptied on opening,
            // and an error in opening or writing reaches the caller as Python's own OSError.
            py::object file = py::module_::import("builtins").attr("open")(path, "wb");
            file.attr("write")(py::bytes(p.code));
            file.attr("close")();
          }, py::arg("path"), "Writes the code file.");

  // Arguments after kw_only() must be named, so new options can be added later without changing
  // the meaning of existing calls.
  m.def("assemble", &assemble, py::arg("source"), py::kw_only(), py::arg("strict") = false,
        py::arg("name") = py::none(),
        "Assembles a source: its text (str, or bytes in CP866) or a path to it. With strict=True a bad field "
        "raises AssemblyError with the --strict lines; a program longer than 192 instructions always does.");
  m.def("disassemble", &disassemble, py::arg("program"), "The program's 192 instructions as sigdis writes them, one a line.");
  m.def("run", &run, py::arg("program"), py::arg("passes") = py::none(), py::kw_only(), py::arg("inputs") = py::none(),
        py::arg("clock_khz") = sim::DEFAULT_CLOCK_KHZ, py::arg("cells") = py::none(), py::arg("overflow") = true,
        py::arg("hold") = false, py::arg("out") = py::none(), py::arg("dtype") = py::none(),
        "Runs the program from sigsim's start state for `passes` passes (default: the shortest input array, else 1). "
        "inputs: {IN: 1-D float64/float32 array, one sample a pass in full-scale units, or (AMP_MV, FREQ_HZ) or a list "
        "of them}. Returns outputs (passes x 8, q / 256, NaN where a pass had no OUT unless hold=True), cells (M0..M39, "
        "DAR), time_ms, passes, overflows; out= takes a C-contiguous array of passes x 8 to write them into; dtype=numpy.float32 gives floats (q / 256 is exact in either). An error stop raises StopError with the console's message and .result.");
  m.def("sweep", &sweep, py::arg("program"), py::arg("input") = 0, py::arg("output") = 0, py::kw_only(),
        py::arg("f1"), py::arg("f2"), py::arg("points") = 100, py::arg("amplitude_mv") = 1000,
        py::arg("settle") = py::none(), py::arg("clock_khz") = sim::DEFAULT_CLOCK_KHZ, py::arg("cells") = py::none(),
        py::arg("overflow") = true, py::arg("jobs") = py::none(),
        "The frequency response as sigrun --sweep measures it: arrays freq_hz, gain_db, phase_deg, residual_db, "
        "overflows, and the table as sigrun writes it.");
  m.def("spectrum", &spectrum, py::arg("values"), py::arg("rate_hz") = 1.0,
        "Levels in dB of a Hann-windowed series of values (full-scale units), as sigrun --spectrum: "
        "(frequencies at rate_hz samples a second, levels).");
  // The rate follows from the program's facts and the time step at this clock. It is the number to
  // hand to spectrum() as rate_hz for a series with one value a pass, such as a column of run()'s
  // outputs.
  m.def("pass_rate_hz", [](const Program& p, long clock_khz) {
          return workbench::pass_rate_hz(workbench::program_facts(p.program), sim::time_step_ms(static_cast<double>(clock_khz)));
        }, py::arg("program"), py::arg("clock_khz") = sim::DEFAULT_CLOCK_KHZ, "Passes a second at the clock.");

  // source, target and temp default to three different cells, M1, M2 and M3, and take a name or a
  // number.
  m.def("design_coefficient", &design_coefficient, py::arg("value"), py::kw_only(), py::arg("bits") = py::none(),
        py::arg("error") = py::none(), py::arg("source") = "M1", py::arg("target") = "M2", py::arg("temp") = "M3",
        py::arg("bound") = py::none(),
        "The chain of sigdesign coef for target = value x source (the temporary cell temp): to half a step of "
        "2^-bits (16 when neither is given) or within error; bound: |source| at most this. Gives lines (the "
        "instructions as sigdis writes them), value (realised), error (realised - asked), allowed, truncation_bound "
        "(steps of 2^-23 for |source| up to input_bound), steps, csd_steps and text (what sigdesign coef writes).");
  m.def("design_filter", &design_filter, py::arg("band"), py::arg("family"), py::arg("order"), py::kw_only(),
        py::arg("fc"), py::arg("fc2") = py::none(), py::arg("ripple") = py::none(), py::arg("stopband") = py::none(),
        py::arg("rate") = py::none(), py::arg("clock_khz") = design::DEFAULT_CLOCK_KHZ, py::arg("error") = py::none(),
        py::arg("scale") = py::none(), py::arg("name") = "FILTER.SGA", py::arg("points") = 400,
        "A filter as sigdesign filter BAND FAMILY ORDER --fc ... designs it (band: lowpass, highpass, bandpass, "
        "bandstop; family: butterworth, chebyshev1, chebyshev2, elliptic, bessel; scale: peak or l2). Gives source "
        "(the .SGA text sigdesign writes as `name`, CR LF line ends), program (it assembled), pass_length, rate_hz, "
        "clock_khz, sections, realised_error, single_precision_error, noise_bound, the ideal zeros, poles and gain, "
        "and the responses at `points` log-spaced frequencies: freq_hz, realised and ideal (complex), csv (the "
        "NAME-design.csv table).");
  m.def("design_oscillator", &design_oscillator, py::arg("freq"), py::kw_only(), py::arg("level") = py::none(),
        py::arg("rate") = py::none(), py::arg("clock_khz") = design::DEFAULT_CLOCK_KHZ, py::arg("error") = py::none(),
        py::arg("name") = "OSC.SGA",
        "A sine oscillator as sigdesign oscillator --freq designs it (level: its amplitude, full scale 1; error: "
        "the frequency's distance allowed, Hz). Gives source, program, pass_length, rate_hz, clock_khz, "
        "realised_hz, realised_level, f and f_chain (the loop coefficient), start and start_chain.");
}
