// The simulated Pirodaxe's AMP and IR slot stores and its theme memory, answering the slot and
// theme commands of the hub as the device does. Not thread-safe: PirodaxeDevice calls it under
// its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oskelo::devsim {

class PirodaxeSlots {
 public:
  using Bytes = std::vector<std::uint8_t>;

  struct Slot {
    bool used = false;
    Bytes content;
    std::uint32_t crc32 = 0;  // of `content`, kept when it is committed
    std::array<std::uint8_t, 3> color{0xFF, 0xFF, 0xFF};  // FF FF FF: none of its own
    std::string name;          // at most 16 bytes reach the info reply
  };

  struct Store {
    std::vector<Slot> slots;  // the slots that exist (at most 256: one byte addresses them)
    std::uint32_t reported_count = 0;  // what the list reply says; normally slots.size()
    std::uint32_t slot_size = 0;       // the most content one slot takes
    std::optional<std::uint8_t> active;
    unsigned misreport_info = 0;  // the next info replies of this store carry a wrong CRC-32
  };

  struct Theme {
    Bytes data;           // the last committed theme
    unsigned commits = 0;
    unsigned aborts = 0;
  };

  struct Answer {
    std::uint8_t status = 0;
    Bytes payload;
  };

  PirodaxeSlots() { factory(); }

  // Factory content: AMP slots 0, 1 and 3 and IR slot 0 hold content; AMP slot 0 and IR slot 0
  // are active; no theme; no transfer in progress.
  void factory();

  // The answer to a slot or theme command; nothing for any other command.
  std::optional<Answer> answer(std::uint16_t command, const Bytes& payload);

  Store& amp() { return amp_; }
  Store& ir() { return ir_; }
  Theme& theme() { return theme_; }

  static Bytes factory_amp_content(std::uint8_t slot);
  static Bytes factory_ir_content();

 private:
  struct Transfer {
    Store* store = nullptr;
    std::uint8_t slot = 0;
    std::uint32_t length = 0;
    Bytes data;
  };
  struct ThemeTransfer {
    std::uint32_t length = 0;
    Bytes data;
  };

  Answer slot_command(Store& store, std::uint8_t op, const Bytes& p);
  Answer theme_command(std::uint8_t op, const Bytes& p);

  Store amp_;
  Store ir_;
  Theme theme_;
  std::optional<Transfer> transfer_;
  std::optional<ThemeTransfer> theme_transfer_;
};

}  // namespace oskelo::devsim
