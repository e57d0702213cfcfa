// The engine's signals and parameter lists: 32-bit floats wiped when released.
#pragma once

#include "base/wiping_allocator.h"

namespace oskelo::engine {

using Samples = WipedFloats;

}  // namespace oskelo::engine
