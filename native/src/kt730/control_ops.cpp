// Operations 73 to 86: the MIDI message of an encoder, a control event and the pedal, live and
// inside a stored preset, and a preset's mode and mask. A read reply repeats the request's item
// bytes before the record; the echo keys come from those reply bytes.
#include "kt730/frame.h"
#include "kt730/operations.h"
#include "kt730/reply_records.h"

namespace oskelo::kt730 {
namespace {

// The item selectors of the preset commands, after the preset byte.
constexpr std::uint8_t kItemEncoder = 0;
constexpr std::uint8_t kItemControl = 1;
constexpr std::uint8_t kItemPedal = 2;
constexpr std::uint8_t kItemMode = 3;

// The number beside a key is the position of its byte in the reply data, counted from 0.
constexpr EchoKey kLiveEncoder[] = {{"encoder", 0}};
constexpr EchoKey kLiveControl[] = {{"event", 0}, {"control", 1}};
constexpr EchoKey kLivePedal[] = {{"pedal", 0}};
// Byte 1 of a preset reply repeats the item selector, which is left out of the JSON, so the keys
// go from 0 to 2.
constexpr EchoKey kPresetEncoder[] = {{"preset", 0}, {"encoder", 2}};
constexpr EchoKey kPresetControl[] = {{"preset", 0}, {"event", 2}, {"control", 3}};
constexpr EchoKey kPresetPedal[] = {{"preset", 0}, {"pedal", 2}};

// Live reads need the whole record and the control's current value after it; preset reads only
// their echo bytes.
struct ReadShape {
  // Counted over the whole reply data, echo bytes included.
  std::size_t min_length;
  // Where the record starts, which is just behind the echoed item bytes.
  std::size_t record_at;
  // Refers to the constant arrays above and does not own them, so a shape needs an array that
  // lives as long as it does.
  std::span<const EchoKey> echoes;
  bool current;
};
// Of the 11 bytes one is the echo, which leaves 10 for the record and the current value. The
// control event has two echo bytes and no current value, which leaves 9.
constexpr ReadShape kEncoderRead{11, 1, kLiveEncoder, true};
constexpr ReadShape kControlRead{11, 2, kLiveControl, false};
constexpr ReadShape kPedalRead{11, 1, kLivePedal, true};
// The minimum equals the record's position, so a reply that ends right after its echo bytes still
// passes the length requirement.
constexpr ReadShape kPresetEncoderRead{3, 3, kPresetEncoder, false};
constexpr ReadShape kPresetControlRead{4, 4, kPresetControl, false};
constexpr ReadShape kPresetPedalRead{3, 3, kPresetPedal, false};

// The common path of the reads that return a record. A failed request returns its error before the
// reply is looked at.
Result<Json> read_control(const Requester& request, std::uint8_t command, const Bytes& payload,
                          const ReadShape& shape) {
  OSK_TRY(const Kt730Reply reply, request_ok(request, command, payload, kReadTimeout));
  return control_read_to_json(reply.data, shape.min_length, shape.record_at, shape.echoes, shape.current);
}

// The item bytes come first and the record follows directly. `head` is taken by value, so the
// caller's list is not changed.
Bytes with_record(Bytes head, const AssignmentFields& fields) {
  append_assignment(head, fields);
  return head;
}

// The data of the reply is dropped; callers learn only whether the request succeeded.
Status write(const Requester& request, std::uint8_t command, const Bytes& payload) {
  OSK_TRY_STATUS(request_ok(request, command, payload, kWriteTimeout));
  return {};
}

}  // namespace

Result<Json> kt730_get_encoder(const Requester& request, std::uint8_t encoder) {
  return read_control(request, KT730_CMD_ENCODER_GET, {encoder}, kEncoderRead);
}

// Writes, then reads the encoder back, so the JSON shows what the device now reports and not what
// was sent. The order matters, and an error can also come from the read after a write that
// succeeded. The other setters work the same way.
Result<Json> kt730_set_encoder(const Requester& request, std::uint8_t encoder, const AssignmentFields& fields) {
  OSK_TRY_STATUS(write(request, KT730_CMD_ENCODER_SET, with_record({encoder}, fields)));
  return kt730_get_encoder(request, encoder);
}

Result<Json> kt730_get_control(const Requester& request, std::uint8_t event, std::uint8_t control) {
  return read_control(request, KT730_CMD_CONTROL_GET, {event, control}, kControlRead);
}

Result<Json> kt730_set_control(const Requester& request, std::uint8_t event, std::uint8_t control,
                               const AssignmentFields& fields) {
  OSK_TRY_STATUS(write(request, KT730_CMD_CONTROL_SET, with_record({event, control}, fields)));
  return kt730_get_control(request, event, control);
}

// The request has no item bytes, yet the reply is read with one byte in front of the record, which
// becomes the "pedal" key.
Result<Json> kt730_get_pedal(const Requester& request) {
  return read_control(request, KT730_CMD_PEDAL_GET, {}, kPedalRead);
}

Result<Json> kt730_set_pedal(const Requester& request, const AssignmentFields& fields) {
  // With an empty head the record starts at the first payload byte.
  OSK_TRY_STATUS(write(request, KT730_CMD_PEDAL_SET, with_record({}, fields)));
  return kt730_get_pedal(request);
}

// Preset 3 and encoder 5 send 3, 0, 5; the reply repeats them, so the keys are read from bytes 0
// and 2 and the record starts at 3.
Result<Json> kt730_get_preset_encoder(const Requester& request, std::uint8_t preset, std::uint8_t encoder) {
  return read_control(request, KT730_CMD_PRESET_GET, {preset, kItemEncoder, encoder}, kPresetEncoderRead);
}

Result<Json> kt730_set_preset_encoder(const Requester& request, std::uint8_t preset, std::uint8_t encoder,
                                      const AssignmentFields& fields) {
  OSK_TRY_STATUS(write(request, KT730_CMD_PRESET_SET, with_record({preset, kItemEncoder, encoder}, fields)));
  return kt730_get_preset_encoder(request, preset, encoder);
}

// A control event is named by two bytes, so the payload has four and the record starts one byte
// later than for an encoder or the pedal.
Result<Json> kt730_get_preset_control(const Requester& request, std::uint8_t preset, std::uint8_t event,
                                      std::uint8_t control) {
  return read_control(request, KT730_CMD_PRESET_GET, {preset, kItemControl, event, control}, kPresetControlRead);
}

Result<Json> kt730_set_preset_control(const Requester& request, std::uint8_t preset, std::uint8_t event,
                                      std::uint8_t control, const AssignmentFields& fields) {
  OSK_TRY_STATUS(
      write(request, KT730_CMD_PRESET_SET, with_record({preset, kItemControl, event, control}, fields)));
  return kt730_get_preset_control(request, preset, event, control);
}

// The pedal has no number to pass, so a fixed 1 stands in the third byte. The set call must send
// the same 1 to reach the same item.
Result<Json> kt730_get_preset_pedal(const Requester& request, std::uint8_t preset) {
  return read_control(request, KT730_CMD_PRESET_GET, {preset, kItemPedal, 1}, kPresetPedalRead);
}

Result<Json> kt730_set_preset_pedal(const Requester& request, std::uint8_t preset, const AssignmentFields& fields) {
  OSK_TRY_STATUS(write(request, KT730_CMD_PRESET_SET, with_record({preset, kItemPedal, 1}, fields)));
  return kt730_get_preset_pedal(request, preset);
}

// Does not go through read_control, because the reply holds a mode and mask instead of a message
// record and has its own conversion.
Result<Json> kt730_get_preset_mode(const Requester& request, std::uint8_t preset) {
  const Bytes payload{preset, kItemMode, 1};
  OSK_TRY(const Kt730Reply reply, request_ok(request, KT730_CMD_PRESET_GET, payload, kReadTimeout));
  return preset_mode_to_json(reply.data);
}

// Mode and mask travel in one write, so a caller who wants to change one of them has to pass the
// present value of the other.
Result<Json> kt730_set_preset_mode(const Requester& request, std::uint8_t preset, std::uint8_t mode,
                                   std::uint8_t mask) {
  OSK_TRY_STATUS(write(request, KT730_CMD_PRESET_SET, {preset, kItemMode, 1, mode, mask}));
  return kt730_get_preset_mode(request, preset);
}

}  // namespace oskelo::kt730
