// The simulated Tolbar Venna drum machine: a hub-family device with its own USB identity and
// MIDI ports that answers the drum commands of the hub link (capabilities, state, transport,
// select, clock, note edits, slot names, kit records, patterns, sections, song, arrangement,
// pattern upload), and that shows its storage as a drive after it is asked to enter USB-storage
// mode. The drive is a temporary folder holding the device's `tolbar_venna` tree: it is mounted
// (moved to the drive's root path) a while after the enter request and unmounted (moved away,
// so the root path is gone) a while after the leave request, on the clock seam.
// Registered as `--device tolbarvenna`.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/catalog.h"
#include "devsim/hub_wire.h"

namespace oskelo::devsim {

// Command-line faults of the simulated drum machine (after `--device tolbarvenna`):
//   "drum-mute"            answers nothing (ports and USB identity stay)
//   "storage-unsupported"  answers the storage request with "not supported" and shows no drive
//   "drive-never-appears"  takes the storage request but never shows its drive
// Option: drive-delay-ms=N, how long the drive takes to appear (default 1500).
inline constexpr std::string_view kFaultDrumMute = "drum-mute";
inline constexpr std::string_view kFaultStorageUnsupported = "storage-unsupported";
inline constexpr std::string_view kFaultDriveNeverAppears = "drive-never-appears";

class TolbarVennaSim final : public IdentityDevice {
 public:
  using Bytes = hub_wire::Bytes;
  using Duration = std::chrono::milliseconds;

  struct Event {
    std::uint32_t tick = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    bool operator==(const Event&) const = default;
  };
  struct Section {
    std::vector<Event> events;  // in tick order
    std::uint32_t length_ticks = 3840;
    std::uint16_t dropped = 0;
    std::uint8_t flags = 0;
    std::uint8_t loop = 1;
  };
  struct Received {
    std::uint8_t command = 0;
    Bytes payload;
    std::chrono::nanoseconds at{};  // arrival on the clock seam
  };

  explicit TolbarVennaSim(Config config);
  ~TolbarVennaSim() override;

  std::vector<platform::Drive> drives() const override;
  void on_midi(std::size_t port, std::span<const std::uint8_t> message) override;

  // Factory state: no scripts, faults of the test API, transfer or storage request; nothing
  // received; the drive's folder emptied to its `tolbar_venna` folder.
  void reset();

  // ---- Scripted replies: each request for `command` takes the next one scripted for it. ----
  void busy(std::uint8_t command, unsigned times);
  void silence(std::uint8_t command, unsigned times);
  void wrong_echo(std::uint8_t command, unsigned times);  // the reply names command + 1
  void answer(std::uint8_t command, std::uint8_t status, Bytes payload);  // once, in place of the device's
  void pass(std::uint8_t command, unsigned times);  // answered as the device would
  // The next transfer begin is answered but not taken up (the device stays idle).
  void refuse_begin();
  // The n-th data chunk (from 1) of the next transfer is refused with status 1.
  void refuse_chunk(unsigned n);
  void set_mute(bool mute);
  void set_storage_supported(bool supported);
  void set_drive_never_appears(bool never);
  void set_drive_delay(Duration appear, Duration vanish);

  // ---- Device state for tests ----
  std::vector<Received> received() const;
  std::size_t received_count(std::uint8_t command) const;
  void clear_received();
  void set_section(std::uint8_t section, Section s);
  Section section(std::uint8_t section) const;
  // The slot's name as raw bytes (any bytes, also invalid UTF-8).
  void set_slot_name(std::uint8_t kind, std::uint16_t slot, std::string bytes);
  // The pattern data of the last completed transfer, by section.
  std::map<std::uint8_t, Bytes> uploads() const;
  // The root path the drive is mounted at, and where the device's tree is now: the root while
  // the drive is shown, a folder of its own otherwise.
  const std::filesystem::path& storage_root() const { return storage_root_; }
  std::filesystem::path storage() const;
  bool drive_visible() const;
  bool storage_requested() const;

 private:
  // One scripted behaviour for `count` requests of `command` (the shared fault queue's entry).
  struct Scripted {
    enum Kind { kBusy, kSilence, kWrongEcho, kReply, kPass } kind = kPass;
    std::uint8_t command = 0;
    std::uint8_t status = 0;
    Bytes payload{};
    unsigned count = 1;
    unsigned after = 0;
  };
  struct Reply {
    std::uint8_t status = 0;
    Bytes payload;
  };

  Reply answer_locked(std::uint8_t command, const Bytes& p);
  Reply storage_locked(const Bytes& p);
  Reply transfer_locked(std::uint8_t command, const Bytes& p);
  Bytes state_locked() const;
  Bytes transfer_status_locked() const;
  Bytes song_status_locked() const;
  Bytes section_info_locked(std::uint8_t id) const;
  void push_script(Scripted s);
  void factory_locked();
  // Runs `change` under the state mutex after `delay` on the clock seam, unless timers stop.
  void after(Duration delay, std::function<void()> change);
  void stop_timers();
  void mount_locked(bool on);

  std::deque<Scripted> script_;  // in the order asked for
  std::vector<Received> received_;
  bool mute_ = false;

  // Live state.
  std::uint16_t bpm_x100_ = 12000;
  std::uint8_t playing_ = 0, clock_source_ = 0, clock_out_mode_ = 0;
  std::uint16_t song_slot_ = 1, kit_slot_ = 1;
  std::uint8_t part_ = 0, fill_ = 0, fill_active_ = 0, muted_ = 0;
  std::uint8_t beats_ = 4, beat_unit_ = 4;
  std::uint8_t song_flags_ = 0;
  std::map<std::uint8_t, Section> sections_;
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::string> names_;

  // Pattern transfer.
  bool xfer_active_ = false;
  std::uint8_t xfer_section_ = 0;
  std::uint32_t xfer_total_ = 0;
  Bytes xfer_data_;
  bool refuse_next_begin_ = false;
  unsigned refuse_chunk_ = 0;  // 0: none; counts down the chunks of the transfer
  std::map<std::uint8_t, Bytes> uploads_;

  // USB storage.
  bool storage_supported_ = true;
  bool drive_never_appears_ = false;
  bool requested_ = false;
  Duration appear_delay_{1500};
  Duration vanish_delay_{300};
  bool mounted_ = false;
  std::uint64_t storage_epoch_ = 0;  // a newer request overrides the timers of older ones
  std::filesystem::path storage_root_;
  std::filesystem::path unmounted_;  // where the tree rests while the drive is not shown

  std::mutex timer_mutex_;
  std::condition_variable timer_cv_;
  bool stop_timers_ = false;
  std::vector<std::thread> timers_;
};

// The drum machine with the catalog's identity for its mode: "runtime", "other" and "bluetooth"
// speak the drum commands on their ports; "dfu" is the boot loader's USB identity alone.
Result<std::shared_ptr<SimDevice>> make_tolbar_venna_sim(const DeviceDescription& description);

// Replaces the identity-only "tolbarvenna" of the catalog with this simulator (families.cpp).
void register_tolbar_venna_sim();

}  // namespace oskelo::devsim
