// The record dispatcher RECIO and the wrappers OPENDB and FILECHECK.
#include "database/records.h"

#include "database/layouts.h"
#include "runtime/error.h"
#include "runtime/runtime.h"

namespace database {

namespace {

using layout::Layout;
using layout::Widths;

// The one key width the database's fixed records (the 23-byte new-key and
// the 22-byte index records) are made for.
constexpr Int kKeyLength = 15;

// What unpack or pack does on one record of one file: a layout, the widths
// it is resolved with, and the variables.
struct Step {
  enum class Kind { kNone, kBlock, kTextHeader, kTextRecord, kExtHeader, kExtRecord, kCodeKeyEntry } kind = Kind::kNone;
  const Layout<vrtools::SharedBlock>* block_layout = nullptr;
  Widths widths;
};

Step step_for(const Context& ctx, Int file_no, Int record_no) {
  const vrtools::SharedBlock& b = ctx.block;
  Step s;
  switch (file_no) {
    case kConfigFile:
      // Records 3 and up have no layout.
      if (record_no == 1) s = {Step::Kind::kBlock, &layout::config_record(), {}};
      if (record_no == 2) s = {Step::Kind::kBlock, &layout::config_drives(), {}};
      break;
    case kTextFile:
      s.kind = record_no == 1 ? Step::Kind::kTextHeader : Step::Kind::kTextRecord;
      s.widths = {b.keyLength, b.textLength, 0};
      break;
    case kExtFile:
      s.kind = record_no == 1 ? Step::Kind::kExtHeader : Step::Kind::kExtRecord;
      s.widths = {0, 0, b.extLength};
      break;
    case kCodeKeyFile:
      if (record_no == 1) {
        s = {Step::Kind::kBlock, &layout::code_key_header(), {}};
      } else {
        s.kind = Step::Kind::kCodeKeyEntry;
        s.widths = {b.keyLength, 0, 0};
      }
      break;
    default: break;  // files 5 to 7: empty steps
  }
  return s;
}

void unpack(Context& ctx, const Step& s, const runtime::RecordFile& f) {
  const std::string& buf = f.buffer();
  const std::string& name = f.name();
  switch (s.kind) {
    case Step::Kind::kNone: break;
    case Step::Kind::kBlock: layout::unpack(*s.block_layout, s.widths, buf, ctx.block, name); break;
    case Step::Kind::kTextHeader: layout::unpack(layout::text_header(), s.widths, buf, ctx.text_header, name); break;
    case Step::Kind::kTextRecord: layout::unpack(layout::text_record(), s.widths, buf, ctx.text_record, name); break;
    case Step::Kind::kExtHeader: layout::unpack(layout::ext_header(), s.widths, buf, ctx.ext_header, name); break;
    case Step::Kind::kExtRecord: layout::unpack(layout::ext_record(), s.widths, buf, ctx.ext_record, name); break;
    case Step::Kind::kCodeKeyEntry: layout::unpack(layout::code_key_entry(), s.widths, buf, ctx.code_key, name); break;
  }
}

void pack(const Context& ctx, const Step& s, runtime::RecordFile& f) {
  std::string& buf = f.buffer();
  const std::string& name = f.name();
  switch (s.kind) {
    case Step::Kind::kNone: break;
    case Step::Kind::kBlock: layout::pack(*s.block_layout, s.widths, ctx.block, buf, name); break;
    case Step::Kind::kTextHeader: layout::pack(layout::text_header(), s.widths, ctx.text_header, buf, name); break;
    case Step::Kind::kTextRecord: layout::pack(layout::text_record(), s.widths, ctx.text_record, buf, name); break;
    case Step::Kind::kExtHeader: layout::pack(layout::ext_header(), s.widths, ctx.ext_header, buf, name); break;
    case Step::Kind::kExtRecord: layout::pack(layout::ext_record(), s.widths, ctx.ext_record, buf, name); break;
    case Step::Kind::kCodeKeyEntry: layout::pack(layout::code_key_entry(), s.widths, ctx.code_key, buf, name); break;
  }
}

// Configuration record 1 is taken only with the key width the database's
// records are made for; the block is not touched otherwise.
void unpack_configuration(Context& ctx, const runtime::RecordFile& f) {
  vrtools::SharedBlock scratch;
  layout::unpack(layout::config_record(), {}, f.buffer(), scratch, f.name());
  if (scratch.keyLength != kKeyLength)
    throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber,
                                f.name() + ": the configuration gives a key length of " +
                                    std::to_string(scratch.keyLength) + "; keys are 15 characters");
  layout::unpack(layout::config_record(), {}, f.buffer(), ctx.block, f.name());
}

}  // namespace

void RECIO(Context& ctx, Int file_no, std::string_view op, Int record_no) {
  std::string code(op);
  if (code.size() < 3) code += "000";
  const bool read = code[0] != '0';
  const bool pack_it = code[1] != '0' && file_no < kFirstBareFile;
  const bool write = code[2] != '0';
  if (!read && !pack_it && !write) return;
  runtime::RecordFile& f = ctx.rt.files().random(file_no);
  const bool has_layout = file_no >= 1 && file_no < kFirstBareFile;
  const Step s = has_layout ? step_for(ctx, file_no, record_no) : Step{};
  if (read) {
    // A record beyond the end of the file reads as zero bytes (the runtime's
    // RecordFile::get gives it so, as the original did); it unpacks as
    // zeros and NUL texts.
    f.get(record_no);
    if (has_layout) {
      if (file_no == kConfigFile && record_no == 1) unpack_configuration(ctx, f);
      else unpack(ctx, s, f);
    }
  }
  if (pack_it) pack(ctx, s, f);
  if (write) f.put(record_no);
}

Opened OPENDB(Context& ctx, Int file_no, const Str& mode, const Str& name) {
  Int number = file_no;
  Str mode_letter = mode;
  Str full_name = name;
  Int busy = 0;
  Int unused_count = 0;
  Str unused_text;
  Int count = ctx.block.paramCount;
  Opened out;
  Str drive_letter;
  Int drive_no = 0;
  ctx.vr.X8060(number, mode_letter, full_name, busy, unused_count, unused_text, count, out.path, out.record_length,
               drive_letter, drive_no);
  return out;
}

FileCheck FILECHECK(Context& ctx, const Str& drive, const Str& name) {
  FileCheck out;
  out.drive = drive;
  out.name = name;
  Int colon = 0;
  ctx.vr.X4500(out.drive, out.name, out.missing, out.path, colon);
  return out;
}

}  // namespace database
