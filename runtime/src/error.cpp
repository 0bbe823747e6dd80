/*
 * Anchors RuntimeError's virtual table in this library through its out-of-line destructor.
 */
#include "runtime/error.h"

namespace runtime {

RuntimeError::~RuntimeError() = default;

}  // namespace runtime
