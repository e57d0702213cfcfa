// Event ports: the seven port numbers the host registers, and posting events to them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "oskelo.h"

namespace oskelo {

// Host message-port numbers; 0 means none registered. Plain relaxed loads and stores: a
// registration racing with a post may let that one event go to the old or the new port.
extern std::atomic<std::int64_t> firmware_progress_port;      // operation 1
extern std::atomic<std::int64_t> import_progress_port;        // operation 2
extern std::atomic<std::int64_t> upload_progress_port;        // operation 15
extern std::atomic<std::int64_t> theme_progress_port;         // operation 18
extern std::atomic<std::int64_t> runtime_event_port;          // operation 24
extern std::atomic<std::int64_t> drum_storage_progress_port;  // operation 60
extern std::atomic<std::int64_t> kt730_flash_progress_port;   // operation 97

// Set by every call of a1 and never cleared.
bool port_api_ready();

// a1: keeps a copy of the host's post entry (a null table or one of another version leaves the
// previous one in use), then sets port_api_ready.
void set_host_api(const OskeloHostApi* host);

// The post entries a1 has kept so far: one per distinct table it was given.
std::size_t host_target_count();

// Posts `event`, printed compactly with sorted keys, to the port in `port`. Fire and forget:
// dropped before a1, while the port is 0, or when the host refuses it. Never blocks on the host
// beyond its post entry and never throws.
void post_event(const std::atomic<std::int64_t>& port, const Json& event);

}  // namespace oskelo
