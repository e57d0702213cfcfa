// The hub link: the `pirodaxe_hub` thread that owns the Pirodaxe's MIDI ports, and the blocking
// request calls through which every other thread reaches the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pirodaxe/hub_protocol.h"
#include "platform/clock.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

using Duration = platform::Clock::duration;
using namespace std::chrono_literals;

// The queue margin most callers allow on top of the device reply time-out.
inline constexpr Duration kHubQueueMargin = 3s;
// The shorter margin of the snapshot reads of the state-reading thread and of getPresetNames.
inline constexpr Duration kHubSnapshotQueueMargin = 1500ms;

// Error texts that callers see. The retry and reset rules decide by the errors' kinds
// (ErrorKind::timeout, transport_lost, not_connected), never by these texts.
inline constexpr std::string_view kHubNotConnected = "Pirodaxe MIDI is not connected (hub not ready)";
inline constexpr std::string_view kHubTransportReset = "Pirodaxe MIDI transport reset while reconnecting";
inline constexpr std::string_view kHubInputDisconnected = "hub input disconnected";

// Starts the hub (its channel, sequence counter and thread) the first time any thread calls it;
// later calls return at once, concurrent first callers wait for the first run.
void hub_init_once();

// One hub command: waits at most reply_timeout + queue_margin for the device's reply. Every
// status comes back as it came. Errors are the hub thread's texts, the hub time-out text, or "e".
// A reply that did not come in time has ErrorKind::timeout; a link that broke or was reset under
// the request has transport_lost; no link at all has not_connected.
Result<HubReply> hub_request(std::uint16_t command, ByteView payload, Duration reply_timeout,
                             Duration queue_margin);

struct HubAnswer {
  Bytes payload;
  std::uint8_t status = 0;
};

// hub_request with the 3 s margin and a check that the reply answers the same command ("e").
Result<HubAnswer> hub_request_checked(std::uint8_t command, ByteView payload, Duration reply_timeout);

// hub_request_checked whose reply must also carry status 0 ("e" otherwise); the payload is not
// read. Not repeated on a busy reply.
Status hub_request_ok(std::uint8_t command, ByteView payload, Duration reply_timeout);

// hub_request_checked repeated on busy replies (at most `tries` repeats, then "e") and on reply
// time-outs (at most two repeats), with one shared delay of 120 ms doubling up to 600 ms.
// The status returned is never busy.
Result<HubAnswer> hub_request_retry(std::uint8_t command, ByteView payload, Duration reply_timeout,
                                    unsigned tries);

}  // namespace oskelo::pirodaxe
