// The Pirodaxe operations carried by the hub link, as the dispatcher's rows call them: each runs
// on the thread that called a2 and returns its record or an error text.
#pragma once

#include <atomic>
#include <cstdint>

#include "pirodaxe/preset_records.h"
#include "pirodaxe/runtime_records.h"
#include "pirodaxe/settings_records.h"
#include "result.h"

namespace oskelo::pirodaxe {

// Operations 20 to 23. `option_flag` is the process-wide flag of operation 38, read at each
// step that depends on it.
Result<PresetNames> hub_get_preset_names(const std::atomic<bool>& option_flag);
Result<PresetData> hub_read_preset(std::uint8_t slot, const std::atomic<bool>& option_flag);
Status hub_apply_preset(std::uint8_t slot, const PresetData& preset, bool a, const std::atomic<bool>& option_flag);
Status hub_save_preset(std::uint8_t slot);

// Operation 24's start-up work for a port other than 0: the hub is started once and the state
// is read on its own thread, whose events go to the port just stored.
void hub_start_for_event_port();

// Operations 25 to 28 and 39; operation 40 is hub_runtime_snapshot_op (runtime.h).
Result<bool> hub_get_wireless_enabled();
Result<bool> hub_set_wireless_enabled(bool enabled);
Result<PirodaxeSettings> hub_get_settings();
Result<PirodaxeSettings> hub_set_settings(const PirodaxeSettingsChange& change);
Result<HeartbeatStatus> hub_notify_heartbeat();

}  // namespace oskelo::pirodaxe
