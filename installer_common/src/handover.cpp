/*
 * Packs what one installer program passes to the next into one byte string, and unpacks it on the
 * other side of the exec. encode_handover puts a 24-byte header (magic, version, three lengths)
 * before the shared block, the machine state and the installers' part; decode_handover checks
 * these in the same order and fills its results last. hand_over and receive_handover join the two
 * to the process launch. The installers' part has a coding of its own, whose decoder also takes an
 * older form made of text lines.
 */
#include "installer_common/handover.h"

#include "platform/byte_codec.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace installer {

namespace {

// Eight characters without a closing NUL, so that sizeof kMagic is the exact number of bytes in
// the header.
constexpr char kMagic[8] = {'V', 'R', 'H', 'A', 'N', 'D', 'O', 'V'};

// A visitor for SharedBlock::visit that appends each member it is given to out. No names or type
// tags are written, so Reader must meet the same members in the same order; the version in the
// header stands for that agreement.
class Writer {
 public:
  std::string out;
  void bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void u32(std::uint32_t v) {
    // The lowest byte goes first whatever the machine's own order: 258 (0x102) becomes 02 01 00
    // 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  template <class T>
  void operator()(const char*, T& member) {
    put(member);
  }

 private:
  // The numbers of the block are copied as they lie in memory, unlike the lengths of u32, so
  // writer and reader must share byte order and floating-point form.
  void put(std::int16_t v) { bytes(&v, sizeof v); }
  void put(float v) { bytes(&v, sizeof v); }
  void put(double v) { bytes(&v, sizeof v); }
  // The length goes ahead of the characters, so a string may hold any byte, NUL included, and
  // still read back whole.
  void put(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out += s;
  }
  // No element count is written, since N is part of the type on both sides; changing an array's
  // size changes the format.
  template <class T, std::size_t N>
  void put(const std::array<T, N>& a) {
    for (const T& e : a) put(e);
  }
};

// The counterpart of Writer, which takes its bytes off the front of in. Once a read fails, ok
// stays false, so a whole visit can run and be judged by one test at its end.
class Reader {
 public:
  std::string_view in;
  bool ok = true;
  bool bytes(void* p, std::size_t n) {
    // A short read takes nothing from in and leaves the destination as it was.
    if (in.size() < n) return ok = false;
    std::memcpy(p, in.data(), n);
    in.remove_prefix(n);
    return true;
  }
  std::uint32_t u32() {
    unsigned char b[4] = {};
    if (!bytes(b, 4)) return 0;
    // The top byte is widened before its shift: as a plain int, 128 << 24 would not fit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  template <class T>
  void operator()(const char*, T& member) {
    get(member);
  }

 private:
  void get(std::int16_t& v) { bytes(&v, sizeof v); }
  void get(float& v) { bytes(&v, sizeof v); }
  void get(double& v) { bytes(&v, sizeof v); }
  void get(std::string& s) {
    const std::uint32_t n = u32();
    // The length is held against the bytes that remain before anything is copied, so a damaged
    // length cannot cause a huge allocation. The test of ok keeps a missing length, returned as 0,
    // from passing as an empty string.
    if (!ok || in.size() < n) {
      ok = false;
      return;
    }
    s.assign(in.substr(0, n));
    in.remove_prefix(n);
  }
  template <class T, std::size_t N>
  void get(std::array<T, N>& a) {
    for (T& e : a) get(e);
  }
};

}  // namespace

std::string encode_handover(vrtools::SharedBlock& block, std::string_view machine_state,
                            const InstallerPart& part) {
  const std::string installer_part = encode_installer_part(part);
  // The block is written to a buffer of its own first, because its size stands in the header ahead
  // of it. With a block of 1000 bytes, a machine state of 50 and a part of 60, the result has 24 +
  // 1110 = 1134 bytes.
  Writer body;
  block.visit(body);
  Writer w;
  w.bytes(kMagic, sizeof kMagic);
  w.u32(vrtools::kSharedBlockVersion);
  w.u32(static_cast<std::uint32_t>(body.out.size()));
  w.u32(static_cast<std::uint32_t>(machine_state.size()));
  w.u32(static_cast<std::uint32_t>(installer_part.size()));
  w.out += body.out;
  w.out.append(machine_state);
  w.out.append(installer_part);
  return w.out;
}

// On failure *error says why, and the block, machine state and installers' part of the caller keep
// their values. installer_part may be null, but the part is decoded and checked all the same.
bool decode_handover(std::string_view bytes, vrtools::SharedBlock* block, std::string* machine_state,
                     std::string* error, InstallerPart* installer_part) {
  Reader r{bytes};
  char magic[sizeof kMagic] = {};
  if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    *error = "the hand-over is not from an installer program of this system";
    return false;
  }
  const std::uint32_t version = r.u32();
  const std::uint32_t block_size = r.u32();
  const std::uint32_t machine_size = r.u32();
  const std::uint32_t part_size = r.u32();
  if (!r.ok || version != vrtools::kSharedBlockVersion) {
    *error = "the hand-over is of shared-block version " + std::to_string(version) + ", this program reads version " +
             std::to_string(vrtools::kSharedBlockVersion);
    return false;
  }
  // Added in 64 bits, since three 32-bit lengths can wrap: 4294967295 + 1 would come out as 0 and
  // match an empty rest. The sum must equal the rest exactly, so neither missing nor extra bytes
  // pass.
  const std::uint64_t announced = static_cast<std::uint64_t>(block_size) + machine_size + part_size;
  if (announced != r.in.size()) {
    *error = "the hand-over has " + std::to_string(r.in.size()) + " bytes where its header announces " +
             std::to_string(announced);
    return false;
  }
  vrtools::SharedBlock fresh;
  Reader body{r.in.substr(0, block_size)};
  fresh.visit(body);
  // The visit must use up exactly the announced block: too few bytes clear ok, too many leave some
  // in body.in.
  if (!body.ok || !body.in.empty()) {
    *error = "the shared block of the hand-over does not check out";
    return false;
  }
  InstallerPart part;
  if (std::string why; !decode_installer_part(r.in.substr(block_size + machine_size), &part, &why)) {
    *error = "the installers' part of the hand-over does not check out: " + why;
    return false;
  }
  *block = std::move(fresh);
  *machine_state = std::string(r.in.substr(block_size, machine_size));
  if (installer_part != nullptr) *installer_part = std::move(part);
  return true;
}

// Returns when the next program was not started; otherwise the process has been replaced. An error
// in writing back the floppies is returned before the signals are held.
platform::Status hand_over(platform::Platform& platform, vrtools::SharedBlock& block, std::string_view program,
                           const InstallerPart& installer_part) {
  // The floppy images go to the next program as images: their changes are on
  // them before this process is replaced.
  if (platform::Status s = platform.drives().write_back_floppies(); !s) return s;
  const std::string payload = encode_handover(block, platform.save_machine_state(), installer_part);
  // From here the next program takes the ending signals: held across the
  // exec, one that comes now waits for its handlers. One noted before ends
  // this program here, as at any safe point.
  platform::hold_ending_signals();
  platform.end_on_signal();
  const platform::Status s = platform.launcher().exec_program(program, payload);
  // Reached when the exec came back: this program goes on, so it must take its signals itself
  // again.
  platform::release_ending_signals();
  return s;
}

// Returns false, with the outputs untouched, when the setting is empty and so no hand-over was
// announced. A hand-over that was announced but is unreadable or refused ends in platform.fail,
// which must not return: the payload is dereferenced right after it.
bool receive_handover(platform::Platform& platform, vrtools::SharedBlock* block, InstallerPart* installer_part) {
  const std::string fd = platform::Platform::setting("VORA_HANDOVER_FD");
  if (fd.empty()) return false;
  const std::string where = std::string("the hand-over (VORA_HANDOVER_FD=") + fd + ")";
  const std::optional<std::string> payload = platform.launcher().take_handover();
  if (!payload) platform.fail(where + " cannot be read");
  vrtools::SharedBlock received;
  std::string machine, error;
  InstallerPart part;
  if (!decode_handover(*payload, &received, &machine, &error, &part)) platform.fail(where + " is refused: " + error);
  // The machine state is restored before the caller's block is set, so a refusal here leaves that
  // block as it was.
  if (!platform.restore_machine_state(machine, &error)) platform.fail(where + " is refused: " + error);
  *block = std::move(received);
  if (installer_part != nullptr) *installer_part = std::move(part);
  return true;
}

namespace {

// Tells the record form from the line form: none of the line names starts with these characters.
constexpr std::string_view kPartMagic{"VRPART01", 8};

// A negative value is not refused here but on reading: -1 is written as 4294967295, which
// take_count turns down.
void put_count(std::string& out, int v) { platform::bytes::put_u32(out, static_cast<std::uint32_t>(v)); }

// A count of the part: refused when it would not fit an int.
bool take_count(platform::bytes::Reader& r, int* out) {
  // Bytes that run out are not reported here; the caller has to look at r.ok once its reads are
  // done.
  const std::uint32_t v = r.u32();
  if (v > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
  *out = static_cast<int>(v);
  return true;
}

// The line form of the installers' part, which builds before the record
// wrote (and so an installation journal left by one of them holds): lines
// of "name=value", each ending in a line end. What phase 1 left out comes as
// four lines (none when it left nothing out), the run report as one line of
// hexadecimal digits, and how far the merges are as two counts and either
// a line saying the keys are those of an earlier step or a line of
// hexadecimal digits for each text floppy's keys.
namespace lines {

constexpr std::string_view kLeftOutCount = "left-out-count", kLeftOutFirst = "left-out-first",
                           kLeftOutMainLine = "left-out-main-line", kLeftOutReason = "left-out-reason",
                           kRunReport = "run-report", kCollected = "pass2-collected", kMerged = "pass2-merged",
                           kKeysEarlier = "pass2-keys-earlier", kKeys = "pass2-keys";

// A name added to the list above must be added here and to the chain in decode: without the first
// its lines are refused, without the second their values are dropped unnoticed.
bool known(std::string_view name) {
  for (const std::string_view n : {kLeftOutCount, kLeftOutFirst, kLeftOutMainLine, kLeftOutReason, kRunReport,
                                   kCollected, kMerged, kKeysEarlier, kKeys})
    if (name == n) return true;
  return false;
}

// A count written in decimal digits, as those builds wrote it.
bool count(std::string_view text, int* out) {
  // Nine digits at the most keep the sum below within an int: 999999999 fits, while ten digits
  // might not.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// Bytes written as pairs of lower-case hexadecimal digits.
bool hex(std::string_view text, std::string* out) {
  // Two digits make a byte, so an odd length cannot be right. Empty text is accepted and gives an
  // empty string.
  if (text.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit of a pair is the high half: "4a" gives 4 * 16 + 10 = 74.
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Reads the whole part or nothing: every line must be one those builds
// wrote, each at most once (the keys once per text floppy), and the lines of
// one thing all there or none of them.
bool decode(std::string_view bytes, InstallerPart* part, std::string* error) {
  const std::size_t first_eq = bytes.find('=');
  if (first_eq == std::string_view::npos || !known(bytes.substr(0, first_eq))) {
    *error = "it is not an installers' part of this system";
    return false;
  }
  // Filled line by line and moved to *part at the very end, so a refusal leaves *part alone. The
  // line form has no name for the cause, which keeps its default.
  InstallerPart got;
  std::vector<std::string_view> seen;
  bool earlier_seen = false, keys_seen = false;
  int line_number = 0;
  // Sets the error with the number of the line being read and returns false, so that a caller can
  // refuse and leave in one statement.
  const auto refuse = [&](const std::string& why) {
    *error = "its line " + std::to_string(line_number) + " " + why;
    return false;
  };
  for (std::string_view rest = bytes; !rest.empty();) {
    ++line_number;
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return refuse("has no line end");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // The split is at the first equals sign, so a value may hold more of them:
    // "left-out-reason=a=b" has the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return refuse("is not a name and a value");
    const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    if (!known(name)) return refuse("has a name of no installers' part");
    // Handled ahead of the test for repeated names, because there is one such line for each text
    // floppy; their order is kept.
    if (name == kKeys) {
      std::string keys;
      if (!hex(value, &keys)) return refuse("holds keys that do not read back");
      got.merge.keys.push_back(std::move(keys));
      keys_seen = true;
      continue;
    }
    for (const std::string_view s : seen)
      if (s == name) return refuse("comes a second time");
    seen.push_back(name);
    // Stays true for the main line and the reason, which are free text and take any value.
    bool read = true;
    if (name == kLeftOutCount) read = count(value, &got.left_out.count) && got.left_out.count > 0;
    else if (name == kLeftOutFirst) read = count(value, &got.left_out.first_number);
    else if (name == kLeftOutMainLine) got.left_out.first_main_line = value;
    else if (name == kLeftOutReason) got.left_out.reason = value;
    else if (name == kRunReport) read = hex(value, &got.run_report) && !got.run_report.empty();
    else if (name == kCollected) read = count(value, &got.merge.collected);
    else if (name == kMerged) read = count(value, &got.merge.floppies_merged);
    else if (name == kKeysEarlier) read = earlier_seen = (value == "1");
    if (!read) return refuse("holds a value that does not read back");
  }
  const auto has = [&](std::string_view name) {
    for (const std::string_view s : seen)
      if (s == name) return true;
    return false;
  };
  // Each test counts as 0 or 1, and repeated lines were refused above, so 4 means that all are
  // there.
  const int left_out_lines = has(kLeftOutCount) + has(kLeftOutFirst) + has(kLeftOutMainLine) + has(kLeftOutReason);
  if (left_out_lines != 0 && left_out_lines != 4) {
    *error = "it has some of the lines of what phase 1 left out, not all";
    return false;
  }
  const bool merges = has(kCollected);
  // The two counts come together or not at all, key lines of either kind need the counts, and the
  // two kinds exclude each other. Counts with no key line pass.
  if (merges != has(kMerged) || (!merges && (earlier_seen || keys_seen)) || (earlier_seen && keys_seen)) {
    *error = "its lines of the merges' progress do not go together";
    return false;
  }
  got.merge.keys_earlier = earlier_seen;
  *part = std::move(got);
  return true;
}

}  // namespace lines

}  // namespace

// The order of these calls is the format: decode_installer_part reads the fields back in the same
// order, so the two must change together.
std::string encode_installer_part(const InstallerPart& part) {
  using platform::bytes::put_str;
  std::string out(kPartMagic);
  put_count(out, part.left_out.count);
  put_count(out, part.left_out.first_number);
  put_str(out, part.left_out.first_main_line);
  put_str(out, part.left_out.reason);
  platform::bytes::put_uint(out, part.left_out.cause == LeftOut::Cause::kNoRoom ? 1 : 0, 1);
  put_str(out, part.run_report);
  put_count(out, part.merge.collected);
  put_count(out, part.merge.floppies_merged);
  platform::bytes::put_uint(out, part.merge.keys_earlier ? 1 : 0, 1);
  platform::bytes::put_u32(out, static_cast<std::uint32_t>(part.merge.keys.size()));
  for (const std::string& k : part.merge.keys) put_str(out, k);
  return out;
}

// Takes three forms: no bytes at all for a default part, the record that starts with kPartMagic,
// and otherwise the line form. *part is set on success alone.
bool decode_installer_part(std::string_view bytes, InstallerPart* part, std::string* error) {
  if (bytes.empty()) {
    *part = InstallerPart{};
    return true;
  }
  if (bytes.substr(0, kPartMagic.size()) != kPartMagic) return lines::decode(bytes, part, error);
  platform::bytes::Reader r{bytes.substr(kPartMagic.size())};
  InstallerPart got;
  // After a refused count the next one is not read, and the reads below are out of step with the
  // fields. Their results are thrown away, since counts is then false.
  bool counts = take_count(r, &got.left_out.count) && take_count(r, &got.left_out.first_number);
  got.left_out.first_main_line = r.str();
  got.left_out.reason = r.str();
  const std::uint8_t cause = r.u8();
  got.left_out.cause = cause == 1 ? LeftOut::Cause::kNoRoom : LeftOut::Cause::kCutShort;
  got.run_report = r.str();
  counts = counts && take_count(r, &got.merge.collected) && take_count(r, &got.merge.floppies_merged);
  const std::uint8_t earlier = r.u8();
  const std::uint32_t keys = r.u32();
  // Tested before the keys are read. The two flag bytes must be 0 or 1; a cause of 2 was mapped to
  // kCutShort above, but is refused here.
  if (!counts || earlier > 1 || cause > 1) {
    *error = "it holds a count out of range";
    return false;
  }
  got.merge.keys_earlier = earlier == 1;
  // A count larger than the keys held ends at the end of the bytes: every key
  // takes its length's four bytes at least.
  for (std::uint32_t i = 0; r.ok && i < keys; ++i) got.merge.keys.push_back(r.str());
  if (!r.ok || !r.in.empty()) {
    *error = !r.ok ? "it ends early" : "it has bytes after its end";
    return false;
  }
  *part = std::move(got);
  return true;
}

}  // namespace installer
