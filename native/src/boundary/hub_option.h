// The hub option flag that operation 38 sets and the preset and snapshot operations read.
#pragma once

#include <atomic>

namespace oskelo {

// false at load; set by operation 38 ({"e": non-zero}). Relaxed loads and stores.
extern std::atomic<bool> hub_option_flag;

}  // namespace oskelo
