// Drum commands over the hub link: one exchange, and the retry rule every drum operation uses.
#pragma once

#include "base/result.h"
#include "drums/drum_protocol.h"
#include "pirodaxe/hub_protocol.h"

namespace oskelo::drums {

// A drum reply's status is the hub reply's: 0 success, 6 busy (repeated by the retry rule, never
// returned), 0x7E no such mode (only the storage request gives it a meaning), any other a refusal.
struct DrumReply {
  std::uint8_t status = 0;
  Bytes payload;
};

// One exchange (the hub's checked request with its 3 s queue margin: transport errors keep the
// hub's texts and kinds, a reply for another command is "e"), repeated while the device is busy
// (at most `tries` repeats, then "e") and after reply time-outs (at most two repeats), with one
// delay of 120 ms doubling up to 600 ms. The status returned is never busy; the caller judges it.
Result<DrumReply> drum_request_retry(std::uint8_t id, ByteView payload, std::chrono::milliseconds timeout,
                                     unsigned tries);

// drum_request_retry with a command table row, after making sure the hub is started.
Result<DrumReply> drum_exchange(const DrumCommand& command, ByteView payload);

// drum_exchange that also requires status 0 ("e", ErrorKind::refused, for any other).
Result<Bytes> drum_exchange_ok(const DrumCommand& command, ByteView payload);

}  // namespace oskelo::drums
