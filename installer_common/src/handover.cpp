#include "installer_common/handover.h"

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace installer {

namespace {

constexpr char kMagic[8] = {'V', 'R', 'H', 'A', 'N', 'D', 'O', 'V'};

class Writer {
 public:
  std::string out;
  void bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  template <class T>
  void operator()(const char*, T& member) {
    put(member);
  }

 private:
  void put(std::int16_t v) { bytes(&v, sizeof v); }
  void put(float v) { bytes(&v, sizeof v); }
  void put(double v) { bytes(&v, sizeof v); }
  void put(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out += s;
  }
  template <class T, std::size_t N>
  void put(const std::array<T, N>& a) {
    for (const T& e : a) put(e);
  }
};

class Reader {
 public:
  std::string_view in;
  bool ok = true;
  bool bytes(void* p, std::size_t n) {
    if (in.size() < n) return ok = false;
    std::memcpy(p, in.data(), n);
    in.remove_prefix(n);
    return true;
  }
  std::uint32_t u32() {
    unsigned char b[4] = {};
    if (!bytes(b, 4)) return 0;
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
                            std::string_view installer_part) {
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

bool decode_handover(std::string_view bytes, vrtools::SharedBlock* block, std::string* machine_state,
                     std::string* error, std::string* installer_part) {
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
  const std::uint64_t announced = static_cast<std::uint64_t>(block_size) + machine_size + part_size;
  if (announced != r.in.size()) {
    *error = "the hand-over has " + std::to_string(r.in.size()) + " bytes where its header announces " +
             std::to_string(announced);
    return false;
  }
  vrtools::SharedBlock fresh;
  Reader body{r.in.substr(0, block_size)};
  fresh.visit(body);
  if (!body.ok || !body.in.empty()) {
    *error = "the shared block of the hand-over does not check out";
    return false;
  }
  *block = std::move(fresh);
  *machine_state = std::string(r.in.substr(block_size, machine_size));
  if (installer_part != nullptr) *installer_part = std::string(r.in.substr(block_size + machine_size));
  return true;
}

platform::Status hand_over(platform::Platform& platform, vrtools::SharedBlock& block, std::string_view program,
                           std::string_view installer_part) {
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
  platform::release_ending_signals();
  return s;
}

bool receive_handover(platform::Platform& platform, vrtools::SharedBlock* block, std::string* installer_part) {
  const std::string fd = platform::Platform::setting("VORA_HANDOVER_FD");
  if (fd.empty()) return false;
  const std::string where = std::string("the hand-over (VORA_HANDOVER_FD=") + fd + ")";
  const std::optional<std::string> payload = platform.launcher().take_handover();
  if (!payload) platform.fail(where + " cannot be read");
  vrtools::SharedBlock received;
  std::string machine, error, part;
  if (!decode_handover(*payload, &received, &machine, &error, &part)) platform.fail(where + " is refused: " + error);
  if (!platform.restore_machine_state(machine, &error)) platform.fail(where + " is refused: " + error);
  *block = std::move(received);
  if (installer_part != nullptr) *installer_part = std::move(part);
  return true;
}

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(digits[u >> 4]);
    out.push_back(digits[u & 15]);
  }
  return out;
}

bool from_hex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// The part is lines of "name=value"; a main line holds no line end, as it
// was read as one line of XRTEXT.DAT.
std::string encode_left_out(const LeftOut& left_out) {
  if (left_out.count <= 0) return {};
  return "left-out-count=" + std::to_string(left_out.count) + "\nleft-out-first=" +
         std::to_string(left_out.first_number) + "\nleft-out-main-line=" + left_out.first_main_line +
         "\nleft-out-reason=" + left_out.reason +
         "\nleft-out-cause=" + (left_out.cause == LeftOut::Cause::kNoRoom ? "no-room" : "cut-short") + "\n";
}

bool decode_left_out(std::string_view part, LeftOut* left_out) {
  LeftOut got;
  while (!part.empty()) {
    const std::size_t end = part.find('\n');
    if (end == std::string_view::npos) return false;
    const std::string_view line = part.substr(0, end);
    part.remove_prefix(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, eq);
    const std::string value(line.substr(eq + 1));
    const auto number = [&](int* out) {
      char* stop = nullptr;
      const long v = std::strtol(value.c_str(), &stop, 10);
      if (value.empty() || *stop != 0 || v < 0 || v > 1000000) return false;
      *out = static_cast<int>(v);
      return true;
    };
    if (name == "left-out-count") {
      if (!number(&got.count)) return false;
    } else if (name == "left-out-first") {
      if (!number(&got.first_number)) return false;
    } else if (name == "left-out-main-line") {
      got.first_main_line = value;
    } else if (name == "left-out-reason") {
      got.reason = value;
    } else if (name == "left-out-cause") {
      if (value != "no-room" && value != "cut-short") return false;
      got.cause = value == "no-room" ? LeftOut::Cause::kNoRoom : LeftOut::Cause::kCutShort;
    }
    // Other names belong to other parts of the installers' part.
  }
  *left_out = std::move(got);
  return true;
}

}  // namespace installer
