#include <gtest/gtest.h>

#include "platform/key_source.h"

namespace platform {
namespace {

using Kind = ScriptItem::Kind;

ScriptItem key(std::uint8_t ch, std::uint8_t scan = 0) { return ScriptItem{Kind::kKey, Key{ch, scan}, 0, {}}; }

struct Case {
  const char* script;
  std::vector<ScriptItem> items;
};

TEST(KeyScript, ParsesEveryTokenKind) {
  const std::vector<Case> cases = {
      {"ab", {key('a'), key('b')}},
      {"# a comment\nY\n", {key('Y')}},
      {"x\ny", {key('x'), key('y')}},  // line ends are not keys
      {"<Enter><esc><TAB><bs>", {key(13), key(27), key(9), key(8)}},
      {"<Up><Down><Left><Right>", {key(0, 72), key(0, 80), key(0, 75), key(0, 77)}},
      {"<Home><End><PgUp><PgDn><Ins><Del>",
       {key(0, 71), key(0, 79), key(0, 73), key(0, 81), key(0, 82), key(0, 83)}},
      {"<F1><F10><F11><F12>", {key(0, 59), key(0, 68), key(0, 133), key(0, 134)}},
      {"<S-F1><C-F1><A-F10>", {key(0, 84), key(0, 94), key(0, 113)}},
      {"<C-A><C-Z>", {key(1), key(26)}},
      {"<lt>>", {key('<'), key('>')}},
      {"<x80><x00>", {key(0x80), key(0)}},
      {"<scan:59>", {key(0, 59)}},
      {"\xC3\xA9", {key(0x82)}},  // é is code 130 in code page 437
      {"<idle>", {ScriptItem{Kind::kIdle, {}, 0, {}}}},
      {"<insert b: floppies/text2>", {ScriptItem{Kind::kInsert, {}, 'B', "floppies/text2"}}},
      {"<eject A:>", {ScriptItem{Kind::kEject, {}, 'A', {}}}},
  };
  for (const auto& c : cases) {
    std::vector<ScriptItem> items;
    std::string error;
    // Every row is checked, a bad one named, whatever the rows before it did.
    const bool parsed = parse_key_script(c.script, &items, &error);
    EXPECT_TRUE(parsed) << c.script << ": " << error;
    if (parsed) {
      EXPECT_EQ(items, c.items) << c.script;
    }
  }
}

TEST(KeyScript, BadTokensNameLineAndColumn) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ab<Bogus>", "line 1, column 3"},
      {"ok\nx<Enter", "line 2, column 2"},
      {"<scan:x>", "line 1, column 1"},
      {"<insert B:>", "line 1, column 1"},
      {"\xE2\x82\xAC", "line 1, column 1"},  // the euro sign is not in code page 437
  };
  for (const auto& [script, where] : cases) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(parse_key_script(script, &items, &error)) << script;
    EXPECT_NE(error.find(where), std::string::npos) << script << " -> " << error;
  }
}

TEST(KeyScript, FormatRoundTrips) {
  // A NUL, written as <x00> or raw, is a key of its own (character 0, no
  // scan code), not an extended key.
  const std::string script = std::string("a#<Enter>b<lt><F5><x01><idle><insert B: dir two><eject C:><x80><x00>") +
                             '\0' + "z";
  std::vector<ScriptItem> items, again;
  std::string error;
  ASSERT_TRUE(parse_key_script(script, &items, &error)) << error;
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[items.size() - 2], key(0));
  EXPECT_EQ(items[items.size() - 3], key(0));
  ASSERT_FALSE(items.empty());
  // The leading '#' must not turn into a comment.
  std::vector<ScriptItem> with_hash = {key('#'), key('a')};
  ASSERT_TRUE(parse_key_script(format_key_script(with_hash), &again, &error)) << error;
  EXPECT_EQ(again, with_hash);
  ASSERT_TRUE(parse_key_script(format_key_script(items), &again, &error)) << error;
  EXPECT_EQ(again, items);
}

}  // namespace
}  // namespace platform
