// The record layouts against hand-made byte fixtures: every field at its
// offset in its encoding, reals rounded to two decimals, carried fields and
// bytes of no field surviving a read and a write byte for byte, and records
// that do not fit refused.
#include "database/layouts.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/database_fixtures.h"
#include "runtime/error.h"
#include "runtime/numbers.h"

namespace {

using namespace database;
using namespace database::layout;

using database_test::configuration;
using database_test::raw;
using database_test::record;

// Sorts the fields of a layout by offset and walks them: each must start where the one before it
// ended, and the last must end at the record's extent. A field added or widened without moving its
// neighbours fails here. The check is a generic lambda because the layouts differ in type.
TEST(Layouts, EveryTableLiesEndToEndWithoutGapsOrOverlaps) {
  const Widths w{15, 30, 40};
  auto check = [&](const auto& layout, int expected_extent) {
    std::vector<std::pair<int, int>> spans;
    // Offsets and widths can depend on the key, text and extension widths, so they are resolved to
    // plain numbers before they are compared.
    for (const auto& f : layout.fields) spans.emplace_back(resolve(f.offset, w), resolve(f.width, w));
    std::sort(spans.begin(), spans.end());
    int end = 0;
    for (const auto& [offset, width] : spans) {
      // A gap makes the offset larger than the running end, an overlap makes it smaller.
      EXPECT_EQ(offset, end) << layout.name;
      end = offset + width;
    }
    EXPECT_EQ(end, expected_extent) << layout.name;
    // The extent is worked out apart from the walk above, so both ways of finding the length have
    // to agree.
    EXPECT_EQ(extent(layout, w), expected_extent) << layout.name;
  };
  check(config_record(), 256);
  check(config_drives(), 255);
  check(text_header(), 8);
  // The 10 is five two-byte integers: link, ext_record, number, previous and next.
  check(text_record(), 15 + 30 + 10);
  check(ext_header(), 4);
  check(ext_record(), 40 + 2);
  check(code_key_header(), 3);
  check(code_key_entry(), 36);  // 1 + 1 + 15 + 15 + 2 + 2
  check(index_entry(), 22);
  // One byte more than the index entry, for the index floppy.
  check(new_key_record(), 23);
}

// Each expected value is read off the bytes in configuration(). The fields of this record lie at
// fixed places, so the widths are passed empty.
TEST(Layouts, TheConfigurationRecordUnpacksFieldByField) {
  vrtools::SharedBlock b;
  unpack(config_record(), {}, configuration(), b, "XRREFR.DDF");
  EXPECT_EQ(b.updateDate, "\x1A\x0C\x18");
  EXPECT_EQ(b.textFloppySize, 1457664);
  // The last two bytes are 20 8F: the mantissa with its implied top bit is 0.625 and the exponent
  // 8F less 80 is 15, so 0.625 x 2^15 = 20480.
  EXPECT_EQ(b.rb3, 20480);
  EXPECT_EQ(b.indexCapacity, 300000);
  EXPECT_EQ(b.carried27, "VORA REFERENCE LIBRARY                  ");  // texts as they stand
  EXPECT_EQ(b.carried109 + b.carried110 + b.carried111, "YN1");
  EXPECT_FLOAT_EQ(b.carried112, 12.35f);  // rounded to two decimals
  // The fixture leaves these four bytes zero, and an exponent byte of zero means the value 0 in
  // this format.
  EXPECT_FLOAT_EQ(b.carried116, 0.0f);
  // E0 82: the top bit of E0 is the sign, the mantissa with its implied bit is 0.875 and the
  // exponent is 2, so the value is -(0.875 x 4) = -3.5.
  EXPECT_FLOAT_EQ(b.carried120, -3.5f);
  EXPECT_DOUBLE_EQ(b.carried124, 1234.56);
  EXPECT_DOUBLE_EQ(b.carried132, 0.1);
  // Stored as 99.999, so the rounding to two decimals carries into the whole part.
  EXPECT_DOUBLE_EQ(b.carried140, 100.0);
  EXPECT_EQ(b.keyLength, 15);
  EXPECT_EQ(b.extLength, 40);
  EXPECT_EQ(b.carried152, 7);
  EXPECT_EQ(b.programDrive, "A:");
  EXPECT_EQ(b.indexDrive, "B:");
  EXPECT_EQ(b.textDrive, "B:");
  EXPECT_EQ(b.textLength, 30);
  EXPECT_EQ(b.carried192 + b.soundFlag + b.carried194 + b.carried195 + b.installType + b.hardDrive, "xNyzHC");
  EXPECT_EQ(b.carried198 + b.carried199 + b.carried200, "123");
  EXPECT_DOUBLE_EQ(b.carried201, 5);
  EXPECT_EQ(b.dbTitle, "SAMPLE    ");
  EXPECT_EQ(b.filePrefix, "AB  ");
  EXPECT_EQ(b.videoMode, 3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.carried224[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(b.carried234, "Q");
  // Two bytes, low byte first: 5F 02 is 2 x 256 + 95 = 607. The two bytes before them belong to no
  // variable and are checked by the write tests.
  EXPECT_EQ(b.cursorShape, 607);
  std::string seven;
  for (const auto& s : b.carried239) seven += s;
  EXPECT_EQ(seven, "abcdefg");
}

// Covers both ways to pack: over the bytes as read, where nothing may change, and over a blank
// buffer, which shows which bytes come from the variables and which from the buffer.
TEST(Layouts, AConfigurationReadAndWrittenBackIsByteIdentical) {
  const std::string original = configuration();
  vrtools::SharedBlock b;
  unpack(config_record(), {}, original, b, "XRREFR.DDF");
  // Packed into a buffer that holds the record as read (RECIO's case) ...
  std::string same = original;
  // The single at 112 was read as 12.35 but its bytes say 12.345, and they must survive. Writing
  // every real anew from its variable would break this, so the buffer has to hold the record as
  // read.
  pack(config_record(), {}, b, same, "XRREFR.DDF");
  EXPECT_EQ(same, original);
  // ... and into a blank buffer: every field comes from its variable, the
  // kept bytes stay as the buffer had them. (Reals are left out: a value
  // that is not two-decimal, or holds more bits than a double, is written
  // anew there.)
  std::string blank(256, '\0');
  pack(config_record(), {}, b, blank, "XRREFR.DDF");
  for (std::size_t i = 0; i < 256; ++i) {
    // The bytes of no variable: 67 to 78, 235 and 236, and 246 to the end. Packing into a blank
    // buffer loses them, which is why a caller must start from the record it read.
    const bool kept = (i >= 67 && i < 79) || i == 235 || i == 236 || i >= 246;
    // Three doubles from 3, three singles and three doubles from 112 (12 + 24 = 36 bytes), and one
    // double at 201.
    const bool real = (i >= 3 && i < 27) || (i >= 112 && i < 148) || (i >= 201 && i < 209);
    if (kept) {
      EXPECT_EQ(blank[i], '\0') << "byte " << i;
    } else if (!real) {
      EXPECT_EQ(blank[i], original[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(blank.substr(3, 24), original.substr(3, 24));  // whole numbers come back exactly
}

// Feeds patterned bytes, not sensible values, through each layout, so that an encoding which drops
// or normalises a bit on the way shows up. The pattern is fixed by the seed, so a failure can be
// repeated.
TEST(Layouts, AnyRecordOfEveryLayoutComesBackAsItWasRead) {
  const Widths w{15, 20, 6};
  // Bytes of every value, reals with odd bit patterns among them.
  auto bytes = [](std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Unsigned arithmetic cut to the low byte: with seed 0, i = 1 gives 167 + 13 = 180.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((seed + i * 167u + i * i * 13u) & 0xFF);
    return s;
  };
  // The values are taken as a copy and reused for all eight seeds, so each unpack also has to
  // overwrite what the previous seed left in them.
  auto round_trip = [&](const auto& layout, auto values) {
    for (unsigned seed = 0; seed < 8; ++seed) {
      // Three bytes more than the layout covers: a longer record is accepted and its tail must
      // come back untouched.
      const std::string original = bytes(static_cast<std::size_t>(extent(layout, w)) + 3, seed);
      unpack(layout, w, original, values, "F");
      std::string again = original;
      pack(layout, w, values, again, "F");
      EXPECT_EQ(again, original) << layout.name << " seed " << seed;
    }
  };
  round_trip(config_record(), vrtools::SharedBlock{});
  round_trip(config_drives(), vrtools::SharedBlock{});
  round_trip(text_header(), TextHeader{});
  round_trip(text_record(), TextRecord{});
  round_trip(ext_header(), ExtHeader{});
  round_trip(ext_record(), ExtRecord{});
  round_trip(code_key_header(), vrtools::SharedBlock{});
  round_trip(code_key_entry(), CodeKeyEntry{});
  round_trip(index_entry(), IndexEntry{});
  round_trip(new_key_record(), NewKeyRecord{});
}

// Starts from a record as read, changes four variables and packs over it, so the changed fields
// are encoded anew while the rest of the buffer stays.
TEST(Layouts, PackingWritesChangedValuesInTheirEncodings) {
  vrtools::SharedBlock b;
  std::string r = configuration();
  unpack(config_record(), {}, r, b, "XRREFR.DDF");
  b.textFloppySize = 20480.004;  // rounded before it is written
  b.programDrive = "C:\\VORA";   // cut to the field
  b.dbTitle = "NEW";             // padded with blanks
  b.videoMode = 7;
  pack(config_record(), {}, b, r, "XRREFR.DDF");
  // 20480.004 rounds to 20480.00 and so gives the very bytes of 20480.
  EXPECT_EQ(r.substr(3, 8), raw("\x00\x00\x00\x00\x00\x00\x20\x8F", 8));
  EXPECT_EQ(r.substr(154, 2), "C:");
  EXPECT_EQ(r.substr(209, 10), "NEW       ");
  EXPECT_EQ(r[223], '\x07');
  // The kept bytes have no variable; they survive because pack does not touch them.
  EXPECT_EQ(r.substr(67, 12), configuration().substr(67, 12));
}

// With key 15 and text 20 the text record is 45 bytes: link at 0, key at 2, two integers at 17,
// text at 21 and two integers at 41. A change of either width moves all that follows it.
TEST(Layouts, TextAndKeyExtensionRecordsFollowTheDatabaseWidths) {
  const Widths w{15, 20, 0};
  // A text data record: link -1, key, ext record 258, number 100, text,
  // previous 0, next 12.
  const std::string data = record(45, {{0, "\xFF\xFF"},
                                       {2, "GRACE          "},
                                       {17, raw("\x02\x01\x64\x00", 4)},
                                       {21, "Amazing grace, how s"},
                                       {41, raw("\x00\x00\x0C\x00", 4)}});
  TextRecord t;
  unpack(text_record(), w, data, t, "B:XRTEXT.001");
  // FF FF is read as a signed integer, hence -1 and not 65535.
  EXPECT_EQ(t.link, -1);
  EXPECT_EQ(t.key, "GRACE          ");
  EXPECT_EQ(t.ext_record, 258);
  EXPECT_EQ(t.number, 100);
  EXPECT_EQ(t.text, "Amazing grace, how s");
  EXPECT_EQ(t.previous, 0);
  EXPECT_EQ(t.next, 12);

  // Packing all seven fields into a record never read gives the same bytes.
  std::string fresh(45, '\0');
  pack(text_record(), w, t, fresh, "B:XRTEXT.001");
  EXPECT_EQ(fresh, data);

  TextHeader h;
  // The header takes the first 8 bytes of a full-length record. The literal is split before the E
  // because a hex escape swallows every hex digit after it, and E is one.
  unpack(text_header(), w, record(45, {{0, raw("\x00\x00\x09\x00" "E\x07\x2A\x00", 8)}}), h, "B:XRTEXT.001");
  EXPECT_EQ(h.first_free, 0);
  EXPECT_EQ(h.next_unused, 9);
  EXPECT_EQ(h.status, "E");
  EXPECT_EQ(h.floppy_no, 7);
  EXPECT_EQ(h.carried6, 42);

  ExtRecord e;
  // Only the extension width matters here: a two-byte link and 6 characters make 8 bytes. The
  // literal is split before the A for the same reason as above.
  unpack(ext_record(), {0, 0, 6}, std::string("\x05\x00" "ABCDEF", 8), e, "B:XRKEXT.001");
  EXPECT_EQ(e.link, 5);
  EXPECT_EQ(e.text, "ABCDEF");
  e.text = "XY";
  std::string out(8, '\0');
  pack(ext_record(), {0, 0, 6}, e, out, "B:XRKEXT.001");
  // The shorter text is padded with blanks to the width, so nothing of ABCDEF is left behind.
  EXPECT_EQ(out, std::string("\x05\x00" "XY    ", 8));
}

// Reads the code-key file's header and entry, then a new-key record and the index entry made from
// it.
TEST(Layouts, CodeKeyRecordsAndTheKeyedFileRecords) {
  const Widths w{15, 0, 0};
  const std::string entry = record(36, {{0, "*\x03"},
                                        {2, "ABIDE          "},
                                        {17, "MERCY          "},
                                        {32, raw("\x10\x27\xFE\xFF", 4)}});
  CodeKeyEntry c;
  unpack(code_key_entry(), w, entry, c, "XRCDKY.DDF");
  EXPECT_EQ(c.splitMark, "*");
  EXPECT_EQ(c.indexFloppy, 3);
  EXPECT_EQ(c.lowKey, "ABIDE          ");
  EXPECT_EQ(c.highKey, "MERCY          ");
  // 10 27, low byte first, is 2710 hex or 10000; FE FF below is -2, as these counts are signed.
  EXPECT_EQ(c.indexRecords, 10000);
  EXPECT_EQ(c.pendingNew, -2);

  vrtools::SharedBlock b;
  unpack(code_key_header(), w, record(36, {{0, raw("\x05\x00\xC8", 3)}}), b, "XRCDKY.DDF");
  EXPECT_EQ(b.nextRecord, 5);
  // C8 is read as an unsigned byte, so counts above 127 stay positive.
  EXPECT_EQ(b.textFloppyCount, 200);

  // A scripture key (JOHN 3:16 packed) with the index and text floppies.
  const std::string new_key = record(23, {{0, raw("\x03\x00\x04\x00\x00\x00\x02", 7)},
                                          {7, "\xAC\x04\x11\x01\x01          "},
                                          {22, "\x07"}});
  NewKeyRecord n;
  unpack(new_key_record(), w, new_key, n, "XRKEYS.TMP");
  EXPECT_EQ(n.first_record, 3);
  EXPECT_EQ(n.second_record, 4);
  EXPECT_EQ(n.index_floppy, 2);
  EXPECT_EQ(n.key, "\xAC\x04\x11\x01\x01          ");
  EXPECT_EQ(n.text_floppy, 7);
  IndexEntry i;
  // Leaving out byte 6, the index floppy, turns the 23-byte new-key record into the 22-byte index
  // entry: the three integers, key and text floppy are in the same order in both.
  unpack(index_entry(), w, new_key.substr(0, 6) + new_key.substr(7), i, "XRKEYS.002");
  EXPECT_EQ(i.key, n.key);
  EXPECT_EQ(i.text_floppy, 7);
}

// Pins the exact error texts, which name the file, the layout and the offending number.
TEST(Layouts, RecordsThatDoNotFitAreRefusedAndLeftAlone) {
  const Widths w{15, 0, 0};
  CodeKeyEntry c;
  // Returns the text of the error, or "no error" if the call went through, so a missing refusal
  // fails as a plain mismatch of strings.
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const runtime::RuntimeError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { unpack(code_key_entry(), w, std::string(34, ' '), c, "A:XRCDKY.DDF"); }),
            "A:XRCDKY.DDF: record length 34 is shorter than the code-key entry (36 bytes)");
  TextRecord t;
  // The widths need a check of their own: 15 - 20 + 10 gives an extent of 5, which a 45-byte
  // record would pass on length alone.
  EXPECT_EQ(message([&] { unpack(text_record(), {15, -20, 0}, std::string(45, ' '), t, "T"); }),
            "T: the widths of the text record are negative (key 15, text -20, extension 0)");

  vrtools::SharedBlock b;
  b.nextRecord = 4;
  b.textFloppyCount = 256;
  std::string header(36, 'x');
  EXPECT_EQ(message([&] { pack(code_key_header(), w, b, header, "XRCDKY.DDF"); }),
            "XRCDKY.DDF: textFloppyCount is 256, which does not fit one byte");
  // nextRecord would have fitted and comes first in the record, yet its bytes must be unchanged
  // too: a refused pack leaves no half-written buffer.
  EXPECT_EQ(header, std::string(36, 'x'));
}

// The places the merge and the sort read in place are where pack puts the
// fields, and where the files have them: three integers, then (new-key
// records) the index floppy byte, the key and the text floppy byte.
TEST(Layouts, PlacesAreWherePackPutsTheFieldsAtEveryKeyWidth) {
  // Two widths, so that a place fixed for a key of 15 cannot pass by chance.
  for (const int kl : {15, 20}) {
    SCOPED_TRACE("key width " + std::to_string(kl));
    const Widths w{.key = kl};
    // Filled to the full width with dots, so that no padding is involved and a place one byte off
    // shows.
    const std::string key = std::string("MERCY") + std::string(static_cast<std::size_t>(kl) - 5, '.');
    auto integer_at = [](const std::string& bytes, Place p) {
      EXPECT_EQ(p.width, 2u);
      return runtime::get_i16(bytes.data() + p.offset);
    };
    auto bytes_at = [](const std::string& bytes, Place p) { return bytes.substr(p.offset, p.width); };

    NewKeyRecord n{0x0102, 0x0304, -6, 9, key, 7};
    std::string record(static_cast<std::size_t>(extent(new_key_record(), w)), ' ');
    pack(new_key_record(), w, n, record, "XRKEYS.TMP");
    EXPECT_EQ(integer_at(record, place(new_key_record(), w, "first_record")), 0x0102);
    EXPECT_EQ(integer_at(record, place(new_key_record(), w, "second_record")), 0x0304);
    EXPECT_EQ(integer_at(record, place(new_key_record(), w, "ext_record")), -6);
    EXPECT_EQ(bytes_at(record, place(new_key_record(), w, "key")), key);
    // Three integers and the index floppy byte come first: 3 x 2 + 1 = 7, whatever the key width.
    EXPECT_EQ(place(new_key_record(), w, "key").offset, 7u);
    // Given two names, place spans from the start of the first field to the end of the last, here
    // 1 + 15 + 1 = 17 bytes at key width 15. The merge and the sort can thus take the sort key as
    // one run of bytes.
    EXPECT_EQ(bytes_at(record, place(new_key_record(), w, "index_floppy", "text_floppy")), "\x09" + key + "\x07");
    EXPECT_EQ(bytes_at(record, place(new_key_record(), w, "first_record", "ext_record")),
              raw("\x02\x01\x04\x03\xFA\xFF", 6));

    IndexEntry i{0x0102, 0x0304, -6, key, 7};
    std::string entry(static_cast<std::size_t>(extent(index_entry(), w)), ' ');
    pack(index_entry(), w, i, entry, "XRKEYS.002");
    EXPECT_EQ(integer_at(entry, place(index_entry(), w, "ext_record")), -6);
    // One less than in the new-key record, as the index entry has no index floppy byte.
    EXPECT_EQ(place(index_entry(), w, "key", "text_floppy").offset, 6u);
    EXPECT_EQ(bytes_at(entry, place(index_entry(), w, "key", "text_floppy")), key + "\x07");

    // The key buffer entry is the new-key record turned round: the same
    // sort key and integers, in the other order.
    KeyBufferEntry k{9, key, 7, 0x0102, 0x0304, -6};
    std::string turned(static_cast<std::size_t>(extent(key_buffer_entry(), w)), ' ');
    pack(key_buffer_entry(), w, k, turned, "the key buffer");
    EXPECT_EQ(place(key_buffer_entry(), w, "index_floppy", "text_floppy").offset, 0u);
    // Byte equality of the two runs is what lets a key be moved between buffer and record without
    // taking it apart.
    EXPECT_EQ(bytes_at(turned, place(key_buffer_entry(), w, "index_floppy", "text_floppy")),
              bytes_at(record, place(new_key_record(), w, "index_floppy", "text_floppy")));
    EXPECT_EQ(bytes_at(turned, place(key_buffer_entry(), w, "first_record", "ext_record")),
              bytes_at(record, place(new_key_record(), w, "first_record", "ext_record")));

    // The header of a new-key file: N first, its key field the rest of the
    // record (where phase 3 notes how far it merged).
    KeyedHeader h{40, 2, 3, "merged"};
    std::string header(record.size(), ' ');
    // The header has three integers but no floppy bytes, so its key field must be two wider to
    // fill the same record: 6 + 17 = 23 at key width 15.
    const Widths header_widths{.key = kl + 2};
    pack(keyed_header(), header_widths, h, header, "XRKEYS.TMP");
    EXPECT_EQ(integer_at(header, place(keyed_header(), header_widths, "last_record")), 40);
    const Place note = place(keyed_header(), header_widths, "key");
    EXPECT_EQ(note.offset + note.width, record.size());
    EXPECT_EQ(bytes_at(header, note).substr(0, 6), "merged");

    SubjectEntry s{key, 300};
    std::string slot(static_cast<std::size_t>(extent(subject_entry(), w)), ' ');
    pack(subject_entry(), w, s, slot, "a subject group");
    EXPECT_EQ(integer_at(slot, place(subject_entry(), w, "ext_record")), 300);
  }
}

// Two kinds of error are kept apart: a name the layout lacks, or a span whose last field lies
// before its first, is a logic_error, while a negative width is a RuntimeError, as it is for
// unpack.
TEST(Layouts, APlaceOfNoFieldIsAFaultOfTheCaller) {
  EXPECT_THROW(place(index_entry(), {.key = 15}, "index_floppy"), std::logic_error);
  EXPECT_THROW(place(new_key_record(), {.key = 15}, "text_floppy", "key"), std::logic_error);
  EXPECT_THROW(place(new_key_record(), {.key = -1}, "key"), runtime::RuntimeError);
}

}  // namespace
