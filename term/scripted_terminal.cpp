/*
 * Plays a queue of keys, pauses and actions in place of a keyboard. Reads run or drop whatever
 * stands before the next key and then take it; polls only tell whether a key is next. When the
 * queue is empty, reads return the fallback key and set the exhausted flag.
 */
#include "term/scripted_terminal.h"

#include <utility>

#include "term/keys.h"

namespace term {

void ScriptedTerminal::push_key(int code) { script_.push_back(Entry{Entry::Key, code, {}}); }

void ScriptedTerminal::push_extended(int scan_code) {
  push_key(0);
  push_key(scan_code);
}

void ScriptedTerminal::push_text(std::string_view cp866_text) {
  // Without the cast, bytes from 0x80 up would become negative codes where char is signed.
  for (const char c : cp866_text) push_key(static_cast<unsigned char>(c));
}

void ScriptedTerminal::add_keys(const std::vector<int>& codes) {
  for (const int code : codes) push_key(code);
}

void ScriptedTerminal::push_pause(int polls) {
  if (polls > 0) script_.push_back(Entry{Entry::Pause, polls, {}});
}

void ScriptedTerminal::push_action(std::function<void(ScriptedTerminal&)> action) {
  script_.push_back(Entry{Entry::Action, 0, std::move(action)});
}

size_t ScriptedTerminal::keys_left() const {
  size_t n = 0;
  for (const Entry& e : script_) n += e.kind == Entry::Key ? 1 : 0;
  return n;
}

bool ScriptedTerminal::settle() {
  while (!script_.empty() && script_.front().kind != Entry::Key) {
    Entry e = std::move(script_.front());
    // The entry leaves the queue before its action runs, so the action may itself add to the
    // script.
    script_.pop_front();
    if (e.kind == Entry::Action && e.action) e.action(*this);
  }
  return !script_.empty();
}

int ScriptedTerminal::read_key() {
  screen_.take_bells();
  if (!settle()) {
    exhausted_ = true;
    return fallback_key_;
  }
  const int key = script_.front().value;
  script_.pop_front();
  ++keys_read_;
  return key;
}

bool ScriptedTerminal::key_waiting() {
  while (!script_.empty()) {
    Entry& e = script_.front();
    if (e.kind == Entry::Key) return true;
    if (e.kind == Entry::Pause) {
      // A pause of 2 answers false twice and is removed on the second call.
      if (--e.value > 0) return false;
      script_.pop_front();
      return false;
    }
    settle();
  }
  return false;
}

uint16_t ScriptedTerminal::read_key_code() {
  const int first = read_key();
  // A fallback key of 0 is not the start of a pair.
  if (first == 0 && !exhausted_) return combined_key_code(true, read_key());
  return combined_key_code(false, first);
}

void ScriptedTerminal::wait_seconds(int seconds) {
  screen_.take_bells();
  waits_.push_back(seconds);
}

void ScriptedTerminal::refresh() {
  ++refreshes_;
  screen_.take_bells();
  last_shown_ = std::chrono::steady_clock::now();
}

}  // namespace term
