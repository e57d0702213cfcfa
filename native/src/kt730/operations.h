// The KT730 operations 61 to 95: each runs one or two transactions through `request` and builds
// its reply object, or fails with the link's error, or "e" for a refused argument, a failure
// status or a reply too short to read. Argument bytes go out with bit 7 cleared; echoes built
// from an argument keep the argument's value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "kt730/control_record.h"
#include "kt730/request.h"

namespace oskelo::kt730 {

// Device and presets.
Result<Json> kt730_identify(const Requester& request);
Result<Json> kt730_get_info(const Requester& request);
Result<Json> kt730_get_state(const Requester& request);
Result<Json> kt730_get_preset_status(const Requester& request, std::uint8_t preset);
Result<Json> kt730_get_preset_label(const Requester& request, std::uint8_t preset);
Result<Json> kt730_set_preset_label(const Requester& request, std::uint8_t preset, std::string_view label);
// No preset: the device saves the one it has active.
Result<Json> kt730_save_preset(const Requester& request, std::optional<std::int64_t> preset);
Result<Json> kt730_load_preset(const Requester& request, std::uint8_t preset);
Result<Json> kt730_factory_reset(const Requester& request);
// Reset and detach send their command and answer their fixed object whatever happens: the
// device leaves the bus and may never reply.
Json kt730_reset(const Requester& request);
Json kt730_detach(const Requester& request);
Result<Json> kt730_edit_on(const Requester& request);
Result<Json> kt730_edit_off(const Requester& request);
Result<Json> kt730_get_action_label(const Requester& request, std::uint8_t preset, std::uint8_t action,
                                    std::uint8_t encoder);
Result<Json> kt730_set_action_label(const Requester& request, std::uint8_t preset, std::uint8_t action,
                                    std::uint8_t encoder, std::string_view label);
Result<Json> kt730_inject_event(const Requester& request, std::uint8_t event, std::uint8_t control,
                                std::uint8_t repeat);
// Only the diagnostic command bytes are sent; any other is "e" without a transaction.
Result<Json> kt730_send_command(const Requester& request, std::uint8_t command);

// Control messages, live and in presets. Every write answers with the matching read.
Result<Json> kt730_get_encoder(const Requester& request, std::uint8_t encoder);
Result<Json> kt730_set_encoder(const Requester& request, std::uint8_t encoder, const AssignmentFields& fields);
Result<Json> kt730_get_control(const Requester& request, std::uint8_t event, std::uint8_t control);
Result<Json> kt730_set_control(const Requester& request, std::uint8_t event, std::uint8_t control,
                               const AssignmentFields& fields);
Result<Json> kt730_get_pedal(const Requester& request);
Result<Json> kt730_set_pedal(const Requester& request, const AssignmentFields& fields);
Result<Json> kt730_get_preset_encoder(const Requester& request, std::uint8_t preset, std::uint8_t encoder);
Result<Json> kt730_set_preset_encoder(const Requester& request, std::uint8_t preset, std::uint8_t encoder,
                                      const AssignmentFields& fields);
Result<Json> kt730_get_preset_control(const Requester& request, std::uint8_t preset, std::uint8_t event,
                                      std::uint8_t control);
Result<Json> kt730_set_preset_control(const Requester& request, std::uint8_t preset, std::uint8_t event,
                                      std::uint8_t control, const AssignmentFields& fields);
Result<Json> kt730_get_preset_pedal(const Requester& request, std::uint8_t preset);
Result<Json> kt730_set_preset_pedal(const Requester& request, std::uint8_t preset, const AssignmentFields& fields);
Result<Json> kt730_get_preset_mode(const Requester& request, std::uint8_t preset);
Result<Json> kt730_set_preset_mode(const Requester& request, std::uint8_t preset, std::uint8_t mode,
                                   std::uint8_t mask);

}  // namespace oskelo::kt730
