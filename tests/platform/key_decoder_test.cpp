// The terminal key decoder: tables of bytes -> PC keys.
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::term {
namespace {

// A key that is a plain character, with its scan code left at 0. The casts here and below are
// needed because brace initialization refuses to narrow an int to a byte.
Key ch(int c) { return Key{static_cast<std::uint8_t>(c), 0}; }
// An extended key: the character is 0 and the scan code alone tells which key it is.
Key ext(int scan_code) { return Key{0, static_cast<std::uint8_t>(scan_code)}; }

// Turns keys into text, so that a failed comparison prints something readable. The brackets keep
// neighbours apart, so characters 1 and 3 cannot read like the single character 13, and the word
// scan tells ext(72) from ch(72).
std::string describe(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys)
    out += k.extended() ? "<scan " + std::to_string(k.scan) + ">" : "<" + std::to_string(k.ch) + ">";
  return out;
}

// Feeds all bytes at once, then signals the end of the short wait.
std::vector<Key> decode_all(const std::string& bytes) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.feed(bytes, &keys);
  d.timeout(&keys);
  // Once the wait has ended nothing may stay held, not even a sequence cut off in the middle. This
  // must be an EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_FALSE(d.pending());
  return keys;
}

// Feeds one byte at a time, as a slow link delivers them: the result must
// not depend on where the reads split the bytes.
std::vector<Key> decode_bytewise(const std::string& bytes) {
  KeyDecoder d;
  std::vector<Key> keys;
  // Each string is built by length, so that a zero byte is fed too. The wait ends only after the
  // last byte, so an ESC and what follows it still belong together across separate calls.
  for (char c : bytes) d.feed(std::string(1, c), &keys);
  d.timeout(&keys);
  return keys;
}

struct Case {
  const char* name;
  // A literal converted to a string ends at its first zero byte, so a row that needs one has to
  // build its string by length.
  std::string bytes;
  std::vector<Key> keys;
};

class KeyTable : public ::testing::TestWithParam<Case> {};

// Both comparisons use the same expected keys. If only the second fails, the result depends on
// where the bytes were split.
TEST_P(KeyTable, DecodesWholeAndSplit) {
  const Case& c = GetParam();
  EXPECT_EQ(describe(decode_all(c.bytes)), describe(c.keys)) << c.name;
  EXPECT_EQ(describe(decode_bytewise(c.bytes)), describe(c.keys)) << c.name << " (byte by byte)";
}

// A byte that spoils a UTF-8 character is not lost with it: after the lead byte C3 the parenthesis
// still arrives as a key. The literal before "b" is split because a hex escape takes in every hex
// digit that follows, so the b would become part of the escape.
const Case kPlain[] = {
    {"letters and digits", "aZ9 ~", {ch('a'), ch('Z'), ch('9'), ch(' '), ch('~')}},
    {"Enter is carriage return", "\r", {ch(13)}},
    {"Ctrl-J stays line feed", "\n", {ch(10)}},
    {"Backspace as DEL and as Ctrl-H", "\x7f\x08", {ch(8), ch(8)}},
    {"Tab", "\t", {ch(9)}},
    {"Ctrl-C is a key", "\x03", {ch(3)}},
    {"Ctrl-Z is a key", "\x1a", {ch(26)}},
    {"Ctrl-@ is the PC's scan code 3", std::string(1, '\0'), {ext(3)}},
    {"lone Esc after the wait", "\x1b", {ch(27)}},
    {"UTF-8 to code page 437", "\xc3\xa9\xc3\x84\xe2\x94\x80\xc2\xa0", {ch(0x82), ch(0x8E), ch(0xC4), ch(0xFF)}},
    {"PC glyph of a control code", "\xe2\x98\xba", {ch(1)}},
    {"character code page 437 lacks is dropped", "a\xe2\x82\xac" "b", {ch('a'), ch('b')}},
    {"malformed UTF-8 is dropped", "\xc3(\xff\x80z", {ch('('), ch('z')}},
    {"truncated UTF-8 at the end is dropped", "x\xe2\x94", {ch('x')}},
};
INSTANTIATE_TEST_SUITE_P(Plain, KeyTable, ::testing::ValuesIn(kPlain));

// The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl and turns Left into
// 115, and 3 is Alt and turns Up into 152. With 7, Ctrl and Alt together, Right gives Alt's 157;
// with 6, Ctrl and Shift, it gives Ctrl's 116.
const Case kCursorKeys[] = {
    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
    {"Home End letter forms", "\x1b[H\x1b[F\x1bOH\x1bOF", {ext(71), ext(79), ext(71), ext(79)}},
    {"numbered editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
     {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81), ext(71), ext(79)}},
    {"Shift with arrows is the plain key", "\x1b[1;2A\x1b[1;2D\x1b[a", {ext(72), ext(75), ext(72)}},
    {"Ctrl with cursor keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
     {ext(115), ext(116), ext(119), ext(117), ext(132), ext(118)}},
    {"Ctrl with Up Down Ins Del", "\x1b[1;5A\x1b[1;5B\x1b[2;5~\x1b[3;5~", {ext(141), ext(145), ext(146), ext(147)}},
    {"Alt with cursor keys", "\x1b[1;3A\x1b[1;3H\x1b[3;3~\x1b[6;3~", {ext(152), ext(151), ext(163), ext(161)}},
    {"Alt as an ESC before the sequence", "\x1b\x1b[A\x1b\x1bOD", {ext(152), ext(155)}},
    {"Ctrl-Alt ranks as Alt, Ctrl-Shift as Ctrl", "\x1b[1;7C\x1b[1;6C", {ext(157), ext(116)}},
    {"rxvt Ctrl arrows and suffixed keys", "\x1bOd\x1b[3^\x1b[2$", {ext(115), ext(147), ext(82)}},
    {"Shift-Tab", "\x1b[Z", {ext(15)}},
    {"keypad in application mode", "\x1bOM\x1bOp\x1bOk", {ch(13), ch('0'), ch('+')}},
};
INSTANTIATE_TEST_SUITE_P(Cursor, KeyTable, ::testing::ValuesIn(kCursorKeys));

// The numbers sent have gaps and the scan codes jump, so neither can be computed by one offset: 15
// is F5 and 17 is F6, while F10 is 68 and F11 is 133. F1 to F10 start at 59 plain, 84 with Shift,
// 94 with Ctrl and 104 with Alt, so Ctrl-F2 is 95.
const Case kFunctionKeys[] = {
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
    {"F1-F4 VT220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {ext(59), ext(60), ext(61), ext(62)}},
    {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
    {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
    {"Shift F1 F4 F5 F10 F11 F12", "\x1b[1;2P\x1b[1;2S\x1b[15;2~\x1b[21;2~\x1b[23;2~\x1b[24;2~",
     {ext(84), ext(87), ext(88), ext(93), ext(135), ext(136)}},
    {"Ctrl F1 F10 F11 F12", "\x1b[1;5P\x1b[21;5~\x1b[23;5~\x1b[24;5~", {ext(94), ext(103), ext(137), ext(138)}},
    {"Alt F1 F10 F11 F12", "\x1b[1;3P\x1b[21;3~\x1b[23;3~\x1b[24;3~", {ext(104), ext(113), ext(139), ext(140)}},
    {"SS3 with a modifier", "\x1bO2P\x1bO5Q", {ext(84), ext(95)}},
    {"Linux console Shift-F3..F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[34~",
     {ext(86), ext(87), ext(88), ext(89), ext(90), ext(93)}},
};
INSTANTIATE_TEST_SUITE_P(Function, KeyTable, ::testing::ValuesIn(kFunctionKeys));

// Alt yields the scan code of the key's position, so q and Q both give 16, and the exclamation
// mark gives the same 120 as the digit 1. ESC with a bracket could still begin a sequence, so only
// the end of the wait makes it Alt. Two ESCs before x give Esc and then Alt-x, unlike two ESCs
// before a whole cursor sequence, which give the cursor key with Alt.
const Case kAltKeys[] = {
    {"Alt letters either case", "\x1bq\x1bQ\x1b" "a\x1bz\x1bm\x1bp", {ext(16), ext(16), ext(30), ext(44), ext(50), ext(25)}},
    {"Alt digits and signs", "\x1b" "1\x1b" "0\x1b-\x1b=\x1b!", {ext(120), ext(129), ext(130), ext(131), ext(120)}},
    {"Alt punctuation", "\x1b'\x1b]\x1b;\x1b,\x1b/", {ext(40), ext(27), ext(39), ext(51), ext(53)}},
    {"Alt Backspace Enter Tab", "\x1b\x7f\x1b\r\x1b\t", {ext(14), ext(28), ext(165)}},
    {"ESC [ or ESC O alone is Alt with it", "\x1b[", {ext(26)}},
    {"Esc twice", "\x1b\x1b", {ch(27), ch(27)}},
    {"Esc then an Alt letter", "\x1b\x1bx", {ch(27), ext(45)}},
    {"Alt with a non-ASCII character is dropped whole", "\x1b\xc3\xa9z", {ch('z')}},
};
INSTANTIATE_TEST_SUITE_P(Alt, KeyTable, ::testing::ValuesIn(kAltKeys));

// Nothing of a sequence the decoder does not know may arrive as typed keys.
const Case kUnknown[] = {
    {"unknown CSI final", "\x1b[5z" "a", {ch('a')}},
    {"unknown number", "\x1b[99~" "a", {ch('a')}},
    {"private parameters", "\x1b[?1;2c" "a", {ch('a')}},
    {"too many parameters", "\x1b[1;5;7A" "a", {ch('a')}},
    {"mouse-like sub-parameters", "\x1b[1:2A" "a", {ch('a')}},
    {"unknown SS3", "\x1bOz" "a", {ch('a')}},
    {"keypad 5", "\x1b[E" "a", {ch('a')}},
    {"unknown console key", "\x1b[[Z" "a", {ch('a')}},
    {"sequence broken by a control byte", "\x1b[1;\r", {ch(13)}},
    {"sequence broken by a new one", "\x1b[12\x1b[A", {ext(72)}},
    {"unfinished sequence at the end", "a\x1b[1;5", {ch('a')}},
    {"Alt with a control key", "\x1b\x01" "b", {ch('b')}},
};
// The letter after a sequence shows that the decoder has found its end and reads normally again. A
// byte that breaks a sequence off keeps its own meaning: the carriage return arrives as Enter, and
// a new ESC starts the next sequence.
INSTANTIATE_TEST_SUITE_P(Unknown, KeyTable, ::testing::ValuesIn(kUnknown));

TEST(KeyDecoder, HoldsAnEscUntilTheWaitEnds) {
  KeyDecoder d;
  std::vector<Key> keys;
  // The letter comes out at once; only the ESC is held, as it may be Esc itself or the start of a
  // sequence.
  d.feed("a\x1b", &keys);
  EXPECT_EQ(describe(keys), describe({ch('a')}));
  EXPECT_TRUE(d.pending());
  d.feed("[", &keys);
  d.feed("1;5", &keys);
  EXPECT_TRUE(d.pending());
  // feed appends to the list, so a size of 1 means that none of the held bytes has come out as a
  // key.
  EXPECT_EQ(keys.size(), 1u);
  d.feed("D", &keys);
  EXPECT_FALSE(d.pending());
  // The final D completes Ctrl-Left, scan code 115, without any call of timeout.
  EXPECT_EQ(describe(keys), describe({ch('a'), ext(115)}));
  // Nothing held: the end of the wait adds nothing.
  d.timeout(&keys);
  EXPECT_EQ(keys.size(), 2u);
}

TEST(KeyDecoder, AnOverlongSequenceIsSkippedToItsEnd) {
  KeyDecoder d;
  std::vector<Key> keys;
  // No timeout is called in this test, so the length alone must make the decoder stop holding the
  // bytes.
  d.feed("\x1b[" + std::string(100, '1'), &keys);
  EXPECT_FALSE(d.pending()) << "an endless sequence must not be held without bound";
  // The skipping has to last across calls: the remaining digits and the tilde that ends the
  // sequence are dropped, and x is the first key again.
  d.feed(std::string(50, '2') + "~x", &keys);
  EXPECT_EQ(describe(keys), describe({ch('x')}));
}

}  // namespace
}  // namespace platform::term
