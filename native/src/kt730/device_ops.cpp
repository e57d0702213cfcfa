// Operations 61 to 72, 87 to 90 and 95: identification, description, state, presets, labels,
// resets, the editing mode, action labels, event injection, raw commands and the detach.
#include <string>

#include "kt730/frame.h"
#include "kt730/operations.h"
#include "kt730/reply_records.h"

namespace oskelo::kt730 {
namespace {

// The reply's data once the transaction succeeded with status 0.
Result<Bytes> data_of(const Requester& request, std::uint8_t command, const Bytes& payload,
                      std::chrono::milliseconds timeout) {
  OSK_TRY(Kt730Reply reply, request_ok(request, command, payload, timeout));
  return std::move(reply.data);
}

// A write that answers a fixed object.
Result<Json> write_then(const Requester& request, std::uint8_t command, const Bytes& payload, Json answer,
                        std::chrono::milliseconds timeout = kWriteTimeout) {
  OSK_TRY_STATUS(request_ok(request, command, payload, timeout));
  return answer;
}

Bytes with_label(Bytes head, const Bytes& label) {
  head.push_back(static_cast<std::uint8_t>(label.size()));
  head.insert(head.end(), label.begin(), label.end());
  return head;
}

}  // namespace

Result<Json> kt730_identify(const Requester& request) {
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_IDENTIFY, {}, kReadTimeout));
  return Json{{"text", std::string(d.begin(), d.end())}};
}

Result<Json> kt730_get_info(const Requester& request) {
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_GET_INFO, {}, kReadTimeout));
  return device_info_to_json(d);
}

Result<Json> kt730_get_state(const Requester& request) {
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_GET_STATE, {}, kReadTimeout));
  return device_state_to_json(d);
}

Result<Json> kt730_get_preset_status(const Requester& request, std::uint8_t preset) {
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_PRESET_GET, {preset}, kReadTimeout));
  return preset_status_to_json(d);
}

Result<Json> kt730_get_preset_label(const Requester& request, std::uint8_t preset) {
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_LABEL_GET, {preset}, kReadTimeout));
  return preset_label_to_json(d);
}

Result<Json> kt730_set_preset_label(const Requester& request, std::uint8_t preset, std::string_view label) {
  OSK_TRY(const Bytes bytes, kt730_label_bytes(label, kPresetLabelMax));
  OSK_TRY_STATUS(request_ok(request, KT730_CMD_LABEL_SET, with_label({preset}, bytes), kWriteTimeout));
  return kt730_get_preset_label(request, preset);
}

Result<Json> kt730_save_preset(const Requester& request, std::optional<std::int64_t> preset) {
  Bytes payload;
  Json echo = nullptr;
  if (preset) {
    payload.push_back(static_cast<std::uint8_t>(*preset & 0x7F));
    echo = static_cast<std::uint8_t>(*preset & 0xFF);
  }
  return write_then(request, KT730_CMD_PRESET_SAVE, payload, Json{{"saved", true}, {"preset", echo}});
}

Result<Json> kt730_load_preset(const Requester& request, std::uint8_t preset) {
  return write_then(request, KT730_CMD_PRESET_LOAD, {preset}, Json{{"loaded", preset}});
}

Result<Json> kt730_factory_reset(const Requester& request) {
  const std::string word = "FACTORY";
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_FACTORY_RESET, Bytes(word.begin(), word.end()),
                                 kFactoryResetTimeout));
  return Json{{"restored", d.empty() ? 0 : d[0]}};
}

Json kt730_reset(const Requester& request) {
  const std::string word = "RESET";
  (void)request(KT730_CMD_RESET, Bytes(word.begin(), word.end()), kLeaveTimeout);
  return Json{{"reset", true}};
}

Json kt730_detach(const Requester& request) {
  (void)request(KT730_CMD_DETACH, {}, kLeaveTimeout);
  return Json{{"detached", true}};
}

Result<Json> kt730_edit_on(const Requester& request) {
  return write_then(request, KT730_CMD_EDIT_ON, {}, Json{{"edit", true}});
}

Result<Json> kt730_edit_off(const Requester& request) {
  return write_then(request, KT730_CMD_EDIT_OFF, {}, Json{{"edit", false}});
}

Result<Json> kt730_get_action_label(const Requester& request, std::uint8_t preset, std::uint8_t action,
                                    std::uint8_t encoder) {
  OSK_TRY(const Bytes d, data_of(request, KT730_CMD_ACTION_LABEL_GET, {preset, action, encoder}, kReadTimeout));
  return action_label_to_json(d);
}

Result<Json> kt730_set_action_label(const Requester& request, std::uint8_t preset, std::uint8_t action,
                                    std::uint8_t encoder, std::string_view label) {
  OSK_TRY(const Bytes bytes, kt730_label_bytes(label, kActionLabelMax));
  OSK_TRY_STATUS(request_ok(request, KT730_CMD_ACTION_LABEL_SET, with_label({preset, action, encoder}, bytes),
                            kWriteTimeout));
  return kt730_get_action_label(request, preset, action, encoder);
}

Result<Json> kt730_inject_event(const Requester& request, std::uint8_t event, std::uint8_t control,
                                std::uint8_t repeat) {
  return write_then(request, KT730_CMD_INJECT, {event, control, repeat}, Json{{"injected", true}});
}

Result<Json> kt730_send_command(const Requester& request, std::uint8_t command) {
  if (!is_raw_command(command)) return err_e(ErrorKind::invalid_argument);
  OSK_TRY(const Bytes d, data_of(request, command, {}, kReadTimeout));
  return Json{{"command", command}, {"raw", d}};
}

}  // namespace oskelo::kt730
