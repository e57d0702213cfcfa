// The Pirodaxe's preset operations over the hub link, as the operation rows call them: each runs
// on the thread that called a2 and returns its record or an error text.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/result.h"
#include "pirodaxe/preset_records.h"

namespace oskelo::pirodaxe {

// Operations 20 to 23. `option_flag` is the process-wide flag of operation 38, read at each
// step that depends on it.
Result<PresetNames> hub_get_preset_names(const std::atomic<bool>& option_flag);
Result<PresetData> hub_read_preset(std::uint8_t slot, const std::atomic<bool>& option_flag);
Status hub_apply_preset(std::uint8_t slot, const PresetData& preset, bool a, const std::atomic<bool>& option_flag);
Status hub_save_preset(std::uint8_t slot);

}  // namespace oskelo::pirodaxe
