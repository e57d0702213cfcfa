// Device events and the runtime snapshot over the hub: decoding incoming event frames, posting
// RuntimeEvent texts to the runtime-event port, and the one-shot state-reading thread.
#pragma once

#include "pirodaxe/hub_protocol.h"
#include "pirodaxe/runtime_records.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

// Every SysEx message the hub receives: an event frame is posted, anything else is ignored.
void hub_event_frame_decode(ByteView message);

// Posts the RuntimeEvent of one device event (fire and forget; nothing for unknown ids).
void hub_event_to_json(std::uint16_t id, ByteView payload);

// Replays a snapshot reply payload as events; error "e" when its header cannot be read.
Status post_effect_variant_events(ByteView payload);

// Starts the state-reading thread unless one runs; never waits for it.
void start_effect_variant_query();

// Operation 24's start-up work for a port other than 0: the hub is started once and the state
// is read on its own thread, whose events go to the port just stored.
void hub_start_for_event_port();

// Whether a state-reading thread exists now (tests wait for its burst to end).
bool effect_variant_query_running();

// The snapshot as the device sent it (presetVolume not clamped).
Result<RuntimeSnapshot> hub_read_runtime_snapshot();

// Operation 40: the snapshot with presetVolume clamped to 100.
Result<RuntimeSnapshot> hub_runtime_snapshot_op();

}  // namespace oskelo::pirodaxe
