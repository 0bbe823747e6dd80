// The journal's reader, and the changes made to the journal file as a whole.
#include "journal/reader.h"

#include <cstring>
#include <algorithm>
#include <map>

#include "host_files.h"
#include "journal/format.h"
#include "platform/byte_codec.h"

namespace journal {

using Reader = platform::bytes::Reader;

namespace {

bool all_zero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// The records of one journal as they are read: each one's payload given to
// the steps, which it checks for what names what.
class StepBuilder {
 public:
  explicit StepBuilder(Contents* out) : out_(out) {}

  // Takes one record; false with *why when its payload does not hold
  // together.
  bool take(char type, std::string_view payload, std::uint64_t end_offset, std::string* why) {
    Reader p{payload};
    switch (type) {
      case kVolume: {
        const std::uint32_t id = p.u32();
        VolumeBefore v;
        v.letter = static_cast<char>(p.u8());
        v.removable = p.u8() != 0;
        v.label = p.str();
        const std::uint32_t n = p.u32();
        for (std::uint32_t i = 0; p.ok && i < n; ++i) {
          FileMark m;
          m.name = p.str();
          m.size = p.u64();
          m.header = p.str();
          v.fingerprint.push_back(std::move(m));
        }
        volume_at_[id] = step_.volumes.size();
        step_.volumes.push_back(std::move(v));
        break;
      }
      case kFile: {
        const std::uint32_t vol = p.u32();
        const std::uint32_t id = p.u32();
        FileBefore f;
        f.dos_name = p.str();
        f.existed = p.u8() != 0;
        f.size = p.u64();
        f.header = p.str();
        auto v = volume_at_.find(vol);
        if (v == volume_at_.end()) return fail("a file record names no disk", why);
        file_at_[id] = {v->second, step_.volumes[v->second].files.size()};
        step_.volumes[v->second].files.push_back(std::move(f));
        break;
      }
      case kRange: {
        const std::uint32_t id = p.u32();
        const std::uint64_t offset = p.u64();
        std::string old = p.str();
        FileBefore* f = file(id);
        if (f == nullptr) return fail("a range record names no file", why);
        f->ranges.emplace_back(offset, std::move(old));
        break;
      }
      case kAfter: {
        const std::uint32_t id = p.u32();
        FileBefore::After a;
        a.exists = p.u8() != 0;
        a.size = p.u64();
        a.header = p.str();
        FileBefore* f = file(id);
        if (f == nullptr) return fail("a record names no file", why);
        f->afters.push_back(std::move(a));
        f->last_done = false;
        break;
      }
      case kShadow: {
        FileBefore* f = file(p.u32());
        if (f == nullptr) return fail("a shadow record names no file", why);
        f->fresh = p.str();
        f->aside = p.str();
        if (p.ok && (!f->existed || f->fresh.empty() || f->aside.empty()))
          return fail("a shadow record of a file that cannot have one", why);
        break;
      }
      case kDone: {
        FileBefore* f = file(p.u32());
        if (f == nullptr) return fail("a record names no file", why);
        f->last_done = true;
        f->done_afters = f->afters.size();
        break;
      }
      case kBegin:
        if (open_) step_.rolling_back = true;
        else if (!out_->steps.empty()) out_->steps.back().rolling_back = true;
        else return fail("a roll back is begun with no step to undo", why);
        return true;
      case kCommit:
        step_.committed = true;
        step_.progress = p.str();
        if (!p.ok) return fail("a damaged commit record", why);
        step_.end_offset = end_offset;
        out_->steps.push_back(std::move(step_));
        step_ = Step{};
        volume_at_.clear();
        file_at_.clear();
        open_ = false;
        return true;
      default:
        return fail("a record of an unknown kind", why);
    }
    if (!p.ok) return fail("a record cut short inside", why);
    open_ = true;
    return true;
  }

  // Whether a step is begun and not committed.
  bool open() const { return open_; }

  void finish() {
    if (open_) out_->steps.push_back(std::move(step_));
    open_ = false;
  }

 private:
  static bool fail(const char* what, std::string* why) {
    *why = what;
    return false;
  }
  FileBefore* file(std::uint32_t id) {
    auto f = file_at_.find(id);
    return f == file_at_.end() ? nullptr : &step_.volumes[f->second.first].files[f->second.second];
  }

  Contents* out_;
  Step step_;
  bool open_ = false;
  std::map<std::uint32_t, std::size_t> volume_at_;                    // step-local id -> index
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> file_at_;  // id -> volume, file
};

void damaged(Contents* out, std::string why) {
  out->verdict = Verdict::kDamaged;
  out->damage = std::move(why);
}

std::string at_byte(std::uint32_t number, std::uint64_t offset) {
  return "record " + std::to_string(number) + " (at byte " + std::to_string(offset) + ")";
}

// Whether bytes begin with a header of the current form that checks out
// (with the current magic in place of theirs).
bool current_header(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic) return false;
  Reader top{bytes.substr(sizeof kMagic)};
  top.str();
  const std::size_t end = bytes.size() - top.in.size();
  const std::uint32_t check = top.u32();
  if (!top.ok) return false;
  std::string header(kMagic, sizeof kMagic);
  header.append(bytes.substr(sizeof kMagic, end - sizeof kMagic));
  return check == check_value(header);
}

// A journal of the current form.
void read_sequenced(std::string_view bytes, Contents* out) {
  if (!current_header(bytes)) return damaged(out, "its header is damaged");
  Reader top{bytes.substr(sizeof kMagic)};
  out->identity = top.str();
  const std::uint32_t header_check = top.u32();
  out->header_length = bytes.size() - top.in.size();
  out->length = out->header_length;
  out->next.key = header_check;
  StepBuilder steps(out);
  std::uint64_t at = out->header_length;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(static_cast<std::size_t>(at));
    const std::uint32_t number = out->next.sequence;
    // What is left cannot be a whole record, or was never written (a file
    // grown by a cut before its bytes came): a torn tail.
    if (rest.size() < kRecordHead + kRecordCheck || all_zero(rest)) {
      out->verdict = Verdict::kTornTail;
      break;
    }
    Reader r{rest};
    const std::uint32_t length = r.u32();
    const std::uint32_t complement = ~r.u32();
    const auto ends_the_file = [&](std::uint32_t n) { return 8 + static_cast<std::uint64_t>(n) + kRecordCheck == rest.size(); };
    if (complement != length || length < 9) {
      // Either copy of the length that makes it the last record: a bad
      // last record.
      if (ends_the_file(length) || ends_the_file(complement)) {
        out->verdict = Verdict::kTornTail;
        break;
      }
      return damaged(out, at_byte(number, at) + " has a damaged length");
    }
    const std::uint64_t whole = 8 + static_cast<std::uint64_t>(length) + kRecordCheck;
    if (whole > rest.size()) {
      out->verdict = Verdict::kTornTail;
      break;
    }
    const std::string_view record = rest.substr(0, static_cast<std::size_t>(whole - kRecordCheck));
    Reader check{rest.substr(record.size())};
    if (check.u32() != (check_value(record) ^ out->next.key)) {
      if (whole == rest.size()) {
        out->verdict = Verdict::kTornTail;
        break;
      }
      return damaged(out, at_byte(number, at) + " does not check out");
    }
    const std::uint32_t sequence = r.u32();
    const std::uint32_t step = r.u32();
    const char type = static_cast<char>(r.u8());
    if (sequence != number)
      return damaged(out, at_byte(number, at) + " is numbered " + std::to_string(sequence) +
                              ": a record is missing or comes again");
    // A roll back begun with no step open belongs to the last committed one.
    const std::uint32_t expected = type == kBegin && !steps.open() ? out->next.step - 1 : out->next.step;
    if (step != expected)
      return damaged(out, at_byte(number, at) + " is of step " + std::to_string(step) + " where step " +
                              std::to_string(expected) + " was going on");
    std::string why;
    if (!steps.take(type, r.in.substr(0, length - 9), at + whole, &why))
      return damaged(out, at_byte(number, at) + ": " + why);
    ++out->next.sequence;
    if (type == kCommit) ++out->next.step;
    at += whole;
    out->length = at;
  }
  steps.finish();
}

// A journal of an earlier form: its records up to the first bad one.
Status read_earlier(const std::string& path, std::string_view bytes, Contents* out) {
  const auto check = out->form == Form::kBytewise ? check_value_bytewise : check_value;
  Reader top{bytes.substr(sizeof kMagic)};
  out->identity = top.str();
  if (!top.ok) return Status(Error::kIo, path + ": the journal's header is cut short");
  out->header_length = bytes.size() - top.in.size();
  out->length = out->header_length;
  StepBuilder steps(out);
  for (;;) {
    Reader r{top.in};
    const std::uint32_t length = r.u32();
    if (!r.ok || length == 0 || r.in.size() < static_cast<std::size_t>(length) + 4) break;
    const std::string_view body = r.in.substr(0, length);
    Reader tail{r.in.substr(length)};
    if (tail.u32() != check(body)) break;
    top.in = tail.in;
    std::string why;
    if (!steps.take(body[0], body.substr(1), bytes.size() - top.in.size(), &why))
      return Status(Error::kIo, path + ": " + why);
    out->length = bytes.size() - top.in.size();
  }
  if (out->length < bytes.size()) out->verdict = Verdict::kTornTail;
  steps.finish();
  return Status::ok();
}

}  // namespace

const Step* Contents::last_committed() const {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    if (it->committed) return &*it;
  return nullptr;
}

Status read(const std::string& path, Contents* out) {
  std::string bytes;
  // A journal that cannot be read is no journal that ended early.
  if (Status s = read_whole(path, &bytes); !s)
    return s.error() == Error::kNotFound ? Status(Error::kNotFound, path + ": no journal") : s;
  *out = Contents{};
  const auto magic = [&](const char* m) {
    return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), m, sizeof kMagic) == 0;
  };
  if (magic(kMagic)) {
    read_sequenced(bytes, out);
    return Status::ok();
  }
  if (magic(kMagicPlain) || magic(kMagicBytewise)) {
    // A header of the current form whose magic was changed into an earlier
    // one still checks out as the current form's: damage, not an old
    // journal to be read up to its first bad record.
    if (current_header(bytes)) {
      damaged(out, "its header is damaged");
      return Status::ok();
    }
    out->form = magic(kMagicPlain) ? Form::kPlain : Form::kBytewise;
    return read_earlier(path, bytes, out);
  }
  damaged(out, "it does not begin as an installation journal");
  return Status::ok();
}

Status cut(const std::string& path, std::uint64_t length) {
  return cut_file(path, length);
}

Status remove(const std::string& path) {
  if (Status s = host_files().remove(path); !s && s.error() != Error::kNotFound) return s;
  return Status::ok();
}

Status open_to_append(const std::string& path, Contents* contents, std::unique_ptr<platform::host::OpenFile>* file) {
  if (Status s = read(path, contents); !s) return s;
  if (contents->verdict == Verdict::kDamaged) return Status(Error::kIo, path + " is damaged: " + contents->damage);
  if (contents->verdict == Verdict::kTornTail) {
    if (Status s = cut(path, contents->length); !s) return s;
  }
  return open_journal(path, file);
}

Status begin_roll_back(const std::string& path) {
  Contents contents;
  std::unique_ptr<platform::host::OpenFile> file;
  if (Status s = open_to_append(path, &contents, &file); !s) return s;
  // The roll back belongs to the step in flight, else to the last committed.
  const std::uint32_t step = contents.in_flight() || contents.next.step == 0 ? contents.next.step
                                                                             : contents.next.step - 1;
  const std::string bytes = record(contents.form, &contents.next, kBegin, "", &step);
  if (Status s = append_synced(*file, bytes); !s) return s;
  return file->close();
}

}  // namespace journal
