// The simulated DFU-family device's SysEx side (Darnok, Belsim, Fantur, Gormel): the information
// and version commands, the AMP and IR slot stores with their writes, selection, colours and
// factory restore, the switch to the boot loader, and the faults a test asks for. Transport-free:
// it reads whole host messages and hands every byte run it sends to an emitter, so the devsim
// adapter and in-process doubles carry it alike. Its framing and packing are its own, written
// from the device's side, so a fault in the library's codec is not mirrored here.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oskelo::devsim {

class DfuFamilyDevice {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Emitter = std::function<void(Bytes)>;  // bytes to the host, one delivery per call

  // Device status bytes.
  static constexpr std::uint8_t kStatusOk = 0;
  static constexpr std::uint8_t kStatusRefused = 1;    // bad slot, bad offset, no write open
  static constexpr std::uint8_t kStatusBadPayload = 2;  // too short, too long, CRC mismatch
  static constexpr std::uint8_t kStatusEndOfList = 3;
  static constexpr std::uint8_t kStatusUnknown = 0x7E;  // a command the device does not know

  // Models by their kind code: 0 darnok, 1 belsim, 2 fantur, 3 gormel.
  struct Model {
    std::uint8_t kind = 0;
    std::string runtime_version;  // what command 7 answers
  };
  static Model model_of(std::uint8_t kind);

  // One slot: factory content that a restore brings back, and user content over it.
  struct Slot {
    Bytes factory;
    std::string factory_name;
    std::optional<Bytes> user;  // present: user content is stored
    std::string user_name;
    bool user_in_effect = false;
    std::array<std::uint8_t, 3> color{};
    bool send_color = true;  // false: the slot reply stops after the name (26 bytes)
    std::string raw_name;    // when not empty: the 16 name bytes sent as they are
  };
  struct Store {
    std::uint32_t count = 0;  // reported in the information reply
    std::uint32_t slot_size = 0;
    std::optional<std::uint16_t> active;  // none: 0xFFFF on the wire
    std::vector<Slot> slots;              // may hold fewer or more than `count`
  };
  enum class Kind { kAmp, kIr };
  // What a slot command does (select, begin, data, ...), whichever store it addresses.
  enum class SlotOp : std::uint8_t;

  // How the device misbehaves for a while. Each fault applies to requests whose command matches
  // (0: every command), after letting `after` of them pass, `count` times; faults are used up
  // in the order they were added.
  enum class FaultKind {
    kSilence,       // no reply at all
    kReply,         // `status` and `data` in place of the real answer
    kOtherCommand,  // a frame of another command, one of another maker and a 5-byte frame come
                    // first, in the same delivery as the real reply
    kRaw,           // `data` as it is, in place of the reply frame
  };
  struct Fault {
    FaultKind kind = FaultKind::kSilence;
    std::uint8_t command = 0;
    unsigned count = 1;
    unsigned after = 0;
    std::uint8_t status = 0;
    Bytes data;

    static Fault silence(std::uint8_t cmd, unsigned n = 1, unsigned skip = 0) {
      return {FaultKind::kSilence, cmd, n, skip, 0, {}};
    }
    static Fault reply(std::uint8_t cmd, std::uint8_t status, Bytes data = {}, unsigned skip = 0) {
      return {FaultKind::kReply, cmd, 1, skip, status, std::move(data)};
    }
    static Fault other_command_first(std::uint8_t cmd, unsigned n = 1) {
      return {FaultKind::kOtherCommand, cmd, n, 0, 0, {}};
    }
    static Fault raw(std::uint8_t cmd, Bytes bytes) { return {FaultKind::kRaw, cmd, 1, 0, 0, std::move(bytes)}; }
  };

  // One request as the device received it.
  struct Received {
    std::uint8_t command = 0;
    Bytes payload;
    std::chrono::nanoseconds at{};  // arrival on the clock seam
  };

  DfuFamilyDevice(Model model, Emitter emit);
  DfuFamilyDevice(const DfuFamilyDevice&) = delete;
  DfuFamilyDevice& operator=(const DfuFamilyDevice&) = delete;

  // One whole message the host wrote; anything that is not a request of the link is ignored.
  void on_host_message(std::span<const std::uint8_t> message);

  // Factory content, no faults, nothing received (the model stays).
  void reset();

  // ---- Faults ----
  void add_fault(Fault fault);
  // Every later message to the host is cut into deliveries of at most `bytes` bytes (0: whole).
  void split_deliveries(std::size_t bytes);
  // Every later reply is followed, in the same delivery, by a copy of itself: a reply that is
  // still waiting when the host's next request starts.
  void repeat_replies(bool on);
  // The AMP slot list ends (status 3) at this index.
  void end_amp_list_at(std::optional<std::uint32_t> index);
  // Answers nothing at all, without leaving the port lists.
  void set_mute(bool mute);

  // ---- State for tests and for the device's other faces ----
  Model model() const;
  void set_runtime_version(std::string version);
  Store store(Kind kind) const;
  void set_store(Kind kind, Store store);
  // The content in effect in a slot (user content while it is in effect, else factory).
  Bytes content(Kind kind, std::uint32_t slot) const;
  std::vector<Received> received() const;
  std::size_t received_count(std::uint8_t command) const;
  void clear_received();
  // Called (outside the device's lock) when the host sends the switch to the boot loader.
  void set_enter_dfu_handler(std::function<void()> handler);

  // The factory stores every model starts with.
  static Store factory_store(Kind kind);

 private:
  struct PendingWrite {
    std::uint32_t slot = 0;
    std::uint32_t length = 0;
    Bytes data;
  };
  struct Answer {
    bool silent = false;
    std::uint8_t status = kStatusOk;
    Bytes data;
  };

  Answer answer_locked(std::uint8_t command, const Bytes& payload, bool& enter_dfu);
  Answer slot_command_locked(Kind kind, SlotOp op, const Bytes& payload);
  Bytes slot_record_locked(Kind kind, std::uint32_t slot) const;
  std::optional<Fault> take_fault_locked(std::uint8_t command);
  void send_locked(Bytes bytes);

  Store& store_locked(Kind kind) { return kind == Kind::kAmp ? amp_ : ir_; }
  const Store& store_locked(Kind kind) const { return kind == Kind::kAmp ? amp_ : ir_; }

  mutable std::mutex mutex_;
  Model model_;
  Emitter emit_;
  Store amp_;
  Store ir_;
  std::optional<PendingWrite> amp_write_;
  std::optional<PendingWrite> ir_write_;
  std::optional<std::uint32_t> amp_restore_armed_;
  std::optional<std::uint32_t> ir_restore_armed_;
  std::optional<std::uint32_t> amp_list_end_;
  std::deque<Fault> faults_;
  std::size_t split_ = 0;
  bool repeat_ = false;
  bool mute_ = false;
  std::vector<Received> received_;
  std::function<void()> enter_dfu_;
};

}  // namespace oskelo::devsim
