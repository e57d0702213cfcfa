// The simulated DFU-family device's SysEx side.
#include "devsim/dfu_family_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "devsim/device_wire.h"
#include "devsim/fault_queue.h"
#include "platform/clock.h"

namespace oskelo::devsim {
namespace {

using Bytes = DfuFamilyDevice::Bytes;
using Kind = DfuFamilyDevice::Kind;

}  // namespace

// The slot commands of the two stores, by what they do.
enum class DfuFamilyDevice::SlotOp : std::uint8_t {
  kInfo, kSlotInfo, kSelect, kColor, kBegin, kData, kEnd, kAbort, kRestore1, kRestore2
};

namespace {

using SlotOp = DfuFamilyDevice::SlotOp;
using namespace device_wire;

struct SlotCommand {
  std::uint8_t command;
  Kind kind;
  SlotOp op;
};
// The two stores share no fixed offset between their command numbers (info is 1 and 32, colour 18
// and 39, abort 127 and 38), so each pair is listed. answer_locked() takes the first row that
// matches, so a number may stand here once only. Commands 6 and 7 are handled before this table is
// searched.
constexpr SlotCommand kSlotCommands[] = {
    {1, Kind::kAmp, SlotOp::kInfo},       {16, Kind::kAmp, SlotOp::kSlotInfo},
    {17, Kind::kAmp, SlotOp::kSelect},    {18, Kind::kAmp, SlotOp::kColor},
    {2, Kind::kAmp, SlotOp::kBegin},      {3, Kind::kAmp, SlotOp::kData},
    {4, Kind::kAmp, SlotOp::kEnd},        {127, Kind::kAmp, SlotOp::kAbort},
    {19, Kind::kAmp, SlotOp::kRestore1},  {20, Kind::kAmp, SlotOp::kRestore2},
    {32, Kind::kIr, SlotOp::kInfo},       {33, Kind::kIr, SlotOp::kSlotInfo},
    {34, Kind::kIr, SlotOp::kSelect},     {39, Kind::kIr, SlotOp::kColor},
    {35, Kind::kIr, SlotOp::kBegin},      {36, Kind::kIr, SlotOp::kData},
    {37, Kind::kIr, SlotOp::kEnd},        {38, Kind::kIr, SlotOp::kAbort},
    {40, Kind::kIr, SlotOp::kRestore1},   {41, Kind::kIr, SlotOp::kRestore2},
};
constexpr std::uint8_t kCmdEnterDfu = 6;
constexpr std::uint8_t kCmdRuntimeVersion = 7;

// The message is packed so that no byte between 0xF0 and 0xF7 has its high bit set; `command` goes
// in as it is and must stay below 0x80. An 8-byte message packs to 10 bytes (groups of 7 and 1,
// each with a leading byte) and gives a 16-byte frame.
Bytes frame(std::uint8_t command, const Bytes& message) {
  Bytes f{0xF0, 0x7D, 'Q', 'J', command};
  const Bytes p = pack(message);
  f.insert(f.end(), p.begin(), p.end());
  f.push_back(0xF7);
  return f;
}
// The command appears twice in a reply: plain in the frame header, and again inside the packed
// message between 0x7F and the status.
Bytes reply_frame(std::uint8_t command, std::uint8_t status, const Bytes& data) {
  Bytes m{0x7F, command, status};
  m.insert(m.end(), data.begin(), data.end());
  return frame(command, m);
}

// Factory content: a recognisable, byte pattern of its own per slot.
Bytes pattern(std::uint32_t seed, std::size_t length) {
  // Repeatable by design of the arithmetic: unsigned overflow wraps, so a seed gives the same
  // bytes on every call and reset() restores identical content. Bits 16 to 23 are used because the
  // low bits of such a generator repeat after short periods.
  Bytes b(length);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

}  // namespace

// Codes above 3 wrap instead of failing: 5 becomes kind 1 with version "1.9.0".
DfuFamilyDevice::Model DfuFamilyDevice::model_of(std::uint8_t kind) {
  static const char* const kVersions[] = {"2.4.1", "1.9.0", "1.3.7", "3.0.2"};
  return Model{static_cast<std::uint8_t>(kind % 4), kVersions[kind % 4]};
}

DfuFamilyDevice::Store DfuFamilyDevice::factory_store(Kind kind) {
  Store s;
  s.count = 9;
  s.slot_size = kind == Kind::kAmp ? 65536 : 4096;
  s.active = 0;
  // The formulas below depend on the count of 9. The largest IR content is 4 * (256 + 64 * 8) =
  // 3072 bytes, within the 4096 slot size, and the highest varying colour value is 40 + 20 * 8 =
  // 200. With more than 11 slots that colour would no longer fit its byte.
  for (std::uint32_t i = 0; i < s.count; ++i) {
    Slot slot;
    if (kind == Kind::kAmp) {
      slot.factory = pattern(i, 1000 + 100 * i);
      slot.factory_name = "Factory Amp " + std::to_string(i + 1);
      slot.color = {static_cast<std::uint8_t>(40 + 20 * i), 200, 10};
    } else {
      slot.factory = pattern(100 + i, 4 * (256 + 64 * i));
      slot.factory_name = "Cab " + std::to_string(i + 1);
      slot.color = {10, static_cast<std::uint8_t>(30 + 20 * i), 220};
    }
    s.slots.push_back(std::move(slot));
  }
  return s;
}

DfuFamilyDevice::DfuFamilyDevice(Model model, Emitter emit) : model_(std::move(model)), emit_(std::move(emit)) {
  amp_ = factory_store(Kind::kAmp);
  ir_ = factory_store(Kind::kIr);
}

// Restores the kind's own runtime version, undoing set_runtime_version(). The emitter and the boot
// loader handler stay in place.
void DfuFamilyDevice::reset() {
  std::lock_guard lock(mutex_);
  model_ = model_of(model_.kind);
  amp_ = factory_store(Kind::kAmp);
  ir_ = factory_store(Kind::kIr);
  amp_write_.reset();
  ir_write_.reset();
  amp_restore_armed_.reset();
  ir_restore_armed_.reset();
  amp_list_end_.reset();
  faults_.clear();
  split_ = 0;
  repeat_ = false;
  mute_ = false;
  received_.clear();
}

void DfuFamilyDevice::on_host_message(std::span<const std::uint8_t> m) {
  // Six bytes is the shortest request: four header bytes, the command and 0xF7. The size test
  // comes first because the index reads rely on it; a 6-byte message has an empty payload.
  if (m.size() < 6 || m[0] != 0xF0 || m[1] != 0x7D || m[2] != 'Q' || m[3] != 'J' || m.back() != 0xF7) return;
  const std::uint8_t command = m[4];
  const Bytes payload = unpack(m.subspan(5, m.size() - 6));
  bool enter_dfu = false;
  std::function<void()> on_enter_dfu;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the mute and fault checks, so received() also shows requests that got no
    // answer. A muted device returns before it takes a fault, so queued faults wait until it is
    // unmuted.
    received_.push_back({command, payload, platform::clock().now().time_since_epoch()});
    if (mute_) return;
    const std::optional<Fault> fault = take_fault_locked(command);
    // Silence and raw faults return before answer_locked(), so the request changes no slot and
    // does not trigger the boot loader switch.
    if (fault && fault->kind == FaultKind::kSilence) return;
    if (fault && fault->kind == FaultKind::kRaw) {
      send_locked(fault->data);
      return;
    }
    Answer a = answer_locked(command, payload, enter_dfu);
    // The request has already been carried out here; only its answer is replaced. A data chunk
    // answered with a false "refused" is therefore stored, and sending it again at the same offset
    // is really refused. The replacement also gives command 6 a reply, which it otherwise lacks.
    if (fault && fault->kind == FaultKind::kReply) a = Answer{false, fault->status, fault->data};
    if (!a.silent) {
      Bytes out;
      if (fault && fault->kind == FaultKind::kOtherCommand) {
        // The mask keeps the command below 0x80: 127 becomes 0. The data is that of the real
        // answer, so only the command tells the two frames apart when the real status is OK.
        out = reply_frame(static_cast<std::uint8_t>((command + 1) & 0x7F), kStatusOk, a.data);
        const Bytes foreign{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7};  // another maker's SysEx
        out.insert(out.end(), foreign.begin(), foreign.end());
        const Bytes stub{0xF0, 0x7D, 'Q', 'J', 0xF7};
        out.insert(out.end(), stub.begin(), stub.end());
      }
      const Bytes reply = reply_frame(command, a.status, a.data);
      out.insert(out.end(), reply.begin(), reply.end());
      if (repeat_) out.insert(out.end(), reply.begin(), reply.end());
      send_locked(std::move(out));
    }
    // The handler is copied under the lock and called after it is released, since the mutex is not
    // recursive and a handler that calls back into this object would deadlock.
    if (enter_dfu) on_enter_dfu = enter_dfu_;
  }
  if (on_enter_dfu) on_enter_dfu();
}

DfuFamilyDevice::Answer DfuFamilyDevice::answer_locked(std::uint8_t command, const Bytes& payload, bool& enter_dfu) {
  if (command == kCmdEnterDfu) {
    enter_dfu = true;
    return Answer{true, kStatusOk, {}};
  }
  if (command == kCmdRuntimeVersion) {
    return Answer{false, kStatusOk, Bytes(model_.runtime_version.begin(), model_.runtime_version.end())};
  }
  for (const SlotCommand& c : kSlotCommands) {
    if (c.command != command) continue;
    return slot_command_locked(c.kind, c.op, payload);
  }
  return Answer{false, kStatusUnknown, {}};
}

// The caller holds mutex_. The references below select one store's state, so an AMP write and an
// IR write can be open at the same time. Info and abort are answered before the payload is looked
// at because they name no slot; for the other operations the first payload byte is the slot.
DfuFamilyDevice::Answer DfuFamilyDevice::slot_command_locked(Kind kind, SlotOp op, const Bytes& p) {
  Store& s = store_locked(kind);
  std::optional<PendingWrite>& write = kind == Kind::kAmp ? amp_write_ : ir_write_;
  std::optional<std::uint32_t>& armed = kind == Kind::kAmp ? amp_restore_armed_ : ir_restore_armed_;
  const auto refused = [] { return Answer{false, kStatusRefused, {}}; };
  const auto bad = [] { return Answer{false, kStatusBadPayload, {}}; };
  const auto ok = [] { return Answer{false, kStatusOk, {}}; };
  // Both limits are needed because set_store() accepts a count that differs from the number of
  // slots. With count 9 and 3 slots, slot 5 is refused although the information reply reports 9.
  const auto valid_slot = [&](std::uint32_t slot) { return slot < s.count && slot < s.slots.size(); };

  if (op == SlotOp::kInfo) {
    // The reply is 20 bytes: this 8-byte head with the kind code plus one, then the count at 8,
    // the slot size at 12, the active slot at 16 and two zero bytes.
    Bytes d{1, static_cast<std::uint8_t>(model_.kind + 1), 0, 0, 0, 0, 0, 0};
    put32(d, s.count);
    put32(d, s.slot_size);
    put16(d, s.active ? *s.active : 0xFFFF);
    put16(d, 0);
    return Answer{false, kStatusOk, d};
  }
  if (op == SlotOp::kAbort) {
    write.reset();
    return ok();
  }
  if (p.empty()) return bad();
  const std::uint32_t slot = p[0];
  switch (op) {
    case SlotOp::kSlotInfo:
      // Tested before the slot's validity, so an end set at 9 answers index 9 with "end of list";
      // without it the same request is refused.
      if (kind == Kind::kAmp && amp_list_end_ && slot >= *amp_list_end_) return Answer{false, kStatusEndOfList, {}};
      if (!valid_slot(slot)) return refused();
      return Answer{false, kStatusOk, slot_record_locked(kind, slot)};
    case SlotOp::kSelect:
      if (!valid_slot(slot)) return refused();
      s.active = static_cast<std::uint16_t>(slot);
      return ok();
    case SlotOp::kColor:
      if (p.size() != 4) return bad();
      if (!valid_slot(slot)) return refused();
      s.slots[slot].color = {p[1], p[2], p[3]};
      return ok();
    case SlotOp::kBegin: {
      if (p.size() != 5) return bad();
      const std::uint32_t length = get32(p, 1);
      if (!valid_slot(slot) || length > s.slot_size) return refused();
      // A second begin replaces a write still open in this store and drops its data. A length of 0
      // is accepted.
      write = PendingWrite{slot, length, {}};
      return ok();
    }
    case SlotOp::kData: {
      if (p.size() < 6 || p.size() > 5 + 64) return bad();
      const std::uint32_t offset = get32(p, 1);
      const std::size_t n = p.size() - 5;
      // Chunks must arrive in order without gaps: after 64 bytes only offset 64 is accepted. A
      // refused chunk leaves the write open with its data unchanged.
      if (!write || write->slot != slot || offset != write->data.size() || offset + n > write->length) {
        return refused();
      }
      write->data.insert(write->data.end(), p.begin() + 5, p.end());
      return ok();
    }
    case SlotOp::kEnd: {
      if (p.size() < 9 || p.size() > 9 + 16) return bad();
      const std::uint32_t length = get32(p, 1);
      const std::uint32_t crc = get32(p, 5);
      // Taking the write out before the checks closes it even when the length or CRC is wrong, so
      // the host must start again with begin. Only a payload of the wrong size, rejected above,
      // leaves it open.
      std::optional<PendingWrite> w = std::exchange(write, std::nullopt);
      if (!w || w->slot != slot || w->length != length || w->data.size() != length) return refused();
      if (crc_of(w->data) != crc) return bad();
      Slot& target = s.slots[slot];
      target.user = std::move(w->data);
      target.user_name.assign(p.begin() + 9, p.end());
      target.user_in_effect = true;
      // A raw name takes precedence in slot_record_locked() and would hide the name just written.
      target.raw_name.clear();
      return ok();
    }
    case SlotOp::kRestore1:
      if (!valid_slot(slot)) return refused();
      armed = slot;
      return ok();
    case SlotOp::kRestore2: {
      const bool was_armed = armed && *armed == slot;
      // Disarmed whatever the outcome: arming slot 2 and confirming slot 3 is refused, and
      // confirming slot 2 afterwards is refused too.
      armed.reset();
      if (!was_armed || !valid_slot(slot)) return refused();
      s.slots[slot].user.reset();
      s.slots[slot].user_name.clear();
      s.slots[slot].user_in_effect = false;
      return ok();
    }
    default:
      return bad();
  }
}

// The caller must hold mutex_ and have checked `index`. The record is 26 bytes (flags 2, size 4,
// CRC 4, name 16), or 29 with the colour. A factory-only slot has flags 0x5; with non-empty user
// content in effect it has 0xF.
Bytes DfuFamilyDevice::slot_record_locked(Kind kind, std::uint32_t index) const {
  const Slot& slot = store_locked(kind).slots[index];
  const bool user = slot.user && slot.user_in_effect;
  const Bytes& content = user ? *slot.user : slot.factory;
  const std::string& name = user ? slot.user_name : slot.factory_name;
  std::uint16_t flags = 0;
  if (!content.empty()) flags |= 0x1;
  if (slot.user) flags |= 0x2;
  if (!slot.factory.empty()) flags |= 0x4;
  if (user) flags |= 0x8;
  Bytes d;
  put16(d, flags);
  put32(d, static_cast<std::uint32_t>(content.size()));
  put32(d, crc_of(content));
  // Shorter names are padded with zeros and longer ones cut; a name of exactly 16 bytes has no
  // terminator.
  Bytes name_bytes(16, 0);
  const std::string& shown = slot.raw_name.empty() ? name : slot.raw_name;
  std::memcpy(name_bytes.data(), shown.data(), std::min<std::size_t>(16, shown.size()));
  d.insert(d.end(), name_bytes.begin(), name_bytes.end());
  if (slot.send_color) d.insert(d.end(), slot.color.begin(), slot.color.end());
  return d;
}

std::optional<DfuFamilyDevice::Fault> DfuFamilyDevice::take_fault_locked(std::uint8_t command) {
  return take_fault(faults_, [&](const Fault& f) { return f.command == 0 || f.command == command; });
}

// The emitter runs with mutex_ held, so it must not call this object's public methods on the same
// thread. With a split of 4, a 10-byte message goes out as 4, 4 and 2 bytes.
void DfuFamilyDevice::send_locked(Bytes bytes) {
  if (split_ == 0) {
    emit_(std::move(bytes));
    return;
  }
  for (std::size_t at = 0; at < bytes.size(); at += split_) {
    emit_(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + split_))));
  }
}

void DfuFamilyDevice::add_fault(Fault fault) {
  std::lock_guard lock(mutex_);
  if (fault.count > 0) faults_.push_back(std::move(fault));
}
void DfuFamilyDevice::split_deliveries(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  split_ = bytes;
}
void DfuFamilyDevice::repeat_replies(bool on) {
  std::lock_guard lock(mutex_);
  repeat_ = on;
}
void DfuFamilyDevice::end_amp_list_at(std::optional<std::uint32_t> index) {
  std::lock_guard lock(mutex_);
  amp_list_end_ = index;
}
void DfuFamilyDevice::set_mute(bool mute) {
  std::lock_guard lock(mutex_);
  mute_ = mute;
}

DfuFamilyDevice::Model DfuFamilyDevice::model() const {
  std::lock_guard lock(mutex_);
  return model_;
}
void DfuFamilyDevice::set_runtime_version(std::string version) {
  std::lock_guard lock(mutex_);
  model_.runtime_version = std::move(version);
}
DfuFamilyDevice::Store DfuFamilyDevice::store(Kind kind) const {
  std::lock_guard lock(mutex_);
  return store_locked(kind);
}
void DfuFamilyDevice::set_store(Kind kind, Store store) {
  std::lock_guard lock(mutex_);
  store_locked(kind) = std::move(store);
}
// Checks against the slots present, not `count`, and returns an empty result beyond them.
DfuFamilyDevice::Bytes DfuFamilyDevice::content(Kind kind, std::uint32_t slot) const {
  std::lock_guard lock(mutex_);
  const Store& s = store_locked(kind);
  if (slot >= s.slots.size()) return {};
  const Slot& x = s.slots[slot];
  return x.user && x.user_in_effect ? *x.user : x.factory;
}
std::vector<DfuFamilyDevice::Received> DfuFamilyDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}
std::size_t DfuFamilyDevice::received_count(std::uint8_t command) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(),
                                                [&](const Received& r) { return r.command == command; }));
}
void DfuFamilyDevice::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}
// An empty handler is allowed: command 6 is then recorded and nothing is called.
void DfuFamilyDevice::set_enter_dfu_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  enter_dfu_ = std::move(handler);
}

}  // namespace oskelo::devsim
