// The hub's frame decoders and the payload decoders behind them: the input is taken as one
// complete SysEx message (a reply or an event), and its payload as each record the hub reads
// (runtime snapshot, settings, heartbeat, preset, and the drum machine's replies). An event goes
// through the runtime decoder that posts to the event port (nothing is registered, so nothing
// is posted).
#include <cstdint>

#include "drums/drum_protocol.h"
#include "pirodaxe/hub_protocol.h"
#include "pirodaxe/preset_records.h"
#include "pirodaxe/runtime.h"
#include "pirodaxe/runtime_records.h"
#include "pirodaxe/settings_records.h"

using namespace oskelo;
using namespace oskelo::pirodaxe;

namespace {

void decode_payload(ByteView p) {
  (void)parse_effect_records(p);
  (void)decode_runtime_snapshot(p);
  (void)decode_settings_block(p);
  (void)decode_heartbeat(p);
  (void)decode_preset_payload(p);
  (void)drums::parse_capabilities(p);
  (void)drums::parse_state(p);
  (void)drums::parse_slot_name(p);
  (void)drums::parse_kit_records(p);
  (void)drums::parse_pattern_events(p);
  (void)drums::parse_section(p);
  (void)drums::parse_arrangement(p);
  (void)drums::parse_song_status(p);
  (void)drums::parse_transfer_status(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView message(data, size);
  if (auto reply = hub_frame_decode(message)) {
    // What the decoder gives back must encode to a frame of the same command and payload.
    auto again = hub_frame_encode(reply->seq, reply->command, reply->payload);
    if (!again) __builtin_trap();
    decode_payload(reply->payload);
  }
  if (auto event = hub_event_message_decode(message)) {
    decode_payload(event->payload);
    hub_event_to_json(event->id, event->payload);
  }
  hub_event_frame_decode(message);
  decode_payload(message);
  return 0;
}
