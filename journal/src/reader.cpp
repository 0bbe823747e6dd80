// The journal's reader, and the changes made to the journal file as a whole.
#include "journal/reader.h"

#include <cstring>
#include <map>

#include "host_files.h"
#include "journal/format.h"
#include "platform/byte_codec.h"

namespace journal {

using Reader = platform::bytes::Reader;

bool bytewise_journal(const std::string& path) {
  std::string head;
  return host_bytes(path, 0, sizeof kMagic, &head) && head.size() == sizeof kMagic &&
         std::memcmp(head.data(), kMagicBytewise, sizeof kMagic) == 0;
}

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
  const bool bytewise = bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagicBytewise, sizeof kMagic) == 0;
  if (bytes.size() < sizeof kMagic || (!bytewise && std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0))
    return Status(Error::kIo, path + ": not an installation journal");
  const auto check = bytewise ? check_value_bytewise : check_value;
  Reader top{std::string_view(bytes).substr(sizeof kMagic)};
  out->identity = top.str();
  if (!top.ok) return Status(Error::kIo, path + ": the journal's header is cut short");
  out->header_length = bytes.size() - top.in.size();
  Step step;
  std::map<std::uint32_t, std::size_t> volume_at;                    // step-local id -> index
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> file_at;  // id -> volume, file
  bool open_step = false;
  for (;;) {
    Reader r{top.in};
    const std::uint32_t length = r.u32();
    if (!r.ok || length == 0 || r.in.size() < static_cast<std::size_t>(length) + 4) break;
    const std::string_view body = r.in.substr(0, length);
    Reader tail{r.in.substr(length)};
    if (tail.u32() != check(body)) break;
    top.in = tail.in;
    Reader p{body.substr(1)};
    switch (body[0]) {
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
        volume_at[id] = step.volumes.size();
        step.volumes.push_back(std::move(v));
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
        auto v = volume_at.find(vol);
        if (v == volume_at.end()) return Status(Error::kIo, path + ": a file record names no disk");
        file_at[id] = {v->second, step.volumes[v->second].files.size()};
        step.volumes[v->second].files.push_back(std::move(f));
        break;
      }
      case kRange: {
        const std::uint32_t id = p.u32();
        const std::uint64_t offset = p.u64();
        std::string old = p.str();
        auto f = file_at.find(id);
        if (f == file_at.end()) return Status(Error::kIo, path + ": a range record names no file");
        step.volumes[f->second.first].files[f->second.second].ranges.emplace_back(offset, std::move(old));
        break;
      }
      case kAfter: {
        const std::uint32_t id = p.u32();
        FileBefore::After a;
        a.exists = p.u8() != 0;
        a.size = p.u64();
        a.header = p.str();
        auto f = file_at.find(id);
        if (f == file_at.end()) return Status(Error::kIo, path + ": a record names no file");
        FileBefore& file = step.volumes[f->second.first].files[f->second.second];
        file.afters.push_back(std::move(a));
        file.last_done = false;
        break;
      }
      case kDone: {
        auto f = file_at.find(p.u32());
        if (f == file_at.end()) return Status(Error::kIo, path + ": a record names no file");
        step.volumes[f->second.first].files[f->second.second].last_done = true;
        break;
      }
      case kBegin:
        if (open_step) step.rolling_back = true;
        else if (!out->steps.empty()) out->steps.back().rolling_back = true;
        continue;
      case kCommit:
        step.committed = true;
        step.progress = p.str();
        step.end_offset = bytes.size() - top.in.size();
        out->steps.push_back(std::move(step));
        step = Step{};
        volume_at.clear();
        file_at.clear();
        open_step = false;
        continue;
      default:
        return Status(Error::kIo, path + ": a record of an unknown kind");
    }
    if (!p.ok) return Status(Error::kIo, path + ": a damaged record");
    open_step = true;
  }
  if (open_step) out->steps.push_back(std::move(step));
  return Status::ok();
}

Status cut(const std::string& path, std::uint64_t length) { return cut_file(path, length); }

Status remove(const std::string& path) { return remove_file(path); }

Status begin_roll_back(const std::string& path) {
  std::unique_ptr<platform::host::OpenFile> file;
  if (Status s = open_journal(path, &file); !s) return s;
  if (Status s = append_synced(*file, record(bytewise_journal(path), kBegin, "")); !s) return s;
  return file->close();
}

}  // namespace journal
