// The terminal of the tests: keys come from a script of DOS key codes, the screen
// is only the model, bells are counted, waits are recorded and take no time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "term/terminal.h"

namespace term {

class ScriptedTerminal : public Terminal {
 public:
  // Script building. Codes are DOS key codes: a CP866 character, or 0 followed by
  // a scan code (push_extended adds both).
  void push_key(int code);
  void push_extended(int scan_code);
  void push_text(std::string_view cp866_text);  // one key per byte
  void add_keys(const std::vector<int>& codes);
  // The next `polls` calls of key_waiting answer false although keys remain (a run
  // that goes on for a while before the next key is typed); reads skip the pause.
  void push_pause(int polls);
  // Runs `action` when the script reaches it (before the next key is taken), for
  // looking at the screen or changing things in the middle of a script.
  void push_action(std::function<void(ScriptedTerminal&)> action);

  // The key given once the script has run out; ESC unless set otherwise. Every
  // read past the end returns it and sets exhausted(), so a console that never
  // finishes its script ends the test instead of hanging.
  void set_fallback_key(int code) { fallback_key_ = code; }
  bool exhausted() const { return exhausted_; }
  size_t keys_left() const;
  long keys_read() const { return keys_read_; }

  int read_key() override;
  bool key_waiting() override;
  uint16_t read_key_code() override;
  void wait_seconds(int seconds) override;
  void refresh() override;

  const std::vector<int>& waits() const { return waits_; }  // seconds of each wait
  long refreshes() const { return refreshes_; }  // explicit refresh() calls only, each showing the screen
  long bells() const { return screen_.total_bells(); }

 private:
  struct Entry {
    enum Kind { Key, Pause, Action } kind = Key;
    int value = 0;  // the key code, or the polls of a pause
    std::function<void(ScriptedTerminal&)> action;
  };
  // Drops pauses, runs actions; true when a key is at the front.
  bool settle();

  std::deque<Entry> script_;
  int fallback_key_ = KEY_ESC;
  bool exhausted_ = false;
  long keys_read_ = 0;
  std::vector<int> waits_;
  long refreshes_ = 0;
};

}  // namespace term
