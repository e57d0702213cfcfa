// The simulated KT730 controller's MIDI side: presets with labels, live and stored control
// messages, action labels, SysEx and custom templates, the play state, and the faults a test
// asks for. Transport-free: it reads whole host messages and hands every byte run it sends to an
// emitter, so the devsim adapter (kt730_sim.h) and tests can carry it alike.
//
// The device answers every request frame F0 7D 'K' 'T' 01 cmd seq payload... sum F7 with a reply
// F0 7D 'K' 'T' 01 cmd seq status data... sum F7. A request it cannot serve (an index out of
// range, a malformed payload, an unknown command) gets status kStatusRefused and no data.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oskelo::devsim {

class Kt730Device {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Emitter = std::function<void(Bytes)>;  // one delivery to the host

  static constexpr std::uint8_t kEncoders = 4;
  static constexpr std::uint8_t kPresets = 96;
  static constexpr std::uint8_t kEvents = 8;
  static constexpr std::uint8_t kControls = 16;
  static constexpr std::uint8_t kActions = 4;
  static constexpr std::uint8_t kTemplateSlots = 8;
  static constexpr std::size_t kTemplateMax = 128;
  static constexpr std::uint8_t kStatusRefused = 2;

  using Record = std::array<std::uint8_t, 9>;  // type, channel, data1, min, max, default, behavior, outputs, sysex

  // How the device misbehaves. Each fault applies to `count` requests whose command matches
  // (`command` 0: any command but IDENTIFY, so the link still connects), after letting `after`
  // of them pass; faults are used up in the order they were added.
  enum class FaultKind {
    kSilence,      // no reply
    kStatus,       // the reply carries `status` and no data
    kReply,        // the reply carries `status` and `data` in place of the right data
    kBadChecksum,  // only a reply whose checksum is wrong (bit 7 set on the right value)
    kDecoys,       // first a reply with another seq, one with another command and a broken frame,
                   // then the right reply
    kDecoysOnly,   // the decoys, and no right reply
    kStale,        // the right reply, then in the same delivery a leftover shaped like the
                   // answer to the next request (same command, seq + 1)
    kSplit,        // the reply in two deliveries, with stray bytes before its start
    kRealtime,     // MIDI clock and active sensing bytes inside the reply
  };
  struct Fault {
    FaultKind kind = FaultKind::kSilence;
    unsigned count = 1;
    std::uint8_t command = 0;
    unsigned after = 0;
    std::uint8_t status = 1;
    Bytes data;

    static Fault on(FaultKind kind, std::uint8_t command, unsigned count = 1) {
      Fault f;
      f.kind = kind;
      f.command = command;
      f.count = count;
      return f;
    }
    // Once, for the matching request after `skip` others: this status and no data.
    static Fault status_of(std::uint8_t command, std::uint8_t status, unsigned skip = 0) {
      Fault f = on(FaultKind::kStatus, command);
      f.status = status;
      f.after = skip;
      return f;
    }
    // Once: status 0 and these data bytes in place of the right ones.
    static Fault reply(std::uint8_t command, Bytes data) {
      Fault f = on(FaultKind::kReply, command);
      f.status = 0;
      f.data = std::move(data);
      return f;
    }
  };

  // One request as the device received it.
  struct Received {
    std::uint8_t command = 0;
    std::uint8_t seq = 0;
    Bytes payload;
  };

  struct Template {
    Bytes body;
    std::uint8_t value_index = 127;
  };

  explicit Kt730Device(Emitter emit);

  // One whole message the host wrote; anything that is not a request frame with a good checksum
  // is ignored, as the device ignores it.
  void on_host_message(std::span<const std::uint8_t> message);

  // Factory content, no faults, nothing received, live and answering.
  void reset();

  // ---- Faults ----
  void add_fault(const Fault& fault);
  void clear_faults();
  // Answers nothing at all, the identify probe included, while set.
  void set_silent(bool silent);

  // Called when the host sends the detach command (the device leaves for its loader) or the
  // reset command; neither is answered.
  void on_detach(std::function<void()> f);

  // ---- State for tests ----
  std::vector<Received> received() const;
  std::size_t received_count(std::uint8_t command) const;
  void clear_received();
  std::string preset_label(std::uint8_t preset) const;
  void set_preset_label(std::uint8_t preset, std::string label);
  Record preset_encoder(std::uint8_t preset, std::uint8_t encoder) const;
  Record live_encoder(std::uint8_t encoder) const;
  Template sysex_template(std::uint8_t preset, std::uint8_t slot) const;
  Template custom_template(std::uint8_t preset, std::uint8_t slot) const;
  std::uint8_t active_preset() const;
  bool edit_mode() const;
  unsigned saves(std::uint8_t preset) const;
  void set_info(Bytes info);                        // the GET_INFO data
  void set_state(const std::array<std::uint8_t, 6>& state);  // the GET_STATE data
  // The firmware version GET_INFO reports (after a flash, the simulator sets the new one).
  void set_firmware(std::uint8_t major, std::uint8_t minor, std::uint8_t patch);

 private:
  struct Preset {
    std::string label;
    std::array<Record, kEncoders> encoders{};
    std::map<std::pair<std::uint8_t, std::uint8_t>, Record> controls;  // (event, control)
    Record pedal{};
    std::uint8_t led = 1, mode = 0, mask = 0x0F;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> action_labels;  // (action, encoder)
    std::array<Template, kTemplateSlots> sysex{};
    std::array<Template, kTemplateSlots> custom{};
  };
  // A template write in progress: the chunks so far.
  struct PendingTemplate {
    bool custom = false;
    std::uint8_t preset = 0, slot = 0, value_index = 0;
    std::size_t total = 0;
    Bytes body;
  };

  void factory_locked();
  std::optional<Fault> take_fault_locked(std::uint8_t command);
  // The status and data the device answers, or none for a command that is never answered.
  std::optional<std::pair<std::uint8_t, Bytes>> answer_locked(const Received& r);
  std::optional<std::pair<std::uint8_t, Bytes>> answer_preset_get_locked(std::span<const std::uint8_t> p);
  std::uint8_t answer_preset_set_locked(std::span<const std::uint8_t> p);
  std::optional<Bytes> answer_template_get_locked(bool custom, std::span<const std::uint8_t> p) const;
  std::uint8_t answer_template_set_locked(bool custom, std::span<const std::uint8_t> p);
  std::uint8_t preset_checksum_locked(std::uint8_t preset) const;

  mutable std::mutex mutex_;
  Emitter emit_;
  std::function<void()> on_detach_;
  Bytes info_;
  std::array<std::uint8_t, 6> state_{};
  std::array<Preset, kPresets> presets_;
  std::array<Record, kEncoders> live_encoders_{};
  std::array<std::uint8_t, kEncoders> encoder_values_{};
  std::map<std::pair<std::uint8_t, std::uint8_t>, Record> live_controls_;
  Record live_pedal_{};
  std::uint8_t pedal_value_ = 0;
  std::array<unsigned, kPresets> saves_{};
  std::uint8_t active_ = 0;
  bool edit_ = false;
  std::optional<PendingTemplate> pending_;
  std::vector<std::array<std::uint8_t, 3>> injected_;
  std::deque<Fault> faults_;
  bool silent_ = false;
  std::vector<Received> received_;
};

}  // namespace oskelo::devsim
