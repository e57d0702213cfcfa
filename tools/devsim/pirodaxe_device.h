// The simulated Pirodaxe's hub side: 64 presets, settings, wireless switch, heartbeat, the
// runtime snapshot, AMP and IR slots and the theme memory (PirodaxeSlots), answering hub requests as the device does, pushing events, and the faults a
// test asks for. Transport-free: it reads whole host messages and hands every byte run it sends
// to an emitter, so the devsim adapter and in-process test doubles can carry it alike.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "devsim/pirodaxe_slots.h"

namespace oskelo::devsim {

class PirodaxeDevice {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Emitter = std::function<void(Bytes)>;  // bytes to the host, one delivery per call

  // How the device misbehaves for a while. Each fault applies to `count` requests whose command
  // matches (`command` 0 matches every command), after letting `after` of them pass; faults are
  // used up in the order they were added.
  enum class FaultKind {
    kBusy,          // status 6 instead of an answer
    kSilence,       // no reply at all
    kLate,          // the right reply after `delay` (on the clock seam)
    kOtherSeq,      // a reply with seq + 1 instead of the right one
    kOtherCommand,  // a reply with command + 1 instead of the right one
    kReply,         // a reply with `status` and `payload` in place of the right one
  };
  struct Fault {
    FaultKind kind = FaultKind::kBusy;
    unsigned count = 1;
    std::uint16_t command = 0;
    std::chrono::milliseconds delay{0};
    std::uint8_t status = 0;
    Bytes payload;
    unsigned after = 0;

    static Fault busy(unsigned n, std::uint16_t cmd) { return make(FaultKind::kBusy, n, cmd); }
    static Fault silence(unsigned n, std::uint16_t cmd) { return make(FaultKind::kSilence, n, cmd); }
    static Fault other_seq(unsigned n, std::uint16_t cmd) { return make(FaultKind::kOtherSeq, n, cmd); }
    static Fault other_command(unsigned n, std::uint16_t cmd) { return make(FaultKind::kOtherCommand, n, cmd); }
    static Fault late(unsigned n, std::uint16_t cmd, std::chrono::milliseconds d) {
      Fault f = make(FaultKind::kLate, n, cmd);
      f.delay = d;
      return f;
    }
    // Once, for the matching request after `skip` others: this status and payload instead.
    static Fault reply(std::uint16_t cmd, std::uint8_t status, Bytes payload, unsigned skip = 0) {
      Fault f = make(FaultKind::kReply, 1, cmd);
      f.status = status;
      f.payload = std::move(payload);
      f.after = skip;
      return f;
    }
    // `n` matching requests after `skip` others are refused with `status` and no payload.
    static Fault refuse(unsigned n, std::uint16_t cmd, std::uint8_t status = 1, unsigned skip = 0) {
      Fault f = make(FaultKind::kReply, n, cmd);
      f.status = status;
      f.after = skip;
      return f;
    }
    // The same fault after letting `skip` matching requests pass.
    Fault skipping(unsigned skip) const {
      Fault f = *this;
      f.after = skip;
      return f;
    }
    static Fault make(FaultKind kind, unsigned n, std::uint16_t cmd) {
      Fault f;
      f.kind = kind;
      f.count = n;
      f.command = cmd;
      return f;
    }
  };

  // One request as the device received it, for tests to check what was sent.
  struct Received {
    std::uint16_t seq = 0;
    std::uint16_t command = 0;
    Bytes payload;
    std::chrono::nanoseconds at{};  // arrival on the clock seam
  };

  struct Settings {
    std::uint8_t version = 1;
    bool wireless = true;
    bool loopback = false;
    std::int8_t input_gain_db = 0;
    std::uint8_t usb_volume = 80;
    std::uint8_t bt_volume = 70;
    std::uint8_t midi_channel = 1;
  };

  struct Effect {
    bool enabled = false;
    std::uint8_t variant = 0;
    std::vector<float> params;
  };

  explicit PirodaxeDevice(Emitter emit);
  ~PirodaxeDevice();
  PirodaxeDevice(const PirodaxeDevice&) = delete;
  PirodaxeDevice& operator=(const PirodaxeDevice&) = delete;

  // One whole message the host wrote (SysEx F0..F7); anything not a hub request is ignored.
  void on_host_message(std::span<const std::uint8_t> message);

  // Factory content, no faults, nothing received. Late replies still waiting are not sent.
  void reset();

  // ---- Faults ----
  void add_fault(const Fault& fault);
  // Every later message to the host is cut into deliveries of at most `bytes` bytes (0: whole).
  void split_deliveries(std::size_t bytes);
  // MIDI clock (F8) and active sensing (FE) between and inside every later message.
  void interleave_realtime(bool on);
  // The next reply is preceded by this event, sent after the request arrived.
  void event_before_next_reply(std::uint16_t id, Bytes payload);
  // The wireless link stays off whatever the host asks.
  void lock_wireless_off(bool on);
  // Gone from MIDI and USB: nothing is answered until it comes back.
  void set_present(bool present);
  bool present() const;
  // Stops answering without vanishing from the port lists (a hung device, or another device
  // that does not speak the protocol); what it hears is still recorded.
  void set_mute(bool mute);

  // ---- Changes made on the device (each pushes its event) ----
  void select_preset(std::uint8_t slot);
  void set_effect_enabled(std::uint8_t position, bool enabled);
  void turn_knob(std::uint8_t position, std::uint8_t param, float value);
  void set_preset_volume(std::uint8_t value);
  void set_wireless_on_device(bool on);
  void change_settings_on_device(const Settings& s);
  // Any event, as the device's firmware might send it.
  void push_event(std::uint16_t id, const Bytes& payload);
  // Any bytes at all (stray bytes, other makers' SysEx).
  void push_raw(Bytes bytes);

  // ---- State for tests ----
  std::vector<Received> received() const;
  std::size_t received_count(std::uint16_t command) const;
  void clear_received();
  Bytes preset_payload(std::uint8_t slot) const;
  void set_preset_payload(std::uint8_t slot, Bytes payload);
  void set_preset_name_entry(std::uint8_t slot, std::string name, bool valid);
  void set_snapshot_override(std::optional<Bytes> payload);  // raw snapshot payload to answer
  void set_heartbeat(std::uint8_t route, std::uint16_t lease_ms);
  Settings settings() const;
  std::uint8_t active_slot() const;
  unsigned saves(std::uint8_t slot) const;
  bool wireless() const;
  // The slot stores and theme memory, under the device's lock: a test's changes and reads.
  template <class F>
  decltype(auto) with_slots(F&& f) {
    std::lock_guard lock(mutex_);
    return f(slots_);
  }

  // The device's factory preset payload of a slot.
  static Bytes factory_preset(std::uint8_t slot);
  static constexpr std::size_t kReadChunkMax = 200;

 private:
  struct Reply {
    std::uint16_t seq;
    std::uint16_t command;
    std::uint8_t status;
    Bytes payload;
  };
  struct Apply {
    std::uint8_t slot = 0;
    std::uint16_t length = 0;
    Bytes data;
  };

  void factory_locked();
  std::optional<Fault> take_fault_locked(std::uint16_t command);
  Reply answer_locked(const Received& r);
  Bytes snapshot_locked() const;
  Bytes settings_block_locked() const;
  void load_runtime_locked();
  void send_reply_locked(const Reply& r);
  void send_event_locked(std::uint16_t id, const Bytes& payload);
  void send_message_locked(Bytes message);  // applies splitting and real-time interleaving

  mutable std::mutex mutex_;
  Emitter emit_;
  std::array<Bytes, 64> presets_;
  std::array<std::string, 64> names_;
  std::array<bool, 64> valid_{};
  std::array<unsigned, 64> saves_{};
  std::uint8_t active_ = 0;
  std::uint8_t volume_ = 100;
  std::array<Effect, 8> effects_;
  Settings settings_;
  bool wireless_locked_off_ = false;
  std::uint8_t heartbeat_route_ = 1;
  std::uint16_t heartbeat_lease_ = 3000;
  std::optional<Bytes> snapshot_override_;
  std::optional<Apply> apply_;
  std::deque<Fault> faults_;
  std::size_t split_ = 0;
  bool realtime_ = false;
  std::optional<std::pair<std::uint16_t, Bytes>> event_before_reply_;
  bool present_ = true;
  bool mute_ = false;
  std::vector<Received> received_;
  PirodaxeSlots slots_;

  // Late replies wait on threads of their own (on the clock seam, so virtual time runs them) so
  // the transport thread never sleeps; a reset or the device's end cancels those still waiting.
  void cancel_late_replies();
  std::vector<std::thread> late_;
  std::condition_variable late_cv_;
  bool cancel_late_ = false;
};

}  // namespace oskelo::devsim
