// The option table read as getopt_long reads options, with sigrun's own messages.
#include "sigrun/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dos/cp866.h"
#include "testing/test_support.h"
#include "workbench/sweep.h"

namespace sigrun {
namespace {

using sigtest::ru;

// The options that a case looks at, as one line.
std::string describe(const Options& o) {
  // The code file is printed even when it is empty, so --help alone gives "code= help", while the
  // other parts appear only when set. The order of the parts is fixed here and not taken from the
  // command line: {"-n", "2", "--", "--quiet"} gives "code=--quiet passes=2". Expected strings in
  // the tables below have to follow this order.
  std::string d = "code=" + o.code_file;
  if (o.passes) d += " passes=" + std::to_string(*o.passes);
  if (o.clock_khz) d += " clock=" + std::to_string(*o.clock_khz);
  // Sines are listed in the order they are held and none is merged, so two for the same input both
  // show: "0:1000:50" followed by "0:-5:1" gives two sine parts.
  for (const SineOption& s : o.sines)
    d += " sine=" + std::to_string(s.input) + ":" + std::to_string(s.generator.amplitude_mv) + ":" +
         std::to_string(s.generator.frequency_hz);
  // The index in tables is the input number, so --table=2:x.tbl prints "table2=x.tbl". Slots that
  // hold no name are passed over, and tables come out by input rather than by their place on the
  // command line.
  for (size_t i = 0; i < o.tables.size(); ++i)
    if (o.tables[i]) d += " table" + std::to_string(i) + "=" + *o.tables[i];
  if (o.config_file) d += " config=" + *o.config_file;
  // The word is printed as the stored signed integer, not as it was typed. M5=0.5 shows as
  // 4194304, which is 0.5 * 8388608, and DAR=0x800000 shows as -8388608, the 24-bit pattern with
  // its top bit read as the sign.
  for (const auto& [cell, word] : o.sets) d += " set" + std::to_string(cell) + "=" + std::to_string(word);
  if (o.no_overflow) d += " no-overflow";
  if (o.stop_on_overflow) d += " stop-on-overflow";
  if (o.csv_file) d += " csv=" + *o.csv_file;
  if (o.trace_file) d += " trace=" + *o.trace_file;
  if (o.quiet) d += " quiet";
  if (o.help) d += " help";
  if (o.version) d += " version";
  // The brackets mark where the file name ends, since the name may itself hold colons:
  // "1:a:b.wav:" prints as "[a:b.wav:]0". The channel is printed in every case, as 0 when none was
  // given.
  for (const AudioInputOption& a : o.audio_inputs)
    d += " audio=" + std::to_string(a.input) + "[" + a.file + "]" + std::to_string(a.channel);
  // A missing rate prints nothing after the bracket, which keeps "no rate given" distinct from any
  // number: "[out.wav]" against "[out.flac]48000".
  if (o.audio_out) d += " audio-out=[" + o.audio_out->file + "]" + (o.audio_out->rate_hz ? std::to_string(*o.audio_out->rate_hz) : "");
  // The point count is shown even when the command line left it out, so a case with four fields
  // also checks the default: "0:1:10:3900" prints "0:1:10:3900:100".
  if (o.sweep)
    d += " sweep=" + std::to_string(o.sweep->input) + ":" + std::to_string(o.sweep->output) + ":" +
         std::to_string(o.sweep->f1_hz) + ":" + std::to_string(o.sweep->f2_hz) + ":" + std::to_string(o.sweep->points);
  if (o.amplitude_mv) d += " amplitude=" + std::to_string(*o.amplitude_mv);
  // The test is whether a value was given, not whether it is nonzero, so --settle=0 prints
  // "settle=0" instead of vanishing.
  if (o.settle) d += " settle=" + std::to_string(*o.settle);
  if (o.spectrum) d += " spectrum";
  if (o.plot_file) d += " plot=" + *o.plot_file;
  if (o.jobs) d += " jobs=" + std::to_string(*o.jobs);
  return d;
}

// The outcome of one parse, held as plain strings so that a case can compare it whole. After a
// refusal options is empty and err holds the message.
struct Parsed {
  int status;
  std::string options;  // describe() when the arguments were taken
  std::string err;
};

// Runs parse_options on one command line, with its messages caught in memory instead of going to
// the terminal. The character set is forced first, so that the bytes compared with the expected
// texts do not depend on the environment the tests are started in.
Parsed parse(const std::vector<std::string>& args) {
  ::setenv("SIG_CHARSET", "cp866", 1);
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream allocates the buffer itself and stores its address and length through these two
  // pointers. They may be relied on only after a flush or a close.
  std::FILE* err = ::open_memstream(&buffer, &size);
  Messages messages(err);
  Options options;
  const int status = parse_options(args, options, messages);
  // Closing comes before the buffer is read: it writes out what is still pending and settles
  // buffer and size. The buffer outlives the stream and belongs to the caller from here on.
  std::fclose(err);
  // Options are described only on status 0, because a refusal may come after some of them were
  // already stored. The text is copied by its length, so the buffer can be freed on the next line.
  Parsed p{status, status == 0 ? describe(options) : "", std::string(buffer, size)};
  std::free(buffer);
  return p;
}

// Accepted command lines. Each case wants status 0, the exact describe() line and no message at
// all, so an option set by mistake fails a case just as a missing one does.
TEST(SigrunOptions, ValuesJoinedOrFollowing) {
  const struct {
    std::vector<std::string> args;
    std::string options;
  } cases[] = {
      {{"C", "-n", "5"}, "code=C passes=5"},
      {{"C", "-n5"}, "code=C passes=5"},
      {{"-n5", "C"}, "code=C passes=5"},
      {{"C", "--passes", "7"}, "code=C passes=7"},
      {{"C", "--passes=7"}, "code=C passes=7"},
      {{"C", "-n", "2", "-n", "3"}, "code=C passes=3"},  // the last one counts
      {{"C", "--clock=2000"}, "code=C clock=2000"},
      {{"C", "--sine=0:1000:50", "--sine", "0:-5:1"}, "code=C sine=0:1000:50 sine=0:-5:1"},
      {{"C", "--table=2:x.tbl"}, "code=C table2=x.tbl"},
      {{"C", "--table", "0:a=b"}, "code=C table0=a=b"},
      {{"C", "--config=a.cnf"}, "code=C config=a.cnf"},
      // Only the first '=' ends the option's name.
      {{"C", "--set=M5=0.5", "--set", "DAR=0x800000"}, "code=C set5=4194304 set40=-8388608"},
      {{"C", "--csv=-", "--trace", "-"}, "code=C csv=- trace=-"},
      // A value that starts with '-' is still the value.
      {{"C", "--csv", "-n"}, "code=C csv=-n"},
      {{"C", "--no-overflow", "--stop-on-overflow", "--quiet"}, "code=C no-overflow stop-on-overflow quiet"},
      // "--" ends the options; "-" alone is a name.
      {{"--", "-n"}, "code=-n"},
      {{"-n", "2", "--", "--quiet"}, "code=--quiet passes=2"},
      {{"-"}, "code=-"},
      // --help ends the reading: what follows is not looked at.
      {{"--help", "--bogus"}, "code= help"},
      {{"C", "-n5", "--help", "-n", "0"}, "code=C passes=5 help"},
      {{"-h"}, "code= help"},
      {{"-V", "--bogus"}, "code= version"},
      {{"--version", "--help"}, "code= version"},  // the first of the two ends the reading
      {{"C", "-h", "-V"}, "code=C help"},
      // An empty file name is a name too (the run then cannot open it).
      {{"C", "--csv", "a.csv", "--csv", ""}, "code=C csv="},
      {{"C", "--trace="}, "code=C trace="},
      {{"C", "--config", ""}, "code=C config="},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    // The message is added to the failure text, since a refused case would otherwise show only an
    // empty options string.
    EXPECT_EQ(p.status, 0) << c.options << ": " << p.err;
    EXPECT_EQ(p.options, c.options);
    EXPECT_EQ(p.err, "") << c.options;
  }
}

// Refused command lines, each with its full message. An empty value leaves two spaces in a row in
// the text, which are meant. What is joined to a short option is its value as it stands, so "-n=5"
// is refused for the value "=5" and not read as 5.
TEST(SigrunOptions, Refusals) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"C", "--passes"}, ru("Параметру --passes не хватает значения\n")},
      {{"C", "-n"}, ru("Параметру -n не хватает значения\n")},
      {{"C", "--csv"}, ru("Параметру --csv не хватает значения\n")},
      {{"C", "--passes="}, ru("Неверное значение  параметра --passes\n")},
      {{"C", "-n", ""}, ru("Неверное значение  параметра -n\n")},
      {{"C", "-n=5"}, ru("Неверное значение =5 параметра -n\n")},
      {{"C", "-n5x"}, ru("Неверное значение 5x параметра -n\n")},
      {{"C", "-n", "-5"}, ru("Неверное значение -5 параметра -n\n")},
      {{"C", "--clock=0"}, ru("Неверное значение 0 параметра --clock\n")},
      {{"C", "--sine="}, ru("Неверное значение  параметра --sine\n")},
      {{"C", "--set="}, ru("Неверное значение  параметра --set\n")},
      {{"C", "--table=0:"}, ru("Неверное значение 0: параметра --table\n")},
      {{"C", "--table=1:a", "--table", "1:b"}, ru("Для входа IN1 файл данных указан дважды\n")},
      // A value given to an option that takes none is refused as a bad value.
      {{"C", "--quiet=x"}, ru("Неверное значение x параметра --quiet\n")},
      {{"C", "--no-overflow="}, ru("Неверное значение  параметра --no-overflow\n")},
      // Unknown options are named as typed, with what is joined to them.
      {{"C", "--bogus"}, ru("Неизвестный параметр --bogus\n")},
      {{"C", "--bogus=3"}, ru("Неизвестный параметр --bogus=3\n")},
      {{"C", "--pass", "5"}, ru("Неизвестный параметр --pass\n")},  // no abbreviations
      {{"C", "--Passes=5"}, ru("Неизвестный параметр --Passes=5\n")},
      {{"C", "-x"}, ru("Неизвестный параметр -x\n")},
      {{"C", "-x5"}, ru("Неизвестный параметр -x5\n")},
      {{"C", "-N5"}, ru("Неизвестный параметр -N5\n")},
      // -h and -V take no value: nothing may be joined to them.
      {{"C", "-hx"}, ru("Неизвестный параметр -hx\n")},
      {{"C", "-Vh"}, ru("Неизвестный параметр -Vh\n")},
      {{"C", "--version=2"}, ru("Неверное значение 2 параметра --version\n")},
      {{"C", "-v"}, ru("Неизвестный параметр -v\n")},
      {{"C", "---passes"}, ru("Неизвестный параметр ---passes\n")},
      {{"C", "--=5"}, ru("Неизвестный параметр --=5\n")},
      // Names: one code file; after "--" everything is a name.
      {{"C", "D"}, ru("Лишний аргумент D\n")},
      {{"C", "--", "-n5"}, ru("Лишний аргумент -n5\n")},
      {{"-n5"}, ru("Не указан файл с кодами 2920 (sigrun --help)\n")},
      {{"--"}, ru("Не указан файл с кодами 2920 (sigrun --help)\n")},
      // The first refusal on the command line is the one said.
      {{"C", "--bogus", "-n"}, ru("Неизвестный параметр --bogus\n")},
      {{"C", "-n", "0", "--bogus"}, ru("Неверное значение 0 параметра -n\n")},
      // Checks of the whole command line come after every option was read.
      {{"C", "--sine=0:1:1", "--table=1:x"}, ru("Параметры --sine и --table нельзя сочетать\n")},
      {{"C", "--config=c", "--table=1:x"}, ru("Параметр --config нельзя сочетать с --sine и --table\n")},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.status, SIGRUN_USAGE) << c.err;
    // The whole output is compared, so a second message after the first refusal would fail the
    // case too.
    EXPECT_EQ(p.err, c.err);
  }
}

// Accepted forms of the audio, sweep, spectrum and plot options. Sources of different kinds may be
// combined when each has its own input, as --audio on 0 with --table on 1. A repeated --audio-out
// replaces the earlier one entirely: "a:b.wav" then "c.wav:1" leaves c.wav at rate 1.
TEST(SigrunOptions, WorkbenchForms) {
  const struct {
    std::vector<std::string> args;
    std::string options;
  } cases[] = {
      {{"C", "--audio", "0:in.wav"}, "code=C audio=0[in.wav]0"},
      {{"C", "--audio=3:in.flac:1"}, "code=C audio=3[in.flac]1"},
      // A file name may hold ':' unless it ends in ':' and digits.
      {{"C", "--audio", "1:a:b.wav"}, "code=C audio=1[a:b.wav]0"},
      {{"C", "--audio", "1:a:b.wav:", "--audio", "2:c:7"}, "code=C audio=1[a:b.wav:]0 audio=2[c]7"},
      {{"C", "--audio", "0:x.wav", "--sine", "1:5:5", "--audio", "2:y.wav"},
       "code=C sine=1:5:5 audio=0[x.wav]0 audio=2[y.wav]0"},
      {{"C", "--audio", "0:x.wav", "--table", "1:t.tbl"}, "code=C table1=t.tbl audio=0[x.wav]0"},
      {{"C", "--audio-out", "out.wav"}, "code=C audio-out=[out.wav]"},
      {{"C", "--audio-out=out.flac:48000"}, "code=C audio-out=[out.flac]48000"},
      {{"C", "--audio-out", "a:b.wav", "--audio-out", "c.wav:1"}, "code=C audio-out=[c.wav]1"},
      {{"C", "--sweep", "0:1:10:3900"}, "code=C sweep=0:1:10:3900:100"},
      {{"C", "--sweep=3:7:1:32767:10000", "--amplitude", "2000", "--settle=0", "--jobs", "1"},
       "code=C sweep=3:7:1:32767:10000 amplitude=2000 settle=0 jobs=1"},
      {{"C", "--sweep", "0:0:1:2:2", "--sine", "1:100:5", "--plot", "b.svg", "--csv", "b.csv"},
       "code=C sine=1:100:5 csv=b.csv sweep=0:0:1:2:2 plot=b.svg"},
      {{"C", "--spectrum", "--settle", "1000000000", "-n", "5"}, "code=C passes=5 settle=1000000000 spectrum"},
      {{"C", "--plot=w.svg", "-n", "5"}, "code=C passes=5 plot=w.svg"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.status, 0) << c.options << ": " << p.err;
    EXPECT_EQ(p.options, c.options);
    EXPECT_EQ(p.err, "") << c.options;
  }
}

// Several cases sit one past a limit: input 4 after 3, channel 1024 after 1023, rate 768001 after
// 768000. For --sweep the message depends on the field at fault: a bad frequency ("0:0:a:9") gets
// the frequency range, a bad input ("x:0:1:9") the expected form. One input may not have two
// sources, even of different kinds.
TEST(SigrunOptions, WorkbenchRefusals) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"C", "--audio", "in.wav"},
       ru("Неверное значение in.wav параметра --audio: нужно IN:FILE или IN:FILE:CHANNEL, IN 0..3, CHANNEL 0..1023\n")},
      {{"C", "--audio", "4:in.wav"},
       ru("Неверное значение 4:in.wav параметра --audio: нужно IN:FILE или IN:FILE:CHANNEL, IN 0..3, CHANNEL 0..1023\n")},
      {{"C", "--audio", "0:"},
       ru("Неверное значение 0: параметра --audio: нужно IN:FILE или IN:FILE:CHANNEL, IN 0..3, CHANNEL 0..1023\n")},
      {{"C", "--audio", "0::1"},
       ru("Неверное значение 0::1 параметра --audio: нужно IN:FILE или IN:FILE:CHANNEL, IN 0..3, CHANNEL 0..1023\n")},
      {{"C", "--audio", "0:a.wav:1024"},
       ru("Неверное значение 0:a.wav:1024 параметра --audio: нужно IN:FILE или IN:FILE:CHANNEL, IN 0..3, CHANNEL 0..1023\n")},
      {{"C", "--audio", "0:a.wav", "--audio", "0:b.wav"}, ru("Для входа IN0 источник сигнала указан дважды\n")},
      {{"C", "--audio", "2:a.wav", "--sine", "2:1:1"}, ru("Для входа IN2 источник сигнала указан дважды\n")},
      {{"C", "--audio", "1:a.wav", "--table", "1:t"}, ru("Для входа IN1 источник сигнала указан дважды\n")},
      {{"C", "--audio-out", "a.wav:0"}, ru("Неверное значение a.wav:0 параметра --audio-out: частота 1..768000 Гц\n")},
      {{"C", "--audio-out", "a.wav:768001"},
       ru("Неверное значение a.wav:768001 параметра --audio-out: частота 1..768000 Гц\n")},
      {{"C", "--sweep", "0:0:10:9:5"}, ru("Неверное значение 0:0:10:9:5 параметра --sweep: F1 должна быть меньше F2\n")},
      {{"C", "--sweep", "0:0:a:9"}, ru("Неверное значение 0:0:a:9 параметра --sweep: частоты 1..312468 Гц\n")},
      {{"C", "--sweep", "x:0:1:9"},
       ru("Неверное значение x:0:1:9 параметра --sweep: нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT\n")},
      {{"C", "--spectrum", "--jobs", "3"}, ru("Параметр --jobs действует только с --sweep\n")},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.status, SIGRUN_USAGE) << c.err;
    EXPECT_EQ(p.err, c.err);
  }
}

// Each option has one row, and no two rows share a name.
TEST(SigrunOptions, TableRows) {
  std::set<std::string_view> long_names;
  std::set<char> short_names;
  for (const OptionRow& row : option_table()) {
    // insert() reports false in second when the name is already in the set, which is how a
    // duplicate row shows.
    EXPECT_TRUE(long_names.insert(row.long_name).second) << row.long_name;
    // Zero stands for a row without a short name. Such rows are left out, or the second of them
    // would count as a duplicate of the first.
    if (row.short_name != 0) {
      EXPECT_TRUE(short_names.insert(row.short_name).second) << row.long_name;
    }
    EXPECT_NE(row.take, nullptr) << row.long_name;
    // The usage line names the option.
    EXPECT_NE(row.usage.find("--" + std::string(row.long_name)), std::string_view::npos) << row.long_name;
    EXPECT_EQ(row.usage.back(), '\n') << row.long_name;
  }
}

// The bounds a usage line gives are those its option takes: each end is taken and
// the numbers past it refused; the defaults it names are those a run takes.
TEST(SigrunOptions, UsageSaysTheBoundsAndDefaultsTheOptionsTake) {
  const struct {
    const char* option;
    const char* usage;  // what the option's usage line says
    std::string low, high;  // the ends; "" for none to try
    // Builds a full option value with the number in the place under test: for sine, 3 becomes
    // "3:1000:50", whose other fields are acceptable, so only the input can cause a refusal. Null
    // means that only the usage text is checked.
    std::string (*value)(const std::string& number);  // the option's value around a number
  } cases[] = {
      {"passes", "(1..1000000000, по умолчанию 1)", "1", "1000000000", [](const std::string& n) { return n; }},
      {"clock", "(1..9999, по умолчанию 6000)", "1", "9999", [](const std::string& n) { return n; }},
      {"sine", "IN (0..3)", "0", "3", [](const std::string& n) { return n + ":1000:50"; }},
      {"sweep", "(100)", "", "", nullptr},
      {"amplitude", "(по умолчанию 1000)", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string option = std::string("--") + c.option;
    for (const OptionRow& row : option_table()) {
      if (row.long_name != c.option) continue;
      EXPECT_NE(row.usage.find(c.usage), std::string::npos) << row.usage;
    }
    // This has to come before the ends are converted: rows without a value function have empty
    // ends, and std::stoll throws on an empty string.
    if (c.value == nullptr) continue;
    // A code file is part of the command line because its absence is a refusal of its own, which
    // would make every number look refused. The value goes as a separate argument, so one that
    // starts with '-', such as "-1:1000:50", is still read as the value.
    const auto taken = [&](long long n) { return parse({"P.SGC", option, c.value(std::to_string(n))}).status == 0; };
    const long long low = std::stoll(c.low), high = std::stoll(c.high);
    EXPECT_TRUE(taken(low));
    EXPECT_TRUE(taken(high));
    // For passes this tries 0 and then 1000000001, next to the accepted 1 and 1000000000. For sine
    // the number below the range is -1.
    EXPECT_FALSE(taken(low - 1));
    EXPECT_FALSE(taken(high + 1));
  }
  // The settle a sweep takes without --settle, as the usage says it.
  for (const OptionRow& row : option_table()) {
    if (row.long_name != "settle") continue;
    // The expected text is built from the function that supplies the default, so changing that
    // default without changing the usage line fails here.
    const std::string said = "--sweep (по умолчанию " + std::to_string(workbench::default_settle_passes()) + ")";
    EXPECT_NE(row.usage.find(said), std::string::npos) << row.usage;
  }
}

}  // namespace
}  // namespace sigrun
