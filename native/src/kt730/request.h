// What the KT730 operations need of the link: one request, its reply or its error, and the
// time-out of each kind of request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/result.h"
#include "kt730/frame.h"

namespace oskelo::kt730 {

using std::chrono_literals::operator""ms;

inline constexpr std::chrono::milliseconds kReadTimeout = 800ms;
inline constexpr std::chrono::milliseconds kWriteTimeout = 1200ms;
inline constexpr std::chrono::milliseconds kFactoryResetTimeout = 3000ms;
inline constexpr std::chrono::milliseconds kLeaveTimeout = 600ms;  // reset and detach
inline constexpr std::chrono::milliseconds kProbeTimeout = 400ms;

// Sends `command` with `payload` and waits at most `timeout` for the reply with the same
// command and sequence number. Errors: "e" or the time-out text. A reply with a non-zero status
// is a success here; the operation judges it.
using Requester =
    std::function<Result<Kt730Reply>(std::uint8_t command, ByteView payload, std::chrono::milliseconds timeout)>;

// One transaction and the checks every operation makes: its error as it is, a non-zero status
// as "e".
Result<Kt730Reply> request_ok(const Requester& request, std::uint8_t command, ByteView payload,
                              std::chrono::milliseconds timeout);

}  // namespace oskelo::kt730
