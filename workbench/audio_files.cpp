// What every build knows of the audio files, with or without the libraries that
// read and write them: the format a name asks for, and how long audio inputs let
// a run last.
#include <climits>

#include "workbench/audio_in.h"
#include "workbench/audio_out.h"

namespace workbench {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

AudioFormat audio_format_of(const std::string& name) {
  const std::string n = lower(name);
  if (ends_with(n, ".wav")) return AudioFormat::Wav;
  if (ends_with(n, ".flac")) return AudioFormat::Flac;
  return AudioFormat::Unknown;
}

long long audio_bound_passes(const AudioInputs& inputs, const ProgramFacts& facts, double time_step_ms) {
  long long fewest = -1;
  for (size_t input = 0; input < inputs.size(); ++input) {
    if (!inputs[input] || facts.first_sample[input] < 0) continue;
    long long passes = inputs[input]->passes_within(time_step_ms * facts.pass_length, time_step_ms * facts.first_sample[input]);
    if (passes < 0) passes = LLONG_MAX;
    if (fewest < 0 || passes < fewest) fewest = passes;
  }
  return fewest;
}

}  // namespace workbench
