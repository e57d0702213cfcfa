// The simulated Pirodaxe's slot and theme commands, written from the device's side of the wire.
#include "devsim/pirodaxe_slots.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "devsim/hub_wire.h"

namespace oskelo::devsim {
namespace {

using Bytes = PirodaxeSlots::Bytes;
using namespace hub_wire;

// Keeps two slot stores and a theme in memory and answers the commands that list, upload, read and
// select them. answer() turns a command number into an operation, and both stores share one
// handler. Uploads run as begin, data in order, then a closing command that checks length and
// CRC-32 before anything is stored, so a failed upload leaves the old content in place. The stores
// share a single transfer_, so a begin accepted on one drops an upload open on the other. The
// theme has its own transfer.
constexpr std::size_t kReadMax = 200;
constexpr std::size_t kNameField = 16;

PirodaxeSlots::Answer status(std::uint8_t s) { return {s, {}}; }

PirodaxeSlots::Slot stored(Bytes content, std::string name, std::array<std::uint8_t, 3> color) {
  PirodaxeSlots::Slot s;
  s.used = true;
  // The CRC must be taken before the next line moves the content away.
  s.crc32 = crc_of(content);
  s.content = std::move(content);
  s.name = std::move(name);
  s.color = color;
  return s;
}

}  // namespace

Bytes PirodaxeSlots::factory_amp_content(std::uint8_t slot) {
  // 450 bytes: three reads of 200, 200 and 50.
  Bytes b(450);
  // Slot and offset both shape the value, so misplaced data shows up: slot 1 at offset 300 gives
  // 9300 + 17 + 1 = 9318, stored as 102. Without i >> 8 the pattern would repeat every 256 bytes.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + slot * 17 + (i >> 8));
  return b;
}

// 1024 floats of 4 bytes make 4096 bytes, exactly the slot_size that factory() gives the IR store.
Bytes PirodaxeSlots::factory_ir_content() {
  // 1024 taps of a decaying impulse.
  Bytes b;
  for (int i = 0; i < 1024; ++i) {
    const float v = static_cast<float>(std::exp(-i / 64.0) * (i % 2 == 0 ? 1.0 : -0.5));
    put32(b, std::bit_cast<std::uint32_t>(v));
  }
  return b;
}

void PirodaxeSlots::factory() {
  amp_ = Store{};
  amp_.slots.resize(38);
  // Kept apart from slots.size(), so a change to the number of slots must be made in both places.
  amp_.reported_count = 38;
  amp_.slot_size = 16384;
  amp_.active = 0;
  amp_.slots[0] = stored(factory_amp_content(0), "Clean", {0x20, 0x80, 0xFF});
  amp_.slots[1] = stored(factory_amp_content(1), "Crunch", {0xFF, 0xFF, 0xFF});
  // Slot 2 was cleared: its name and colour bytes are left over.
  amp_.slots[2].name = "Old";
  amp_.slots[2].color = {1, 2, 3};
  amp_.slots[3] = stored(factory_amp_content(3), "  Lead  ", {0, 0, 0});

  ir_ = Store{};
  ir_.slots.resize(30);
  ir_.reported_count = 30;
  ir_.slot_size = 4096;
  ir_.active = 0;
  ir_.slots[0] = stored(factory_ir_content(), "Room", {0xFF, 0xFF, 0xFF});

  theme_ = Theme{};
  // An upload left open would otherwise still be able to commit into the fresh factory content.
  transfer_.reset();
  theme_transfer_.reset();
}

// The offset within a range is the operation: 0x32 and 0x52 are both operation 2 (data), on the
// AMP and the IR store. 0x38 and 0x58 lie inside the ranges but have no case, so they get the
// unknown-command status rather than no answer.
std::optional<PirodaxeSlots::Answer> PirodaxeSlots::answer(std::uint16_t command, const Bytes& payload) {
  if (command >= 0x20 && command <= 0x24) return theme_command(static_cast<std::uint8_t>(command - 0x20), payload);
  if (command >= 0x30 && command <= 0x39) return slot_command(amp_, static_cast<std::uint8_t>(command - 0x30), payload);
  if (command >= 0x50 && command <= 0x59) return slot_command(ir_, static_cast<std::uint8_t>(command - 0x50), payload);
  return std::nullopt;
}

PirodaxeSlots::Answer PirodaxeSlots::slot_command(Store& store, std::uint8_t op, const Bytes& p) {
  const auto slot_ok = [&](std::size_t s) { return s < store.slots.size(); };
  switch (op) {
    case 0: {  // list
      Answer a;
      a.payload = {1, 0, 0, 0, 0, 0, 0, 0};
      put32(a.payload, store.reported_count);
      put32(a.payload, store.slot_size);
      // 0xFFFF stands for no active slot. It cannot clash with a real one, since slot numbers fit
      // in one byte.
      put16(a.payload, store.active ? *store.active : 0xFFFF);
      put16(a.payload, 0);
      return a;
    }
    case 1: {  // begin: [slot << 24 | length]
      if (p.size() < 4) return status(kStatusBadRequest);
      // The top byte is the slot and the low 24 bits the length: 0x030001C2 is slot 3 with 450
      // bytes.
      const std::uint32_t w = get32(p, 0);
      const auto slot = static_cast<std::uint8_t>(w >> 24);
      const std::uint32_t length = w & 0xFFFFFF;
      if (!slot_ok(slot) || length > store.slot_size) return status(kStatusBadRequest);
      transfer_ = Transfer{&store, slot, length, {}};
      return status(kStatusOk);
    }
    case 2: {  // data: [slot << 24 | offset][bytes]
      if (!transfer_ || transfer_->store != &store || p.size() < 4) return status(kStatusBadOffset);
      const std::uint32_t w = get32(p, 0);
      const std::size_t n = p.size() - 4;
      // The offset must equal the number of bytes already held, so after 200 bytes only offset 200
      // is taken, and a repeated or skipped piece is refused. A refusal leaves the transfer open
      // at its old position.
      if (w >> 24 != transfer_->slot || (w & 0xFFFFFF) != transfer_->data.size() ||
          transfer_->data.size() + n > transfer_->length) {
        return status(kStatusBadOffset);
      }
      transfer_->data.insert(transfer_->data.end(), p.begin() + 4, p.end());
      return status(kStatusOk);
    }
    case 3: {  // end: [slot << 24 | length][crc]
      if (!transfer_ || transfer_->store != &store || p.size() < 8) return status(kStatusBadRequest);
      // The transfer is taken out before the checks, so a wrong length or checksum also ends the
      // upload and the host has to begin again. Only the refusals above leave it open.
      Transfer t = std::move(*transfer_);
      transfer_.reset();
      const std::uint32_t w = get32(p, 0);
      if (w >> 24 != t.slot || (w & 0xFFFFFF) != t.length || t.data.size() != t.length) return status(kStatusBadRequest);
      if (crc_of(t.data) != get32(p, 4)) return status(kStatusBadChecksum);
      // Name and colour stay as they were; an upload replaces only the content and its CRC.
      Slot& s = store.slots[t.slot];
      s.used = true;
      s.crc32 = crc_of(t.data);
      s.content = std::move(t.data);
      return status(kStatusOk);
    }
    case 4:  // abort
      // Leaves an upload to the other store alone. Aborting with nothing open still answers OK.
      if (transfer_ && transfer_->store == &store) transfer_.reset();
      return status(kStatusOk);
    case 5:  // name: [slot][bytes]
      if (p.empty() || !slot_ok(p[0])) return status(kStatusBadRequest);
      // Cuts the name at 16 bytes: a payload of 21 bytes holds 20 of name, and bytes 1 to 16 are
      // kept. A payload of just the slot number clears the name.
      store.slots[p[0]].name.assign(p.begin() + 1, p.begin() + static_cast<std::ptrdiff_t>(std::min(p.size(), 1 + kNameField)));
      return status(kStatusOk);
    case 6: {  // info: [slot]
      if (p.empty() || !slot_ok(p[0])) return status(kStatusBadRequest);
      // An unused slot is answered as well, with size 0 and whatever name and colour are left in
      // it.
      const Slot& s = store.slots[p[0]];
      Answer a;
      a.payload = {p[0], static_cast<std::uint8_t>(s.used ? 1 : 0), 0};
      std::uint32_t crc = s.crc32;
      // Flips one bit in the reply only; the stored CRC stays right, and each such reply uses up
      // one count.
      if (store.misreport_info > 0) {
        --store.misreport_info;
        crc ^= 1;
      }
      put32(a.payload, static_cast<std::uint32_t>(s.content.size()));
      put32(a.payload, crc);
      a.payload.insert(a.payload.end(), s.color.begin(), s.color.end());
      // The field is 16 bytes, padded with zeros. A name that fills it has no terminating zero.
      Bytes name(kNameField, 0);
      std::copy_n(s.name.begin(), std::min(s.name.size(), kNameField), name.begin());
      a.payload.insert(a.payload.end(), name.begin(), name.end());
      return a;
    }
    case 7:  // select: [slot]
      if (p.empty() || !slot_ok(p[0])) return status(kStatusBadRequest);
      // Only the range is checked, so an unused slot can become active too.
      store.active = p[0];
      return status(kStatusOk);
    case 9: {  // read: [slot][offset][count] -> [slot][offset][total][data]
      if (p.size() < 4 || !slot_ok(p[0]) || !store.slots[p[0]].used) return status(kStatusBadRequest);
      const Bytes& c = store.slots[p[0]].content;
      const std::size_t offset = get16(p, 1);
      // From 450 bytes, offset 400 with count 255 gives min(255, 200, 50) = 50. At or past the end
      // the result is 0 and the reply carries no data. Testing the offset first keeps the
      // subtraction from wrapping.
      const std::size_t n = offset < c.size() ? std::min<std::size_t>({p[3], kReadMax, c.size() - offset}) : 0;
      Answer a;
      a.payload = {p[0], p[1], p[2]};
      put16(a.payload, static_cast<std::uint16_t>(c.size()));
      a.payload.insert(a.payload.end(), c.begin() + static_cast<std::ptrdiff_t>(std::min(offset, c.size())),
                       c.begin() + static_cast<std::ptrdiff_t>(std::min(offset, c.size()) + n));
      return a;
    }
    default:
      return status(kStatusUnknownCommand);
  }
}

PirodaxeSlots::Answer PirodaxeSlots::theme_command(std::uint8_t op, const Bytes& p) {
  switch (op) {
    case 0:  // status: whether an upload is in progress
      return {kStatusOk, {static_cast<std::uint8_t>(theme_transfer_ ? 1 : 0)}};
    case 1:  // begin: [length]
      // Unlike a slot upload, a theme of length 0 is refused. An accepted begin replaces an upload
      // already open.
      if (p.size() < 4 || get32(p, 0) == 0) return status(kStatusBadRequest);
      theme_transfer_ = ThemeTransfer{get32(p, 0), {}};
      return status(kStatusOk);
    case 2: {  // data: [offset][bytes]
      // Needs at least one data byte after the offset, and the offset must continue exactly where
      // the last piece ended.
      if (!theme_transfer_ || p.size() < 5 || get32(p, 0) != theme_transfer_->data.size() ||
          theme_transfer_->data.size() + p.size() - 4 > theme_transfer_->length) {
        return status(kStatusBadOffset);
      }
      theme_transfer_->data.insert(theme_transfer_->data.end(), p.begin() + 4, p.end());
      return status(kStatusOk);
    }
    case 3: {  // commit: [length][crc]
      if (!theme_transfer_ || p.size() < 8) return status(kStatusBadRequest);
      ThemeTransfer t = std::move(*theme_transfer_);
      // As with slots, the upload is over from here on, even if a check below fails; the previous
      // theme then stays.
      theme_transfer_.reset();
      if (get32(p, 0) != t.length || t.data.size() != t.length) return status(kStatusBadRequest);
      if (crc_of(t.data) != get32(p, 4)) return status(kStatusBadChecksum);
      theme_.data = std::move(t.data);
      ++theme_.commits;
      return status(kStatusOk);
    }
    // answer() passes operations 0 to 4, so only 4 arrives here. It is counted even when no upload
    // is open.
    default:  // abort
      theme_transfer_.reset();
      ++theme_.aborts;
      return status(kStatusOk);
  }
}

}  // namespace oskelo::devsim
