// How the tools show a real read from a file: the whole number it stands
// for, or, beyond the range where a real holds whole numbers exactly (and for
// what is no number at all), as the real itself in exponent form. A file may
// hold any real; none is converted to an integer type it does not fit.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tools {

inline std::string whole(double v) {
  if (std::isfinite(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

}  // namespace tools
