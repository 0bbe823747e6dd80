// A journal of the current form written again in an earlier one, for the
// tests that an installation left by an earlier build is gone on with: the
// header without its check value, each record as that form had it (no
// sequence number, no step, the form's own check value).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "journal/format.h"
#include "platform/byte_codec.h"

namespace testsupport {

// identity, when given, stands in the header in place of the journal's own;
// rewrite, when given, gives each record's payload as the earlier build
// wrote it.
inline std::string in_earlier_form(const std::string& current, journal::Form form,
                                   std::optional<std::string> identity = std::nullopt,
                                   const std::function<std::string(char type, std::string payload)>& rewrite = {}) {
  platform::bytes::Reader top{std::string_view(current).substr(8)};
  const std::string own_identity = top.str();
  top.u32();  // the header's check value
  std::string out(form == journal::Form::kPlain ? journal::kMagicPlain : journal::kMagicBytewise, 8);
  platform::bytes::put_str(out, identity ? *identity : own_identity);
  journal::Place unused;
  while (top.in.size() >= journal::kRecordHead + journal::kRecordCheck) {
    const std::uint32_t length = top.u32();
    top.u32();  // the length's complement
    top.u32();  // the sequence number
    top.u32();  // the step
    const char type = static_cast<char>(top.u8());
    std::string payload(top.in.substr(0, length - 9));
    if (rewrite) payload = rewrite(type, std::move(payload));
    journal::add_record(&out, form, &unused, type, payload);
    top.in.remove_prefix(length - 9 + journal::kRecordCheck);
  }
  return out;
}

}  // namespace testsupport
