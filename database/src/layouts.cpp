// The layout tables of the database records and the unpack and pack steps
// that every reader and writer goes through.
#include "database/layouts.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "runtime/error.h"
#include "runtime/numbers.h"

namespace database::layout {

namespace {

using vrtools::SharedBlock;

// The accessor of a member pointer (member<&TextRecord::key>()) or of one
// element of an array member (element<&SharedBlock::carried224, 3>()).
template <class P>
struct MemberPointer;
// Only this form has a body, so anything but a pointer to a data member fails to compile. For
// &TextRecord::link it gives TextRecord as Record and Int as Type.
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

// Sets the one accessor that fits the field's C++ type. unpack and pack choose the accessor by the
// row's encoding instead, so the two must agree in each table row: kInteger and kByte need an Int,
// kSingle a float, kDouble a double, kText and kBytes a Str. The compiler does not check this
// pairing; a row that breaks it would call an accessor that was not set.
template <class R, class T, class Get>
constexpr Member<R> accessor() {
  // Get comes in as a type and is made inside the lambdas. They therefore capture nothing, which
  // lets the whole table row be a compile-time constant.
  Member<R> m;
  if constexpr (std::is_same_v<T, Int>) m.integer = [](R& r) -> Int& { return Get{}(r); };
  else if constexpr (std::is_same_v<T, float>) m.single = [](R& r) -> float& { return Get{}(r); };
  else if constexpr (std::is_same_v<T, double>) m.real = [](R& r) -> double& { return Get{}(r); };
  else if constexpr (std::is_same_v<T, Str>) m.text = [](R& r) -> Str& { return Get{}(r); };
  else static_assert(std::is_same_v<T, Int>, "a layout field is an integer, a real or a text");
  return m;
}

// The member pointer is a template argument, so the access is fixed when the table is compiled and
// no pointer has to be stored in the row.
template <auto M>
constexpr auto member() {
  using R = typename MemberPointer<decltype(M)>::Record;
  using T = typename MemberPointer<decltype(M)>::Type;
  struct Get {
    constexpr T& operator()(R& r) const { return r.*M; }
  };
  return accessor<R, T, Get>();
}

// The index is part of the type, so each array element needs a row of its own. The element type
// comes from value_type, which a std::array has and a plain C array has not.
template <auto M, std::size_t I>
constexpr auto element() {
  using R = typename MemberPointer<decltype(M)>::Record;
  using T = typename MemberPointer<decltype(M)>::Type::value_type;
  struct Get {
    constexpr T& operator()(R& r) const { return (r.*M)[I]; }
  };
  return accessor<R, T, Get>();
}

// Short names for the table rows. kKept marks bytes that no member holds: unpack passes over them
// and pack leaves them as they are in the record it is given.
constexpr Encoding kInteger = Encoding::kInteger;
constexpr Encoding kSingle = Encoding::kSingle;
constexpr Encoding kDouble = Encoding::kDouble;
constexpr Encoding kByte = Encoding::kByte;
constexpr Encoding kText = Encoding::kText;
constexpr Encoding kBytes = Encoding::kBytes;
constexpr Encoding kKept = Encoding::kKept;

// Sizes: plain bytes, and bytes plus multiples of KL, TL, XL.
constexpr Size b(int n) { return Size{n, 0, 0, 0}; }
// The key, text and extension widths are known only at run time, through Widths. A position is
// therefore kept as a sum and worked out at each use: with a key width of 20, kl(6) is 26 and
// kl(4, 2) is 4 + 2 * 20 = 44.
constexpr Size kl(int n, int times = 1) { return Size{n, times, 0, 0}; }
constexpr Size kl_tl(int n) { return Size{n, 1, 1, 0}; }
constexpr Size tl(int n) { return Size{n, 0, 1, 0}; }
constexpr Size xl(int n) { return Size{n, 0, 0, 1}; }

// XRREFR.DDF record 1, the configuration record (256 bytes). The carried
// fields mean nothing to the installers; they are read and written back.
constexpr Field<SharedBlock> kConfigRecord[] = {
    {"updateDate", b(0), b(3), kBytes, member<&SharedBlock::updateDate>()},
    {"textFloppySize", b(3), b(8), kDouble, member<&SharedBlock::textFloppySize>()},
    {"rb3", b(11), b(8), kDouble, member<&SharedBlock::rb3>()},
    {"indexCapacity", b(19), b(8), kDouble, member<&SharedBlock::indexCapacity>()},
    {"carried27", b(27), b(40), kText, member<&SharedBlock::carried27>()},
    {"(not read)", b(67), b(12), kKept, {}},
    {"carried79", b(79), b(30), kText, member<&SharedBlock::carried79>()},
    {"carried109", b(109), b(1), kText, member<&SharedBlock::carried109>()},
    {"carried110", b(110), b(1), kText, member<&SharedBlock::carried110>()},
    {"carried111", b(111), b(1), kText, member<&SharedBlock::carried111>()},
    {"carried112", b(112), b(4), kSingle, member<&SharedBlock::carried112>()},
    {"carried116", b(116), b(4), kSingle, member<&SharedBlock::carried116>()},
    {"carried120", b(120), b(4), kSingle, member<&SharedBlock::carried120>()},
    {"carried124", b(124), b(8), kDouble, member<&SharedBlock::carried124>()},
    {"carried132", b(132), b(8), kDouble, member<&SharedBlock::carried132>()},
    {"carried140", b(140), b(8), kDouble, member<&SharedBlock::carried140>()},
    {"keyLength", b(148), b(2), kInteger, member<&SharedBlock::keyLength>()},
    {"extLength", b(150), b(2), kInteger, member<&SharedBlock::extLength>()},
    {"carried152", b(152), b(2), kInteger, member<&SharedBlock::carried152>()},
    {"programDrive", b(154), b(2), kText, member<&SharedBlock::programDrive>()},
    {"indexDrive", b(156), b(2), kText, member<&SharedBlock::indexDrive>()},
    {"textDrive", b(158), b(2), kText, member<&SharedBlock::textDrive>()},
    {"textLength", b(160), b(2), kInteger, member<&SharedBlock::textLength>()},
    {"carried162", b(162), b(30), kText, member<&SharedBlock::carried162>()},
    {"carried192", b(192), b(1), kText, member<&SharedBlock::carried192>()},
    {"soundFlag", b(193), b(1), kText, member<&SharedBlock::soundFlag>()},
    {"carried194", b(194), b(1), kText, member<&SharedBlock::carried194>()},
    {"carried195", b(195), b(1), kText, member<&SharedBlock::carried195>()},
    {"installType", b(196), b(1), kText, member<&SharedBlock::installType>()},
    {"hardDrive", b(197), b(1), kText, member<&SharedBlock::hardDrive>()},
    {"carried198", b(198), b(1), kText, member<&SharedBlock::carried198>()},
    {"carried199", b(199), b(1), kText, member<&SharedBlock::carried199>()},
    {"carried200", b(200), b(1), kText, member<&SharedBlock::carried200>()},
    {"carried201", b(201), b(8), kDouble, member<&SharedBlock::carried201>()},
    {"dbTitle", b(209), b(10), kText, member<&SharedBlock::dbTitle>()},
    {"filePrefix", b(219), b(4), kText, member<&SharedBlock::filePrefix>()},
    {"videoMode", b(223), b(1), kByte, member<&SharedBlock::videoMode>()},
    {"carried224[0]", b(224), b(1), kByte, element<&SharedBlock::carried224, 0>()},
    {"carried224[1]", b(225), b(1), kByte, element<&SharedBlock::carried224, 1>()},
    {"carried224[2]", b(226), b(1), kByte, element<&SharedBlock::carried224, 2>()},
    {"carried224[3]", b(227), b(1), kByte, element<&SharedBlock::carried224, 3>()},
    {"carried224[4]", b(228), b(1), kByte, element<&SharedBlock::carried224, 4>()},
    {"carried224[5]", b(229), b(1), kByte, element<&SharedBlock::carried224, 5>()},
    {"carried224[6]", b(230), b(1), kByte, element<&SharedBlock::carried224, 6>()},
    {"carried224[7]", b(231), b(1), kByte, element<&SharedBlock::carried224, 7>()},
    {"carried224[8]", b(232), b(1), kByte, element<&SharedBlock::carried224, 8>()},
    {"carried224[9]", b(233), b(1), kByte, element<&SharedBlock::carried224, 9>()},
    {"carried234", b(234), b(1), kText, member<&SharedBlock::carried234>()},
    {"(not read)", b(235), b(2), kKept, {}},
    {"cursorShape", b(237), b(2), kInteger, member<&SharedBlock::cursorShape>()},
    {"carried239[0]", b(239), b(1), kText, element<&SharedBlock::carried239, 0>()},
    {"carried239[1]", b(240), b(1), kText, element<&SharedBlock::carried239, 1>()},
    {"carried239[2]", b(241), b(1), kText, element<&SharedBlock::carried239, 2>()},
    {"carried239[3]", b(242), b(1), kText, element<&SharedBlock::carried239, 3>()},
    {"carried239[4]", b(243), b(1), kText, element<&SharedBlock::carried239, 4>()},
    {"carried239[5]", b(244), b(1), kText, element<&SharedBlock::carried239, 5>()},
    {"carried239[6]", b(245), b(1), kText, element<&SharedBlock::carried239, 6>()},
    {"(not read)", b(246), b(10), kKept, {}},
};

// XRREFR.DDF record 2: character n is the drive of text floppy n.
constexpr Field<SharedBlock> kConfigDrives[] = {
    {"textDrives", b(0), b(255), kText, member<&SharedBlock::textDrives>()},
};

// The fields end at byte 8 whatever the widths are. In a longer record the bytes after them are
// neither read nor changed.
constexpr Field<TextHeader> kTextHeader[] = {
    {"first_free", b(0), b(2), kInteger, member<&TextHeader::first_free>()},
    {"next_unused", b(2), b(2), kInteger, member<&TextHeader::next_unused>()},
    {"status", b(4), b(1), kText, member<&TextHeader::status>()},
    {"floppy_no", b(5), b(1), kByte, member<&TextHeader::floppy_no>()},
    {"carried6", b(6), b(2), kInteger, member<&TextHeader::carried6>()},
};

// Two fields of variable width, so what follows them moves. With a key of 20 and a text of 100,
// ext_record is at 22, number at 24, text at 26, previous at 126 and next at 128; the record needs
// 130 bytes.
constexpr Field<TextRecord> kTextRecord[] = {
    {"link", b(0), b(2), kInteger, member<&TextRecord::link>()},
    {"key", b(2), kl(0), kText, member<&TextRecord::key>()},
    {"ext_record", kl(2), b(2), kInteger, member<&TextRecord::ext_record>()},
    {"number", kl(4), b(2), kInteger, member<&TextRecord::number>()},
    {"text", kl(6), tl(0), kText, member<&TextRecord::text>()},
    {"previous", kl_tl(6), b(2), kInteger, member<&TextRecord::previous>()},
    {"next", kl_tl(8), b(2), kInteger, member<&TextRecord::next>()},
};

constexpr Field<ExtHeader> kExtHeader[] = {
    {"first_free", b(0), b(2), kInteger, member<&ExtHeader::first_free>()},
    {"next_unused", b(2), b(2), kInteger, member<&ExtHeader::next_unused>()},
};

// The text here takes the extension width, not the text width of the text record, so the record
// needs 2 bytes more than that width.
constexpr Field<ExtRecord> kExtRecord[] = {
    {"link", b(0), b(2), kInteger, member<&ExtRecord::link>()},
    {"text", b(2), xl(0), kText, member<&ExtRecord::text>()},
};

// These go straight into the shared block, which is why CDKYLOAD puts the old values back when it
// refuses a file. nextRecord is the number of entries plus 2: a table of 30 entries has 32 here.
constexpr Field<SharedBlock> kCodeKeyHeader[] = {
    {"nextRecord", b(0), b(2), kInteger, member<&SharedBlock::nextRecord>()},
    {"textFloppyCount", b(2), b(1), kByte, member<&SharedBlock::textFloppyCount>()},
};

// Entry j of the table is record j + 1, after the header. With a key width of 20, lowKey is at 2,
// highKey at 22, indexRecords at 42 and pendingNew at 44, 46 bytes in all.
constexpr Field<CodeKeyEntry> kCodeKeyEntry[] = {
    {"splitMark", b(0), b(1), kText, member<&CodeKeyEntry::splitMark>()},
    {"indexFloppy", b(1), b(1), kByte, member<&CodeKeyEntry::indexFloppy>()},
    {"lowKey", b(2), kl(0), kText, member<&CodeKeyEntry::lowKey>()},
    {"highKey", kl(2), kl(0), kText, member<&CodeKeyEntry::highKey>()},
    {"indexRecords", kl(2, 2), b(2), kInteger, member<&CodeKeyEntry::indexRecords>()},
    {"pendingNew", kl(4, 2), b(2), kInteger, member<&CodeKeyEntry::pendingNew>()},
};

// One key width plus 7 bytes: 27 for a key width of 20.
constexpr Field<IndexEntry> kIndexEntry[] = {
    {"first_record", b(0), b(2), kInteger, member<&IndexEntry::first_record>()},
    {"second_record", b(2), b(2), kInteger, member<&IndexEntry::second_record>()},
    {"ext_record", b(4), b(2), kInteger, member<&IndexEntry::ext_record>()},
    {"key", b(6), kl(0), kText, member<&IndexEntry::key>()},
    {"text_floppy", kl(6), b(1), kByte, member<&IndexEntry::text_floppy>()},
};

// The fields of an index entry with index_floppy put in at byte 6, which moves key and text_floppy
// one byte on. Bytes of one kind can't be read with the other's layout.
constexpr Field<NewKeyRecord> kNewKeyRecord[] = {
    {"first_record", b(0), b(2), kInteger, member<&NewKeyRecord::first_record>()},
    {"second_record", b(2), b(2), kInteger, member<&NewKeyRecord::second_record>()},
    {"ext_record", b(4), b(2), kInteger, member<&NewKeyRecord::ext_record>()},
    {"index_floppy", b(6), b(1), kByte, member<&NewKeyRecord::index_floppy>()},
    {"key", b(7), kl(0), kText, member<&NewKeyRecord::key>()},
    {"text_floppy", kl(7), b(1), kByte, member<&NewKeyRecord::text_floppy>()},
};

// The key starts at byte 6 as in an index entry, but there is no floppy byte after it, so the
// header needs one byte less.
constexpr Field<KeyedHeader> kKeyedHeader[] = {
    {"last_record", b(0), b(2), kInteger, member<&KeyedHeader::last_record>()},
    {"second", b(2), b(2), kInteger, member<&KeyedHeader::second>()},
    {"third", b(4), b(2), kInteger, member<&KeyedHeader::third>()},
    {"key", b(6), kl(0), kText, member<&KeyedHeader::key>()},
};

// The same fields as a new-key record and the same length, key width plus 8, but in another order:
// the record numbers come last. Going from one to the other takes an unpack and a pack, not a copy
// of the bytes.
constexpr Field<KeyBufferEntry> kKeyBufferEntry[] = {
    {"index_floppy", b(0), b(1), kByte, member<&KeyBufferEntry::index_floppy>()},
    {"key", b(1), kl(0), kText, member<&KeyBufferEntry::key>()},
    {"text_floppy", kl(1), b(1), kByte, member<&KeyBufferEntry::text_floppy>()},
    {"first_record", kl(2), b(2), kInteger, member<&KeyBufferEntry::first_record>()},
    {"second_record", kl(4), b(2), kInteger, member<&KeyBufferEntry::second_record>()},
    {"ext_record", kl(6), b(2), kInteger, member<&KeyBufferEntry::ext_record>()},
};

// The key comes first here, so ext_record moves with the key width: bytes 20 and 21 for a width of
// 20.
constexpr Field<SubjectEntry> kSubjectEntry[] = {
    {"key", b(0), kl(0), kText, member<&SubjectEntry::key>()},
    {"ext_record", kl(0), b(2), kInteger, member<&SubjectEntry::ext_record>()},
};

[[noreturn]] void refuse(std::string_view file_name, const std::string& what) {
  // The runtime's nearest error number for a record that does not fit.
  throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber, std::string(file_name) + ": " + what);
}

// Runs before a byte is touched; the pointer arithmetic in unpack and pack relies on it and tests
// nothing again. A record longer than the layout is accepted.
template <class R>
void check_fits(const Layout<R>& layout, const Widths& widths, const std::string& record,
                std::string_view file_name) {
  // Tested before the extent, because a negative width would make the needed length too small and
  // later turn into a huge std::size_t.
  if (widths.key < 0 || widths.text < 0 || widths.ext < 0)
    refuse(file_name, std::string("the widths of the ") + layout.name + " are negative (key " +
                          std::to_string(widths.key) + ", text " + std::to_string(widths.text) + ", extension " +
                          std::to_string(widths.ext) + ")");
  const int need = extent(layout, widths);
  if (static_cast<int>(record.size()) < need)
    refuse(file_name, "record length " + std::to_string(record.size()) + " is shorter than the " + layout.name +
                          " (" + std::to_string(need) + " bytes)");
}

// Used both by unpack and by pack's test for an unchanged value. Both must round in the same way,
// or a value that was only read would no longer match its own bytes.
double read_real(const char* at, Encoding e) {
  return runtime::round2(e == kSingle ? runtime::get_mbf_single(at) : runtime::get_mbf_double(at));
}

}  // namespace

// The largest end of a field, not the end of the last row, so the order of rows doesn't matter.
// The "(not read)" rows count too: the last one of the configuration record, 246 + 10, is what
// makes it 256 bytes; without it 246 would pass.
template <class R>
int extent(const Layout<R>& layout, const Widths& widths) {
  int end = 0;
  for (const Field<R>& f : layout.fields) {
    const int e = resolve(f.offset, widths) + resolve(f.width, widths);
    if (e > end) end = e;
  }
  return end;
}

// The byte range of one field, or of a run of fields from name up to and including through. For
// the index entry, "first_record" through "ext_record" gives offset 0 and length 6; "key" alone
// gives offset 6 and the key width. Bytes between the two fields are part of the range.
template <class R>
Place place(const Layout<R>& layout, const Widths& widths, std::string_view name, std::string_view through) {
  if (widths.key < 0 || widths.text < 0 || widths.ext < 0)
    refuse(layout.name, "the widths are negative (key " + std::to_string(widths.key) + ", text " +
                            std::to_string(widths.text) + ", extension " + std::to_string(widths.ext) + ")");
  const auto find = [&](std::string_view wanted) -> const Field<R>& {
    // The first row with the name is taken. Names that occur more than once, such as "(not read)",
    // reach only their first place.
    for (const Field<R>& f : layout.fields)
      if (wanted == f.name) return f;
    // A wrong field name is an error in the calling code, not in a file, hence a logic_error and
    // not the RuntimeError that refuse throws.
    throw std::logic_error(std::string("the ") + layout.name + " has no field " + std::string(wanted));
  };
  const Field<R>& first = find(name);
  const Field<R>& last = through.empty() ? first : find(through);
  const int begin = resolve(first.offset, widths);
  const int end = resolve(last.offset, widths) + resolve(last.width, widths);
  // The end must not lie before the beginning, since a negative length would become a huge one in
  // the cast below.
  if (resolve(last.offset, widths) < begin)
    throw std::logic_error(std::string("the ") + layout.name + "'s field " + std::string(through) +
                           " lies before " + std::string(name));
  return Place{static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)};
}

// A record that is too short is refused before the first member is set, so to keeps its old
// values. Members without a row in the layout are left alone, which lets several layouts fill
// different parts of the shared block.
template <class R>
void unpack(const Layout<R>& layout, const Widths& widths, const std::string& record, R& to,
            std::string_view file_name) {
  check_fits(layout, widths, record, file_name);
  for (const Field<R>& f : layout.fields) {
    const auto offset = static_cast<std::size_t>(resolve(f.offset, widths));
    const auto width = static_cast<std::size_t>(resolve(f.width, widths));
    const char* at = record.data() + offset;
    switch (f.encoding) {
      case kInteger: f.member.integer(to) = runtime::get_i16(at); break;
      // Through unsigned char, so that the byte 200 is read as 200 and not as -56 where char is
      // signed. This matches the range 0 to 255 that pack accepts.
      case kByte: f.member.integer(to) = static_cast<Int>(static_cast<unsigned char>(*at)); break;
      case kSingle: f.member.single(to) = static_cast<float>(read_real(at, kSingle)); break;
      case kDouble: f.member.real(to) = read_real(at, kDouble); break;
      case kText:
      // The text has the full width of the field, trailing blanks included. Code that needs the
      // bare text has to trim it, as name_data_set does.
      case kBytes: f.member.text(to) = record.substr(offset, width); break;
      case kKept: break;
    }
  }
}

// record is input as well as output: its old bytes supply the kept fields, the unchanged reals and
// whatever lies beyond the layout. To change a record on file, pass the record as it was read.
// pack does not lengthen it, so a new one must already have its full size.
template <class R>
void pack(const Layout<R>& layout, const Widths& widths, const R& from, std::string& record,
          std::string_view file_name) {
  check_fits(layout, widths, record, file_name);
  // The accessors give references into a record struct; pack only reads them.
  R& values = const_cast<R&>(from);
  // The record is laid out in a copy and swapped in, so that a field that
  // does not fit leaves it as it was; the copy's storage is kept for the
  // next record of the layout.
  static thread_local std::string out;
  // Overwrites all that a call left behind, even one that ended in a refusal. The buffer is
  // separate for each thread and each record type.
  out.assign(record);
  for (const Field<R>& f : layout.fields) {
    const auto offset = static_cast<std::size_t>(resolve(f.offset, widths));
    const auto width = static_cast<std::size_t>(resolve(f.width, widths));
    char* at = out.data() + offset;
    switch (f.encoding) {
      case kInteger: runtime::put_i16(at, f.member.integer(values)); break;
      case kByte: {
        const Int v = f.member.integer(values);
        // Without this test 256 would be stored as 0. The refusal comes before the swap, so the
        // caller's record is still whole, though earlier fields are already in the copy.
        if (v < 0 || v > 255)
          refuse(file_name, std::string(f.name) + " is " + std::to_string(v) + ", which does not fit one byte");
        *at = static_cast<char>(static_cast<unsigned char>(v));
        break;
      }
      case kSingle:
      case kDouble: {
        // Rounded before the comparison, because read_real gives a rounded value as well; an
        // unrounded one could differ from it with no real change.
        const double v = runtime::round2(f.encoding == kSingle ? static_cast<double>(f.member.single(values))
                                                               : f.member.real(values));
        // An unchanged value keeps the bytes it was read from: the rounding
        // of the read would otherwise rewrite reals that are not exactly
        // two-decimal values, and carried fields must come back as they were.
        if (read_real(at, f.encoding) == v) break;
        if (f.encoding == kSingle) runtime::put_mbf_single(at, v);
        else runtime::put_mbf_double(at, v);
        break;
      }
      case kText:
      case kBytes: {
        // Cut to the width or padded with blanks.
        const Str& text = f.member.text(values);
        // With a width of 4, "XR" becomes "XR" and two blanks, and "ABCDE" becomes "ABCD". A cut
        // text is not reported, unlike a number that does not fit its byte.
        const std::size_t n = std::min(text.size(), width);
        std::memcpy(at, text.data(), n);
        std::memset(at + n, ' ', width - n);
        break;
      }
      // The bytes are in the copy already, from the assign above.
      case kKept: break;
    }
  }
  // Reached only when all fields were accepted. The caller's string now has other storage, so
  // pointers taken into record before the call must not be used after it.
  record.swap(out);
}

// The layout is built at the first call and lives to the end of the program, so callers may keep
// the reference. Its span points into the constexpr table and copies nothing, which holds because
// the tables have static storage.
#define VORA_LAYOUT(fn, R, table, what)                      \
  const Layout<R>& fn() {                                    \
    static const Layout<R> kLayout{what, std::span(table)}; \
    return kLayout;                                          \
  }
// The last argument is the name that error messages use for the record. The layouts over
// SharedBlock fill the block directly; the others go through a small struct of their own.
VORA_LAYOUT(config_record, SharedBlock, kConfigRecord, "configuration record")
VORA_LAYOUT(config_drives, SharedBlock, kConfigDrives, "text-floppy drive record")
VORA_LAYOUT(text_header, TextHeader, kTextHeader, "text-file header")
VORA_LAYOUT(text_record, TextRecord, kTextRecord, "text record")
VORA_LAYOUT(ext_header, ExtHeader, kExtHeader, "key-extension header")
VORA_LAYOUT(ext_record, ExtRecord, kExtRecord, "key-extension record")
VORA_LAYOUT(code_key_header, SharedBlock, kCodeKeyHeader, "code-key header")
VORA_LAYOUT(code_key_entry, CodeKeyEntry, kCodeKeyEntry, "code-key entry")
VORA_LAYOUT(index_entry, IndexEntry, kIndexEntry, "index entry")
VORA_LAYOUT(new_key_record, NewKeyRecord, kNewKeyRecord, "new-key record")
VORA_LAYOUT(keyed_header, KeyedHeader, kKeyedHeader, "keyed-file header")
VORA_LAYOUT(key_buffer_entry, KeyBufferEntry, kKeyBufferEntry, "key buffer entry")
VORA_LAYOUT(subject_entry, SubjectEntry, kSubjectEntry, "subject entry")
#undef VORA_LAYOUT

#define VORA_INSTANTIATE(R)                                                                           \
  template int extent<R>(const Layout<R>&, const Widths&);                                            \
  template Place place<R>(const Layout<R>&, const Widths&, std::string_view, std::string_view);       \
  template void unpack<R>(const Layout<R>&, const Widths&, const std::string&, R&, std::string_view); \
  template void pack<R>(const Layout<R>&, const Widths&, const R&, std::string&, std::string_view);
VORA_INSTANTIATE(vrtools::SharedBlock)
VORA_INSTANTIATE(TextHeader)
VORA_INSTANTIATE(TextRecord)
VORA_INSTANTIATE(ExtHeader)
VORA_INSTANTIATE(ExtRecord)
VORA_INSTANTIATE(CodeKeyEntry)
VORA_INSTANTIATE(IndexEntry)
VORA_INSTANTIATE(NewKeyRecord)
VORA_INSTANTIATE(KeyedHeader)
VORA_INSTANTIATE(KeyBufferEntry)
VORA_INSTANTIATE(SubjectEntry)
#undef VORA_INSTANTIATE

}  // namespace database::layout
