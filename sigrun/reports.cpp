/*
 * Turns the machine's state, the passes' outputs and the error stops into lines of plain text and
 * hands them to a C stream, which the caller opens, flushes and closes. Three of the writers
 * gather fields in a Line on the stack; its write() passes the text on and empties the buffer, so
 * text without a write() after it is lost. The stop message goes through the console writer
 * instead.
 */
#include "sigrun/reports.h"

#include "dos/console.h"
#include "sim/stop_messages.h"

namespace sigrun {

namespace {

// Builds one line of decimal fields without printf.
class Line {
 public:
  // The digits come out lowest first and are put back in reverse. The negation is done on the
  // unsigned value, so the lowest long long, which has no positive counterpart, works too. Zero
  // still gives one digit, because the body runs before the test.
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
    // The subtraction is done in int, so -32768 becomes 32768 without overflow. The sign is put by
    // hand, since the whole part of -1 / 256 is 0 and would lose it.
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

}  // namespace

void write_final_state(std::FILE* out, const sim::MachineState& state, long long passes, long long overflows) {
  Line line;
  for (int c = 0; c < isa::MEMORY_SIZE; ++c) {
    line.text(dos::format("M%02d ", c));
    line.integer(state.cells[static_cast<size_t>(c)]);
    line.put('\n');
    line.write(out);
  }
  line.text("DAR ");
  line.integer(state.cells[sim::DAR_INDEX]);
  line.put('\n');
  line.text(dos::format("TIME %.6f\n", state.sim_time));
  line.text("PASSES ");
  line.integer(passes);
  line.text("\nOVERFLOWS ");
  line.integer(overflows);
  line.put('\n');
  line.write(out);
}

void write_trace_line(std::FILE* out, long long pass, int instruction, size_t destination,
                      const sim::MachineState& state) {
  Line line;
  line.integer(pass);
  line.put(' ');
  line.integer(instruction);
  line.put(' ');
  line.integer(state.cells[destination]);
  line.put(' ');
  line.integer(state.cells[sim::DAR_INDEX]);
  line.put(' ');
  line.integer(state.input_sample);
  line.put(' ');
  line.integer(state.sign_change_flag);
  line.put(' ');
  line.integer(state.saturation_mode);
  line.put('\n');
  line.write(out);
}

void write_csv_row(std::FILE* out, long long pass, double sim_time, const sim::PassOutputs& outputs) {
  Line line;
  line.integer(pass);
  char number[64];
  std::snprintf(number, sizeof number, ",%.6f", sim_time);
  line.text(number);
  for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c) {
    line.put(',');
    // An output whose bit is clear leaves its field empty but keeps its comma, so the columns stay
    // aligned and a missing output differs from a sample of 0.
    if (outputs.written_mask & (1u << c)) line.sample(outputs.samples[static_cast<size_t>(c)]);
  }
  line.put('\n');
  line.write(out);
}

void write_stop_message(std::FILE* err, int16_t code, uint16_t argument) {
  dos::console_write(err, dos::format(sim::stop_message(code).data(), static_cast<unsigned>(argument)));
  dos::console_write(err, "\n");
}

}  // namespace sigrun
