// The simulated Pirodaxe's hub side. Written from the device's side of the wire: its own
// framing and packing, so a fault in the library's codec is not mirrored here.
#include "devsim/pirodaxe_device.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "devsim/fault_queue.h"
#include "devsim/hub_wire.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace oskelo::devsim {
namespace {

using Bytes = PirodaxeDevice::Bytes;
using namespace hub_wire;

// Stores the float's bit pattern, not a converted value; load_runtime_locked() copies the four
// bytes straight back into a float.
void put_float(Bytes& b, float f) { put32(b, std::bit_cast<std::uint32_t>(f)); }

// Factory effect chain: what each of the eight positions holds.
struct FactoryEffect {
  // variant is only a starting point: factory_preset() adds the slot number to it. The id goes
  // into the stored payload but is not part of the playing state.
  std::uint8_t id, variant;
  bool enabled;
  std::vector<float> params;
};
const FactoryEffect kFactoryChain[8] = {
    {7, 0, true, {0.3f}},
    {8, 1, false, {0.5f, 0.4f, 0.8f}},
    {1, 2, true, {0.9f, 0.5f, 0.5f, 0.5f, 0.7f}},
    {2, 0, true, {0.1f, 1.0f, 0.8f}},
    {5, 3, false, {0.2f, 0.6f, 0.5f, 0.6f, 0.8f}},
    {4, 0, true, {0.5f, 0.5f, 0.8f}},
    {3, 6, false, {0.55f, 0.75f, 0.4f, 0.26f, 0.5f, 1.0f}},
    {6, 2, true, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
};

// The length is a single byte, so a value must stay within 255 bytes. The longest one built here
// is an effect with eight parameters: 5 + 8 * 5 = 45 bytes.
void tlv(Bytes& out, std::uint8_t tag, const Bytes& value) {
  out.push_back(tag);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// Names fit the eight bytes of a name entry.
std::string factory_name(std::uint8_t slot) { return "Patch " + std::to_string(slot + 1); }

}  // namespace

// Builds the payload as tag, length, value records, the form load_runtime_locked() walks. Several
// values depend on the slot so that presets can be told apart: slot 5 is "Patch 6" with volume 65,
// and its 0x20 and 0x21 records hold 5 and 0. A factory payload comes to 267 bytes, more than one
// read chunk.
Bytes PirodaxeDevice::factory_preset(std::uint8_t slot) {
  Bytes out;
  Bytes v;
  put16(v, 5);
  tlv(out, 0x01, v);
  // The name is padded with zeros to 16 bytes here, whereas the name list pads to eight with
  // spaces.
  v.assign(16, 0);
  const std::string name = factory_name(slot);
  std::memcpy(v.data(), name.data(), std::min<std::size_t>(16, name.size()));
  tlv(out, 0x02, v);
  tlv(out, 0x03, {0, 1, 2, 3, 4, 5, 6, 7});
  for (std::uint8_t p = 0; p < 8; ++p) {
    const FactoryEffect& e = kFactoryChain[p];
    // The modulo keeps stored variants within 0 to 3 whatever the table holds: position 6 has 6
    // there, which becomes 2 in slot 0 and 3 in slot 1. The last byte of this header is the number
    // of five-byte parameter entries that follow.
    v = {p, e.id, static_cast<std::uint8_t>((e.variant + slot) % 4), static_cast<std::uint8_t>(e.enabled ? 1 : 0),
         static_cast<std::uint8_t>(e.params.size())};
    for (std::size_t i = 0; i < e.params.size(); ++i) {
      v.push_back(static_cast<std::uint8_t>(i));
      put_float(v, e.params[i]);
    }
    tlv(out, 0x10, v);
  }
  tlv(out, 0x22, {static_cast<std::uint8_t>(60 + slot % 40)});
  tlv(out, 0x20, {static_cast<std::uint8_t>(slot % 9)});
  tlv(out, 0x21, {static_cast<std::uint8_t>(slot % 5)});
  return out;
}

PirodaxeDevice::PirodaxeDevice(Emitter emit) : emit_(std::move(emit)) {
  std::lock_guard lock(mutex_);
  factory_locked();
}

// Late-reply threads use this object's members, so they must have ended before those members are
// destroyed; destroying a std::thread that is still joinable would also end the process.
PirodaxeDevice::~PirodaxeDevice() { cancel_late_replies(); }

// Must be called without mutex_. The threads are moved out under the lock but joined outside it,
// because each one needs mutex_ to wake up and finish; joining while holding it would deadlock.
void PirodaxeDevice::cancel_late_replies() {
  std::vector<std::thread> late;
  {
    std::lock_guard lock(mutex_);
    cancel_late_ = true;
    late.swap(late_);
  }
  late_cv_.notify_all();
  for (auto& t : late) t.join();
  // The flag is cleared only after the joins. Earlier, a waking thread could find it false again
  // and sit out its whole delay. Left set, it would cancel every later late reply.
  std::lock_guard lock(mutex_);
  cancel_late_ = false;
}

// The caller holds mutex_. The playing state is loaded last because it is derived from active_ and
// the presets filled in above.
void PirodaxeDevice::factory_locked() {
  for (std::uint8_t s = 0; s < 64; ++s) {
    presets_[s] = factory_preset(s);
    names_[s] = factory_name(s);
    // Only the mark differs: slots 60 to 63 still hold a factory payload, which a read command
    // returns. The mark decides what the name list shows.
    valid_[s] = s < 60;  // the last four slots are empty from the factory
    saves_[s] = 0;
  }
  active_ = 0;
  settings_ = Settings{};
  wireless_locked_off_ = false;
  heartbeat_route_ = 1;
  heartbeat_lease_ = 3000;
  snapshot_override_.reset();
  apply_.reset();
  faults_.clear();
  split_ = 0;
  realtime_ = false;
  event_before_reply_.reset();
  present_ = true;
  mute_ = false;
  received_.clear();
  slots_.factory();
  load_runtime_locked();
}

void PirodaxeDevice::reset() {
  // This comes before taking the lock, since cancel_late_replies() locks the same non-recursive
  // mutex itself.
  cancel_late_replies();
  std::lock_guard lock(mutex_);
  factory_locked();
}

// The playing state follows the active preset's stored payload.
void PirodaxeDevice::load_runtime_locked() {
  const Bytes& p = presets_[active_];
  // Values for whatever the payload leaves out: volume 100, and effects that are off with no
  // parameters.
  volume_ = 100;
  for (auto& e : effects_) e = Effect{};
  for (std::size_t at = 0; at + 2 <= p.size();) {
    const std::uint8_t tag = p[at];
    const std::size_t len = p[at + 1];
    // A record that runs past the end stops the walk; the records before it stay applied.
    if (at + 2 + len > p.size()) break;
    const std::uint8_t* v = p.data() + at + 2;
    if (tag == 0x22 && len == 1) volume_ = std::min<std::uint8_t>(v[0], 100);
    if (tag == 0x10 && len >= 5 && v[0] < 8) {
      Effect e{v[3] != 0, v[2], {}};
      // Bounded by the stated count and by the record's length: a count of 3 in a 15-byte record
      // yields two parameters, as the third would need 20 bytes. The index byte of each entry is
      // skipped, so parameters are taken in the order they appear.
      for (std::size_t k = 0; k < v[4] && 5 + 5 * k + 5 <= len; ++k) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, v + 5 + 5 * k + 1, 4);
        e.params.push_back(std::bit_cast<float>(bits));
      }
      effects_[v[0]] = std::move(e);
    }
    // Records with other tags are stepped over by their length.
    at += 2 + len;
  }
}

// Everything from parsing to sending happens under mutex_, so the emitter runs with the lock held
// and must not call back into this object on the same thread. An absent device does not even
// record the request, while a muted one records it and stops there, leaving the pending event and
// the faults for later requests.
void PirodaxeDevice::on_host_message(std::span<const std::uint8_t> m) {
  std::unique_lock lock(mutex_);
  if (!present_) return;
  const auto request = hub_wire::parse_request(m);
  if (!request) return;
  Received r{request->seq, request->command, request->payload, platform::clock().now().time_since_epoch()};
  received_.push_back(r);
  if (mute_) return;  // heard, never answered

  // Sent before the fault is looked up, so the event goes out even when the request itself then
  // meets silence.
  if (event_before_reply_) {
    auto [id, payload] = std::move(*event_before_reply_);
    event_before_reply_.reset();
    send_event_locked(id, payload);
  }

  // Silence, busy and reply faults return before answer_locked(), so the command has no effect on
  // the device. The other kinds carry it out and only spoil or delay the reply: a save met by
  // kBusy is not counted, one met by kOtherSeq is.
  const std::optional<Fault> fault = take_fault_locked(r.command);
  if (fault && fault->kind == FaultKind::kSilence) return;
  if (fault && fault->kind == FaultKind::kBusy) return send_reply_locked({r.seq, r.command, kStatusBusy, {}});
  if (fault && fault->kind == FaultKind::kReply) return send_reply_locked({r.seq, r.command, fault->status, fault->payload});
  Reply reply = answer_locked(r);
  // The cast wraps, so a request with seq 0xFFFF is answered with seq 0.
  if (fault && fault->kind == FaultKind::kOtherSeq) reply.seq = static_cast<std::uint16_t>(reply.seq + 1);
  if (fault && fault->kind == FaultKind::kOtherCommand) reply.command = static_cast<std::uint16_t>(reply.command + 1);
  if (fault && fault->kind == FaultKind::kLate) {
    // The reply is worked out now and copied into the thread, so changes made during the delay do
    // not show in it. Waiting on late_cv_ releases mutex_, and other requests are answered
    // meanwhile.
    late_.push_back(platform::start_thread("", [this, reply, delay = fault->delay] {
      std::unique_lock l(mutex_);
      const bool cancelled = platform::clock().wait_for(l, late_cv_, delay, [&] { return cancel_late_; });
      // Presence is checked again because the device may have gone away during the delay.
      if (!cancelled && present_) send_reply_locked(reply);
    }));
    return;
  }
  send_reply_locked(reply);
}

std::optional<PirodaxeDevice::Fault> PirodaxeDevice::take_fault_locked(std::uint16_t command) {
  return take_fault(faults_, [&](const Fault& f) { return f.command == 0 || f.command == command; });
}

// Carries out one command under the caller's lock. The reply starts with the request's seq and
// command and status OK. Each refusal is made before any payload is filled in, so refused replies
// carry none.
PirodaxeDevice::Reply PirodaxeDevice::answer_locked(const Received& r) {
  const Bytes& p = r.payload;
  Reply out{r.seq, r.command, kStatusOk, {}};
  const auto refuse = [&](std::uint8_t status) {
    out.status = status;
    return out;
  };
  switch (r.command) {
    case 0x40: {  // names: [first][count] -> [first][n] n x [slot][valid][name 8]
      if (p.size() < 2 || p[0] >= 64) return refuse(kStatusBadRequest);
      // Clipped to the last slot: first 60 with count 10 lists four entries, and the reply states
      // the clipped count.
      const std::uint8_t n = static_cast<std::uint8_t>(std::min<int>(p[1], 64 - p[0]));
      out.payload = {p[0], n};
      for (std::uint8_t s = p[0]; s < p[0] + n; ++s) {
        out.payload.push_back(s);
        out.payload.push_back(valid_[s] ? 1 : 0);
        Bytes name(8, ' ');
        if (valid_[s]) std::copy_n(names_[s].begin(), std::min<std::size_t>(8, names_[s].size()), name.begin());
        out.payload.insert(out.payload.end(), name.begin(), name.end());
      }
      return out;
    }
    case 0x41: {  // read: [slot][offset][max] -> [slot][offset][total][data]
      if (p.size() < 4 || p[0] >= 64) return refuse(kStatusBadRequest);
      const Bytes& stored = presets_[p[0]];
      const std::size_t offset = get16(p, 1);
      // A factory payload of 267 bytes read at offset 200 with max 255 gives the remaining 67. An
      // offset at or past the end gives no data, but still status OK and the total length.
      const std::size_t n = offset < stored.size() ? std::min<std::size_t>({p[3], kReadChunkMax, stored.size() - offset}) : 0;
      out.payload = {p[0]};
      put16(out.payload, static_cast<std::uint16_t>(offset));
      put16(out.payload, static_cast<std::uint16_t>(stored.size()));
      // The offset is clamped before it is added to begin(), because an iterator past the end of
      // the vector is undefined even for an empty range.
      out.payload.insert(out.payload.end(), stored.begin() + static_cast<std::ptrdiff_t>(std::min(offset, stored.size())),
                         stored.begin() + static_cast<std::ptrdiff_t>(std::min(offset, stored.size()) + n));
      return out;
    }
    case 0x42:  // apply begin: [slot][a][length]
      // A transfer announces 1 to 1024 bytes. Beginning again replaces one that is still open.
      if (p.size() < 4 || p[0] >= 64 || get16(p, 2) == 0 || get16(p, 2) > 1024) return refuse(kStatusBadRequest);
      apply_ = Apply{p[0], get16(p, 2), {}};
      return out;
    case 0x43:  // apply data: [offset][bytes]
      // Chunks must arrive in order without gaps: after 200 bytes only offset 200 is accepted, and
      // a repeated chunk is refused. A refusal leaves the transfer open, so the host can go on
      // from the right offset. The size test comes before p.size() - 2, which would wrap on a
      // shorter payload.
      if (!apply_ || p.size() < 2 || get16(p, 0) != apply_->data.size() ||
          apply_->data.size() + p.size() - 2 > apply_->length) {
        return refuse(kStatusBadOffset);
      }
      apply_->data.insert(apply_->data.end(), p.begin() + 2, p.end());
      return out;
    case 0x44: {  // apply end: [length][crc]
      // A wrong or incomplete length keeps the transfer open, whereas a checksum mismatch below
      // discards it.
      if (!apply_ || p.size() < 6 || get16(p, 0) != apply_->length || apply_->data.size() != apply_->length) {
        return refuse(kStatusBadRequest);
      }
      const std::uint32_t crc = crc_of(apply_->data);
      // The checksum arrives low byte first. The top byte is widened to unsigned before its shift,
      // since as an int it could reach the sign bit.
      const std::uint32_t sent = static_cast<std::uint32_t>(p[2] | (p[3] << 8) | (p[4] << 16)) | (std::uint32_t{p[5]} << 24);
      if (crc != sent) {
        apply_.reset();
        return refuse(kStatusBadChecksum);
      }
      // The preset changes only here, after the checksum has matched, so a broken or aborted
      // transfer leaves the old content in place.
      presets_[apply_->slot] = apply_->data;
      valid_[apply_->slot] = true;
      // The playing state was derived from the old payload. The slot is read from apply_, so this
      // has to precede the reset.
      if (apply_->slot == active_) load_runtime_locked();
      apply_.reset();
      return out;
    }
    // Aborting succeeds even when no transfer is open.
    case 0x45:
      apply_.reset();
      return out;
    case 0x46:
      if (p.empty() || p[0] >= 64) return refuse(kStatusBadRequest);
      // Saving only counts, for tests to check; the payload was already stored when the transfer
      // ended.
      ++saves_[p[0]];
      return out;
    case 0x63:
      out.payload = snapshot_locked();
      return out;
    case 0x64:
      // An empty payload only asks for the state. The reply gives the state in effect, so
      // switching on while the link is locked off answers 0.
      if (!p.empty()) settings_.wireless = p[0] != 0 && !wireless_locked_off_;
      out.payload = {static_cast<std::uint8_t>(settings_.wireless ? 1 : 0)};
      return out;
    case 0x65:
      out.payload = settings_block_locked();
      return out;
    // The mask says which fields follow, packed in bit order with no gaps, so the order of the
    // tests below is the wire order. For example 05 01 FA sets wireless on and input gain to -6. A
    // field whose byte is missing is set to 0. The reply is the whole block after the change.
    case 0x66: {
      if (p.empty()) return refuse(kStatusBadRequest);
      std::size_t at = 1;
      const auto next = [&]() -> std::optional<std::uint8_t> {
        if (at >= p.size()) return std::nullopt;
        return p[at++];
      };
      const std::uint8_t mask = p[0];
      if (mask & 0x01) settings_.wireless = next().value_or(0) != 0 && !wireless_locked_off_;
      if (mask & 0x02) settings_.loopback = next().value_or(0) != 0;
      if (mask & 0x04) settings_.input_gain_db = static_cast<std::int8_t>(next().value_or(0));
      if (mask & 0x08) settings_.usb_volume = next().value_or(0);
      if (mask & 0x10) settings_.bt_volume = next().value_or(0);
      if (mask & 0x20) settings_.midi_channel = next().value_or(0);
      out.payload = settings_block_locked();
      return out;
    }
    case 0x68:
      out.payload = {heartbeat_route_, 0};
      put16(out.payload, heartbeat_lease_);
      return out;
    default:
      // Commands not handled above are offered to the slot stores; only when those return nothing
      // is the command unknown.
      if (auto slot_answer = slots_.answer(r.command, p)) {
        out.status = slot_answer->status;
        out.payload = std::move(slot_answer->payload);
        return out;
      }
      return refuse(kStatusUnknownCommand);
  }
}

// After version, active slot and volume come all eight effects in position order, each with its
// own parameter count; a reader finds the next effect only by that count. The factory chain gives
// 3 + 8 * 3 + 34 * 4 = 163 bytes. An override is returned exactly as the test set it.
Bytes PirodaxeDevice::snapshot_locked() const {
  if (snapshot_override_) return *snapshot_override_;
  Bytes out{2, active_, volume_};
  for (const Effect& e : effects_) {
    out.push_back(e.enabled ? 1 : 0);
    out.push_back(e.variant);
    out.push_back(static_cast<std::uint8_t>(e.params.size()));
    for (float f : e.params) put_float(out, f);
  }
  return out;
}

// The same seven bytes answer 0x65 and 0x66 and form the payload of event 0x67, so a change of
// layout affects all three.
Bytes PirodaxeDevice::settings_block_locked() const {
  const Settings& s = settings_;
  return {s.version, static_cast<std::uint8_t>(s.wireless ? 1 : 0), static_cast<std::uint8_t>(s.loopback ? 1 : 0),
          static_cast<std::uint8_t>(s.input_gain_db), s.usb_volume, s.bt_volume, s.midi_channel};
}

void PirodaxeDevice::send_reply_locked(const Reply& r) {
  send_message_locked(hub_wire::reply_frame(r.seq, r.command, r.status, r.payload));
}

void PirodaxeDevice::send_event_locked(std::uint16_t id, const Bytes& payload) {
  if (!present_ || mute_) return;  // a vanished or hung device sends nothing
  send_message_locked(hub_wire::event_frame(id, payload));
}

// Real-time bytes are mixed in first and the result is cut afterwards, so a cut can fall next to
// one of them. With a split of 5, a 12-byte message goes out as 5, 5 and 2 bytes.
void PirodaxeDevice::send_message_locked(Bytes message) {
  if (realtime_) {
    // A clock before the message, an active sensing and a clock inside it.
    Bytes mixed{0xF8};
    // The active sensing follows the third byte and the second clock comes just before the last
    // byte.
    for (std::size_t i = 0; i < message.size(); ++i) {
      mixed.push_back(message[i]);
      if (i == 2) mixed.push_back(0xFE);
      if (i + 2 == message.size()) mixed.push_back(0xF8);
    }
    message = std::move(mixed);
  }
  // Zero has to be handled here, because the loop below would never advance.
  if (split_ == 0) return emit_(std::move(message));
  for (std::size_t at = 0; at < message.size(); at += split_) {
    emit_(Bytes(message.begin() + static_cast<std::ptrdiff_t>(at),
                message.begin() + static_cast<std::ptrdiff_t>(std::min(message.size(), at + split_))));
  }
}

void PirodaxeDevice::add_fault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  // A fault for zero requests would match nothing, so it is not queued.
  if (fault.count > 0) faults_.push_back(fault);
}
void PirodaxeDevice::split_deliveries(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  split_ = bytes;
}
void PirodaxeDevice::interleave_realtime(bool on) {
  std::lock_guard lock(mutex_);
  realtime_ = on;
}
void PirodaxeDevice::event_before_next_reply(std::uint16_t id, Bytes payload) {
  std::lock_guard lock(mutex_);
  event_before_reply_ = {id, std::move(payload)};
}
// Locking also switches the link off at once, without an event. Unlocking does not switch it back
// on.
void PirodaxeDevice::lock_wireless_off(bool on) {
  std::lock_guard lock(mutex_);
  wireless_locked_off_ = on;
  if (on) settings_.wireless = false;
}
void PirodaxeDevice::set_present(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}
bool PirodaxeDevice::present() const {
  std::lock_guard lock(mutex_);
  return present_;
}
void PirodaxeDevice::set_mute(bool mute) {
  std::lock_guard lock(mutex_);
  mute_ = mute;
}

// The slot wraps, so 70 selects slot 6, and the event carries the wrapped number. Reloading
// rebuilds the effects and volume, which drops knob and switch changes made since the last load.
void PirodaxeDevice::select_preset(std::uint8_t slot) {
  std::lock_guard lock(mutex_);
  active_ = static_cast<std::uint8_t>(slot % 64);
  load_runtime_locked();
  send_event_locked(0x60, {active_});
}
// Changes the playing state only; the stored preset keeps its own value.
void PirodaxeDevice::set_effect_enabled(std::uint8_t position, bool enabled) {
  std::lock_guard lock(mutex_);
  effects_[position % 8].enabled = enabled;
  send_event_locked(0x61, {position, static_cast<std::uint8_t>(enabled ? 1 : 0)});
}
void PirodaxeDevice::turn_knob(std::uint8_t position, std::uint8_t param, float value) {
  std::lock_guard lock(mutex_);
  auto& params = effects_[position % 8].params;
  // A parameter the effect does not have changes nothing, but the event below is still sent.
  if (param < params.size()) params[param] = value;
  Bytes p{position, param};
  put_float(p, value);
  send_event_locked(0x62, p);
}
void PirodaxeDevice::set_preset_volume(std::uint8_t value) {
  std::lock_guard lock(mutex_);
  volume_ = value;
  send_event_locked(0x69, {value});
}
void PirodaxeDevice::set_wireless_on_device(bool on) {
  std::lock_guard lock(mutex_);
  settings_.wireless = on;
  send_event_locked(0x64, {static_cast<std::uint8_t>(on ? 1 : 0)});
}
void PirodaxeDevice::change_settings_on_device(const Settings& s) {
  std::lock_guard lock(mutex_);
  settings_ = s;
  send_event_locked(0x67, settings_block_locked());
}
void PirodaxeDevice::push_event(std::uint16_t id, const Bytes& payload) {
  std::lock_guard lock(mutex_);
  send_event_locked(id, payload);
}
// Goes straight to the emitter as one delivery: no splitting, no interleaving, and no check for an
// absent or muted device.
void PirodaxeDevice::push_raw(Bytes bytes) {
  std::lock_guard lock(mutex_);
  emit_(std::move(bytes));
}

// Returns a copy, so a test can walk it while further requests arrive.
std::vector<PirodaxeDevice::Received> PirodaxeDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}
std::size_t PirodaxeDevice::received_count(std::uint16_t command) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(),
                                                [&](const Received& r) { return r.command == command; }));
}
void PirodaxeDevice::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}
PirodaxeDevice::Bytes PirodaxeDevice::preset_payload(std::uint8_t slot) const {
  std::lock_guard lock(mutex_);
  return presets_[slot % 64];
}
void PirodaxeDevice::set_preset_payload(std::uint8_t slot, Bytes payload) {
  std::lock_guard lock(mutex_);
  // Stored without any check, so a test can plant a malformed payload.
  presets_[slot % 64] = std::move(payload);
  if (slot == active_) load_runtime_locked();
}
// Affects the name list only, not the name record inside the payload. The list shows at most eight
// characters, and an entry that is not valid shows as spaces.
void PirodaxeDevice::set_preset_name_entry(std::uint8_t slot, std::string name, bool valid) {
  std::lock_guard lock(mutex_);
  names_[slot % 64] = std::move(name);
  valid_[slot % 64] = valid;
}
// Passing nullopt goes back to the snapshot built from the playing state.
void PirodaxeDevice::set_snapshot_override(std::optional<Bytes> payload) {
  std::lock_guard lock(mutex_);
  snapshot_override_ = std::move(payload);
}
void PirodaxeDevice::set_heartbeat(std::uint8_t route, std::uint16_t lease_ms) {
  std::lock_guard lock(mutex_);
  heartbeat_route_ = route;
  heartbeat_lease_ = lease_ms;
}
PirodaxeDevice::Settings PirodaxeDevice::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}
std::uint8_t PirodaxeDevice::active_slot() const {
  std::lock_guard lock(mutex_);
  return active_;
}
unsigned PirodaxeDevice::saves(std::uint8_t slot) const {
  std::lock_guard lock(mutex_);
  return saves_[slot % 64];
}
bool PirodaxeDevice::wireless() const {
  std::lock_guard lock(mutex_);
  return settings_.wireless;
}

}  // namespace oskelo::devsim
