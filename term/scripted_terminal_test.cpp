/*
 * Checks the scripted terminal through its public calls: the order of keys, the end of the script,
 * combined key codes, pauses, actions and the recorded bells, waits and refreshes. Each test
 * builds its own terminals, so no script or counter carries over.
 */
#include "term/scripted_terminal.h"

#include <gtest/gtest.h>

#include "term/keys.h"

namespace term {
namespace {

TEST(ScriptedTerminalTest, KeysComeInScriptOrder) {
  ScriptedTerminal t;
  t.push_text("a\x80");
  t.push_key(KEY_ENTER);
  t.push_extended(KEY_F7);
  t.add_keys({KEY_ESC, 8});
  // Seven codes come from six keys, since F7 is read as 0 and then 65. The 0x80 entry fails if a
  // text byte is sign-extended.
  const int expected[] = {'a', 0x80, 13, 0, 65, 27, 8};
  for (const int key : expected) {
    EXPECT_TRUE(t.key_waiting());
    EXPECT_EQ(t.read_key(), key);
  }
  EXPECT_FALSE(t.key_waiting());
  EXPECT_FALSE(t.exhausted());
  EXPECT_EQ(t.keys_read(), 7);
}

TEST(ScriptedTerminalTest, ReadingPastTheEndGivesTheFallbackAndMarksExhausted) {
  ScriptedTerminal t;
  EXPECT_EQ(t.read_key(), KEY_ESC);
  EXPECT_EQ(t.read_key(), KEY_ESC);
  EXPECT_TRUE(t.exhausted());
  ScriptedTerminal u;
  u.set_fallback_key('q');
  EXPECT_EQ(u.read_key(), 'q');
  EXPECT_TRUE(u.exhausted());
}

TEST(ScriptedTerminalTest, CombinedCodes) {
  struct Case {
    std::vector<int> keys;
    uint16_t code;
  };
  // The high byte is the scan code and the low byte the character: Enter is 0x1C and 0x0D. The
  // character 0x80 has scan code 0, and extended keys have character 0.
  const Case cases[] = {
      {{' '}, SPACE_BAR_CODE}, {{13}, 0x1C0D}, {{27}, 0x011B}, {{8}, 0x0E08}, {{'a'}, 0x1E61},
      {{'A'}, 0x1E41},         {{'1'}, 0x0231}, {{'!'}, 0x0221}, {{'/'}, 0x352F}, {{0x80}, 0x0080},
      {{0, KEY_F1}, 0x3B00},   {{0, KEY_DEL}, 0x5300},
  };
  for (const Case& c : cases) {
    ScriptedTerminal t;
    t.add_keys(c.keys);
    EXPECT_EQ(t.read_key_code(), c.code) << c.keys[0];
    EXPECT_FALSE(t.key_waiting()) << "both codes of an extended key are taken";
  }
}

TEST(ScriptedTerminalTest, PausesHoldKeyWaitingButNotReads) {
  ScriptedTerminal t;
  t.push_pause(3);
  t.push_key(' ');
  EXPECT_FALSE(t.key_waiting());
  EXPECT_FALSE(t.key_waiting());
  EXPECT_FALSE(t.key_waiting());
  EXPECT_TRUE(t.key_waiting());
  EXPECT_EQ(t.read_key(), ' ');

  // A read drops the whole pause at once, however many polls it has left.
  ScriptedTerminal u;
  u.push_pause(100);
  u.push_key('x');
  EXPECT_EQ(u.read_key(), 'x');
}

TEST(ScriptedTerminalTest, ActionsRunWhenReached) {
  ScriptedTerminal t;
  std::string seen;
  t.push_key('a');
  t.push_action([&seen](ScriptedTerminal& term) { seen = term.screen().row_text(1, 1, 2); });
  t.push_key('b');
  EXPECT_EQ(t.read_key(), 'a');
  // Written after 'a' is read and before 'b' is, so the action sees "hi" only if it runs during
  // the second read.
  t.screen().write("hi");
  // The action is still queued here too, but only keys are counted.
  EXPECT_EQ(t.keys_left(), 1u);
  EXPECT_EQ(t.read_key(), 'b');
  EXPECT_EQ(seen, "hi");
}

TEST(ScriptedTerminalTest, BellsWaitsAndRefreshesAreRecorded) {
  ScriptedTerminal t;
  t.bell();
  t.screen().write("\a");
  t.wait_seconds(2);
  t.wait_seconds(1);
  t.refresh();
  // One bell comes from bell() and one from '\a'. The total stays at 2 after the pending bells are
  // taken.
  EXPECT_EQ(t.bells(), 2);
  EXPECT_EQ(t.waits(), (std::vector<int>{2, 1}));
  EXPECT_EQ(t.refreshes(), 1);
  EXPECT_EQ(t.screen().take_bells(), 0) << "the terminal sounded them";
}

}  // namespace
}  // namespace term
