// The Pirodaxe's settings, wireless switch and heartbeat over the hub link, as the operation
// rows call them: one transaction each, nothing cached.
#pragma once

#include "base/result.h"
#include "pirodaxe/settings_records.h"

namespace oskelo::pirodaxe {

// Operations 25 to 28 and 39; operation 40 is hub_runtime_snapshot_op (runtime.h).
Result<bool> hub_get_wireless_enabled();
Result<bool> hub_set_wireless_enabled(bool enabled);
Result<PirodaxeSettings> hub_get_settings();
Result<PirodaxeSettings> hub_set_settings(const PirodaxeSettingsChange& change);
Result<HeartbeatStatus> hub_notify_heartbeat();

}  // namespace oskelo::pirodaxe
