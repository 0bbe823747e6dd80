// SORT and UPS: in-place string routines.
#include <utility>

#include "core/library.h"

using vrtools::Int;
using vrtools::Str;

namespace {
// Byte-wise, unsigned; a prefix sorts first. std::string's compare does
// exactly this (char_traits<char>::compare compares as unsigned char).
bool greater(const Str& a, const Str& b) { return a.compare(b) > 0; }
}  // namespace

extern "C" {

void SORT(Str& first, Int& n) {
  // A Shell sort over first .. first + n. Elements are exchanged with swap,
  // which moves the texts' storage and copies no text.
  if (n < 1) return;
  Str* a = &first;
  const int count = n + 1;
  for (int gap = count / 2; gap >= 1; gap /= 2) {
    for (int j = 0; j + gap < count; ++j) {
      for (int k = j; k >= 0 && greater(a[k], a[k + gap]); k -= gap) std::swap(a[k], a[k + gap]);
    }
  }
}

void UPS(Str& s) {
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    if (*it >= 'a' && *it <= 'z') *it = static_cast<char>(*it - 32);
  }
}

}  // extern "C"
