// The KT730 request link: one cached connection to the controller's MIDI ports, shared by every
// thread, and the transaction that every KT730 operation runs through.
//
// The first request connects: it tries every pair of the controller's ports (each output with
// each input, in the order the system lists them) with an identify probe and keeps the first
// pair that answers. The connection then serves every later request until one fails to send or
// to get its reply; that one drops it and the next connects afresh. One lock covers each request
// from connect to reply, so transactions never overlap and draining stale replies before a send
// never steals another request's answer.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/result.h"
#include "kt730/frame.h"
#include "kt730/request.h"

namespace oskelo::kt730 {

// One transaction: connect when needed, drain, send, and wait until `timeout` has passed on the
// clock seam for the reply with this command and sequence number. Errors: "e" (no controller,
// nothing answered the probe, the send failed) or the time-out text. Any thread.
Result<Kt730Reply> kt730_request(std::uint8_t command, ByteView payload, std::chrono::milliseconds timeout);

// kt730_request as the operations take it.
const Requester& link_requester();

}  // namespace oskelo::kt730
