// Device events to the runtime-event port, the snapshot reads and the state-reading thread.
#include "pirodaxe/runtime.h"

#include <atomic>

#include "pirodaxe/hub.h"
#include "boundary/ports.h"
#include "platform/thread.h"

namespace oskelo::pirodaxe {
namespace {

// 1 while a state-reading thread exists.
std::atomic<std::uint8_t> g_query_busy{0};

constexpr int kQueryTries = 3;
constexpr Duration kQueryRetryWait = 250ms;
constexpr Duration kQueryReplyTimeout = 700ms;
constexpr Duration kSnapshotReadTimeout = 900ms;
constexpr unsigned kSnapshotReadTries = 3;

bool query_try() {
  auto reply = hub_request(HUB_CMD_RUNTIME_SNAPSHOT, {}, kQueryReplyTimeout, kHubSnapshotQueueMargin);
  if (!reply || reply->command != HUB_CMD_RUNTIME_SNAPSHOT || reply->status != kHubStatusOk) return false;
  return post_effect_variant_events(reply->payload).ok();
}

void effect_variant_query_thread() {
  for (int attempt = 0; attempt < kQueryTries; ++attempt) {
    if (attempt > 0) platform::clock().sleep_for(kQueryRetryWait);
    if (query_try()) break;
  }
  g_query_busy.store(0, std::memory_order_release);
}

}  // namespace

void hub_event_to_json(std::uint16_t id, ByteView payload) {
  if (auto event = runtime_event_json(id, payload)) post_event(runtime_event_port, *event);
}

void hub_event_frame_decode(ByteView message) {
  if (auto event = hub_event_message_decode(message)) hub_event_to_json(event->id, event->payload);
}

Status post_effect_variant_events(ByteView payload) {
  OSK_TRY(const std::vector<Json> events, snapshot_replay_events(payload));
  for (const Json& e : events) post_event(runtime_event_port, e);
  return {};
}

void start_effect_variant_query() {
  std::uint8_t idle = 0;
  if (!g_query_busy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return;
  try {
    platform::start_thread("", effect_variant_query_thread).detach();
  } catch (const std::system_error&) {
    // "failed to spawn thread": nobody waits for the burst, so the start is simply dropped.
    g_query_busy.store(0, std::memory_order_release);
  }
}

void hub_start_for_event_port() {
  hub_init_once();
  start_effect_variant_query();
}

bool effect_variant_query_running() { return g_query_busy.load(std::memory_order_acquire) != 0; }

Result<RuntimeSnapshot> hub_read_runtime_snapshot() {
  OSK_TRY(HubAnswer answer, hub_request_retry(HUB_CMD_RUNTIME_SNAPSHOT, {}, kSnapshotReadTimeout, kSnapshotReadTries));
  if (answer.status != kHubStatusOk || answer.payload.empty()) return err_e();
  return decode_runtime_snapshot(answer.payload);
}

Result<RuntimeSnapshot> hub_runtime_snapshot_op() {
  hub_init_once();
  OSK_TRY(RuntimeSnapshot snapshot, hub_read_runtime_snapshot());
  snapshot.presetVolume = std::min<std::uint8_t>(snapshot.presetVolume, 100);
  return snapshot;
}

}  // namespace oskelo::pirodaxe
