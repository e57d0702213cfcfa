// The exports this program links; in a file of its own, so that programs that only load the
// library by path need no a0, a1, a2 of their own.
#include "library_calls.h"

namespace oskelo::testing {

Library Library::linked() {
  Library lib;
  lib.a0_ = &::a0;
  lib.a1_ = &::a1;
  lib.a2_ = &::a2;
  return lib;
}

std::string call_text(std::uint32_t op, const char* request) { return Library::linked().call_text(op, request); }

Json call(std::uint32_t op, const Json& request) { return Library::linked().call(op, request); }

}  // namespace oskelo::testing
