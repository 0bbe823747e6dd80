// The video definition's records, both ways: what encode writes, decode reads
// back; the extended-key prefix is a zero byte in the file and the character
// 128 in the key table.
#include <gtest/gtest.h>

#include "database/video_definition.h"

namespace {

TEST(VideoDefinition, EncodeAndDecodeAreInverses) {
  database::VideoDefinition v;
  v.mono = {0x07, 0x0F, 0x01, 0x07, 0x70, 0x0F, 0x70, 0x07, 0x0F, 0x07};
  v.colour = {0x1F, 0x1E, 0x1C, 0x1B, 0x4F, 0x1A, 0x3F, 0x17, 0x1F, 0xAB};
  v.texts = {"one", "two", ""};
  v.labels[3] = "Text";
  v.keys[0] = "\x08";
  v.keys[15] = std::string("\x03") + static_cast<char>(128) + "-";
  v.tune = "MBT180L16O4CEG>C";
  const std::vector<std::string> records = database::encode_video_definition(v);
  ASSERT_EQ(records.size(), 36u);
  for (const std::string& r : records) EXPECT_EQ(r.size(), 20u);
  EXPECT_EQ(records[1], "1F1E1C1B4F1A3F171FAB");
  EXPECT_EQ(records[30], std::string("\x03\0-", 3) + std::string(17, ' '));
  const database::VideoDefinition back = database::decode_video_definition(records);
  EXPECT_EQ(back.mono, v.mono);
  EXPECT_EQ(back.colour, v.colour);
  EXPECT_EQ(back.texts, v.texts);
  EXPECT_EQ(back.labels, v.labels);
  EXPECT_EQ(back.keys, v.keys);
  EXPECT_EQ(back.tune, v.tune);
}

TEST(VideoDefinition, AttributesReadAsTheirLeadingHexDigitsAndShortRecordsAsBlanks) {
  std::vector<std::string> records(2);
  records[0] = "7 0Fz9";  // "7 " is 7, "0F" 15, "z9" stops at once: 0
  const database::VideoDefinition v = database::decode_video_definition(records);
  EXPECT_EQ(v.mono[0], 7);
  EXPECT_EQ(v.mono[1], 15);
  EXPECT_EQ(v.mono[2], 0);
  EXPECT_EQ(v.colour[0], 0);
  EXPECT_EQ(v.tune, "");
}

}  // namespace
