// The simulated KT730's request handling, state and faults.
#include "devsim/kt730_device.h"

#include <algorithm>
#include <string_view>

#include "devsim/fault_queue.h"

namespace oskelo::devsim {
namespace {

using Bytes = Kt730Device::Bytes;
using Span = std::span<const std::uint8_t>;

constexpr std::uint8_t kHeader[] = {0xF0, 0x7D, 'K', 'T', 0x01};
constexpr std::uint8_t kIdentify = 0x01;
constexpr std::string_view kIdentifyText = "KT730";

// Gives the 7-bit value that brings the sum of the bytes to a multiple of 128. For 01 01 05 the
// sum is 7 and the result 0x79, since 7 + 0x79 = 0x80. The unsigned subtraction wraps, so the mask
// works for any sum.
std::uint8_t sum7(Span bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>((0u - sum) & 0x7F);
}

// Command, sequence, status and data are cut to seven bits, because inside SysEx a set top bit
// marks a MIDI status byte. The checksum starts at index 4, so it covers the last header byte too.
Bytes reply_frame(std::uint8_t cmd, std::uint8_t seq, std::uint8_t status, const Bytes& data) {
  Bytes f(std::begin(kHeader), std::end(kHeader));
  f.push_back(cmd & 0x7F);
  f.push_back(seq & 0x7F);
  f.push_back(status & 0x7F);
  for (std::uint8_t b : data) f.push_back(b & 0x7F);
  f.push_back(sum7(Span(f).subspan(4)));
  f.push_back(0xF7);
  return f;
}

// Never yields 0: 5 becomes 6, 127 wraps to 1. Decoy and stale replies take their sequence number
// from here.
std::uint8_t next_seq(std::uint8_t seq) { return static_cast<std::uint8_t>(seq % 127 + 1); }

bool printable(Span text) {
  return std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
}

bool is_raw(std::uint8_t c) { return (c >= 0x26 && c <= 0x2C) || (c >= 0x31 && c <= 0x33); }

// Reads nine bytes whatever the span holds, so each caller checks the exact payload length first,
// for example 10 for one index plus a record.
Kt730Device::Record record_from(Span p) {
  Kt730Device::Record r{};
  std::copy_n(p.begin(), r.size(), r.begin());
  return r;
}

void append(Bytes& out, const Kt730Device::Record& r) { out.insert(out.end(), r.begin(), r.end()); }

std::optional<std::pair<std::uint8_t, Bytes>> ok(Bytes data = {}) {
  return std::make_pair(std::uint8_t{0}, std::move(data));
}
std::optional<std::pair<std::uint8_t, Bytes>> refused() {
  return std::make_pair(Kt730Device::kStatusRefused, Bytes{});
}

}  // namespace

Kt730Device::Kt730Device(Emitter emit) : emit_(std::move(emit)) {
  std::lock_guard lock(mutex_);
  factory_locked();
}

// The caller holds mutex_. Faults, the silent flag and the request log stay as they are: command
// 0x16 also runs this, so a factory reset sent by the host leaves a test's faults and log in
// place. reset() clears those as well.
void Kt730Device::factory_locked() {
  info_ = {kEncoders, kPresets, 1, 3, 15, 1, 1, 4, 12, 0x11};
  state_ = {1, 0, 0, 0, 0, 0};
  for (std::uint8_t p = 0; p < kPresets; ++p) {
    Preset& preset = presets_[p];
    preset = Preset{};
    preset.label = "PRESET" + std::string(p < 9 ? "0" : "") + std::to_string(p + 1);
    for (std::uint8_t e = 0; e < kEncoders; ++e) {
      preset.encoders[e] = {0, static_cast<std::uint8_t>(p % 16), static_cast<std::uint8_t>(20 + e), 0, 127, 64, 0, 15, 0};
    }
    preset.pedal = {0, 0, 11, 0, 127, 0, 0, 15, 0};
  }
  // The live set-up is a copy of preset 0, not a view of it. Live edits reach a preset through a
  // save (0x12), and edits to a stored preset go live when it is selected (0x13).
  live_encoders_ = presets_[0].encoders;
  encoder_values_ = {64, 64, 64, 64};
  live_controls_.clear();
  live_pedal_ = presets_[0].pedal;
  pedal_value_ = 0;
  saves_ = {};
  active_ = 0;
  edit_ = false;
  pending_.reset();
  injected_.clear();
}

void Kt730Device::reset() {
  std::lock_guard lock(mutex_);
  factory_locked();
  faults_.clear();
  silent_ = false;
  received_.clear();
}

void Kt730Device::add_fault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void Kt730Device::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void Kt730Device::set_silent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void Kt730Device::on_detach(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  on_detach_ = std::move(f);
}

std::optional<Kt730Device::Fault> Kt730Device::take_fault_locked(std::uint8_t command) {
  return take_fault(faults_, [&](const Fault& f) { return f.command == 0 ? command != kIdentify : f.command == command; });
}

// Checks the frame, logs the request, gets the true answer from answer_locked() and lets at most
// one fault change what goes out. emit_ runs with mutex_ held, so an emitter must not call back
// into this object on the same thread: the mutex is not recursive.
void Kt730Device::on_host_message(std::span<const std::uint8_t> m) {
  // Filled under the lock but called after its release, so the detach callback can use this
  // device's methods without deadlock.
  std::function<void()> leave;
  {
    std::lock_guard lock(mutex_);
    // Nine bytes is a request without payload: five of header, then command, sequence, checksum
    // and 0xF7.
    if (m.size() < 9 || !std::equal(std::begin(kHeader), std::end(kHeader), m.begin()) || m.back() != 0xF7) return;
    if (m[m.size() - 2] != sum7(m.subspan(4, m.size() - 6))) return;
    Received r{m[5], m[6], Bytes(m.begin() + 7, m.end() - 2)};
    // Logged before the silent test and the faults, so received() also shows requests that get no
    // reply.
    received_.push_back(r);
    if (silent_) return;
    if (r.command == 0x7E || r.command == 0x7F) {
      // The device restarts or leaves for its loader before it could answer.
      if (r.command == 0x7E) leave = on_detach_;
    } else {
      // The request is carried out even if a fault then drops or replaces its reply. After
      // kSilence on a save the preset is still saved, and a host that tries again raises the save
      // counter twice.
      std::optional<Fault> fault = take_fault_locked(r.command);
      std::optional<std::pair<std::uint8_t, Bytes>> answer = answer_locked(r);
      if (!answer) return;
      if (fault && fault->kind == FaultKind::kSilence) return;
      if (fault && fault->kind == FaultKind::kStatus) answer = std::make_pair(fault->status, Bytes{});
      if (fault && fault->kind == FaultKind::kReply) answer = std::make_pair(fault->status, fault->data);
      Bytes frame = reply_frame(r.command, r.seq, answer->first, answer->second);
      const FaultKind kind = fault ? fault->kind : FaultKind::kStatus;
      if (fault && (kind == FaultKind::kDecoys || kind == FaultKind::kDecoysOnly)) {
        // Each decoy is wrong in one way: the sequence, the command, or one flipped checksum bit
        // in an otherwise right frame.
        emit_(reply_frame(r.command, next_seq(r.seq), 0, {0x55}));
        emit_(reply_frame(static_cast<std::uint8_t>(r.command + 1), r.seq, 0, {0x55}));
        Bytes broken = frame;
        broken[broken.size() - 2] ^= 0x01;
        emit_(std::move(broken));
        if (kind == FaultKind::kDecoysOnly) return;
      }
      if (fault && kind == FaultKind::kBadChecksum) {
        // The low seven bits stay right, so a host that masks the checksum byte before comparing
        // would accept this frame.
        frame[frame.size() - 2] |= 0x80;
        emit_(std::move(frame));
        return;
      }
      if (fault && kind == FaultKind::kStale) {
        // The leftover has as many data bytes as the real answer. A host that counts its sequence
        // up by one and keeps unread bytes could take it for the next answer.
        const Bytes leftover = reply_frame(r.command, next_seq(r.seq), 0, Bytes(answer->second.size(), 0x55));
        frame.insert(frame.end(), leftover.begin(), leftover.end());
      }
      if (fault && kind == FaultKind::kSplit) {
        // An identify reply is 15 bytes, so half is 7: the first delivery holds three stray bytes
        // and 7 of the frame, the second the other 8.
        const std::size_t half = frame.size() / 2;
        Bytes first;
        first.reserve(3 + half);
        for (const std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0x42}, std::uint8_t{0xF7}}) first.push_back(b);
        for (std::size_t i = 0; i < half; ++i) first.push_back(frame[i]);
        emit_(std::move(first));
        emit_(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end()));
        return;
      }
      if (fault && kind == FaultKind::kRealtime) {
        // One byte lands between command and sequence, the other just before the checksum. The
        // checksum was computed without them, so a host must drop both before adding up.
        frame.insert(frame.begin() + 6, 0xF8);
        frame.insert(frame.end() - 2, 0xFE);
      }
      emit_(std::move(frame));
    }
  }
  if (leave) leave();
}

// Carries out one request; the caller holds mutex_. The cases test the payload length before they
// index into it. A refused request changes nothing, except that a refused template chunk may drop
// the write in progress.
std::optional<std::pair<std::uint8_t, Bytes>> Kt730Device::answer_locked(const Received& r) {
  const Span p = r.payload;
  switch (r.command) {
    case kIdentify: return ok(Bytes(kIdentifyText.begin(), kIdentifyText.end()));
    case 0x02: return ok(info_);
    case 0x03: return ok(Bytes(state_.begin(), state_.end()));
    case 0x10: return answer_preset_get_locked(p);
    case 0x11: return std::make_pair(answer_preset_set_locked(p), Bytes{});
    case 0x12: {  // save the live set-up into a preset (the active one when none is named)
      const std::uint8_t preset = p.empty() ? active_ : p[0];
      if (p.size() > 1 || preset >= kPresets) return refused();
      presets_[preset].encoders = live_encoders_;
      presets_[preset].pedal = live_pedal_;
      presets_[preset].controls = live_controls_;
      ++saves_[preset];
      return ok();
    }
    case 0x13: {
      if (p.size() != 1 || p[0] >= kPresets) return refused();
      active_ = p[0];
      live_encoders_ = presets_[active_].encoders;
      live_pedal_ = presets_[active_].pedal;
      live_controls_ = presets_[active_].controls;
      state_[1] = active_;
      return ok();
    }
    case 0x14: {
      if (p.size() != 1 || p[0] >= kPresets) return refused();
      Bytes d{p[0], static_cast<std::uint8_t>(presets_[p[0]].label.size())};
      d.insert(d.end(), presets_[p[0]].label.begin(), presets_[p[0]].label.end());
      return ok(std::move(d));
    }
    case 0x15: {
      if (p.size() < 2 || p[0] >= kPresets || p[1] > 8 || p.size() != 2u + p[1] || !printable(p.subspan(2))) {
        return refused();
      }
      presets_[p[0]].label.assign(p.begin() + 2, p.end());
      return ok();
    }
    case 0x16: {
      constexpr std::string_view kFactory = "FACTORY";
      if (!std::equal(p.begin(), p.end(), kFactory.begin(), kFactory.end())) return refused();
      factory_locked();
      return ok({kPresets});
    }
    case 0x20: {
      if (p.size() != 1 || p[0] >= kEncoders) return refused();
      Bytes d{p[0]};
      append(d, live_encoders_[p[0]]);
      d.push_back(encoder_values_[p[0]]);
      return ok(std::move(d));
    }
    case 0x21:
      if (p.size() != 10 || p[0] >= kEncoders) return refused();
      live_encoders_[p[0]] = record_from(p.subspan(1));
      return ok();
    case 0x22: {
      if (p.size() != 2 || p[0] >= kEvents || p[1] >= kControls) return refused();
      Bytes d{p[0], p[1]};
      // Reading a pair that was never set adds a zeroed record to the live map, which a later save
      // copies into the preset.
      append(d, live_controls_[{p[0], p[1]}]);
      return ok(std::move(d));
    }
    case 0x23:
      if (p.size() != 11 || p[0] >= kEvents || p[1] >= kControls) return refused();
      live_controls_[{p[0], p[1]}] = record_from(p.subspan(2));
      return ok();
    case 0x24: {
      if (!p.empty()) return refused();
      Bytes d{1};
      append(d, live_pedal_);
      d.push_back(pedal_value_);
      return ok(std::move(d));
    }
    case 0x25:
      if (p.size() != 9) return refused();
      live_pedal_ = record_from(p);
      return ok();
    case 0x30:
      if (p.size() != 3 || p[0] >= kEvents || p[1] >= kControls) return refused();
      injected_.push_back({p[0], p[1], p[2]});
      state_[4] = p[0];  // the play state follows the last event
      state_[5] = p[1];
      return ok();
    case 0x34: {
      if (p.size() != 3 || p[0] >= kPresets || p[1] >= kActions || p[2] >= kEncoders) return refused();
      const std::string& label = presets_[p[0]].action_labels[{p[1], p[2]}];
      Bytes d{p[0], p[1], p[2], static_cast<std::uint8_t>(label.size())};
      d.insert(d.end(), label.begin(), label.end());
      return ok(std::move(d));
    }
    case 0x35:
      if (p.size() < 4 || p[0] >= kPresets || p[1] >= kActions || p[2] >= kEncoders || p[3] > 10 ||
          p.size() != 4u + p[3] || !printable(p.subspan(4))) {
        return refused();
      }
      presets_[p[0]].action_labels[{p[1], p[2]}].assign(p.begin() + 4, p.end());
      return ok();
    case 0x36:
    case 0x38: {
      auto d = answer_template_get_locked(r.command == 0x38, p);
      return d ? ok(std::move(*d)) : refused();
    }
    case 0x37:
    case 0x39: return std::make_pair(answer_template_set_locked(r.command == 0x39, p), Bytes{});
    case 0x40: edit_ = true; return ok();
    case 0x41: edit_ = false; return ok();
    default:
      // Answers the command's low four bits, the active preset and the edit flag: 0x31 with preset
      // 5 active and edit off gives 1, 5, 0.
      if (is_raw(r.command) && p.empty()) return ok({static_cast<std::uint8_t>(r.command & 0x0F), active_, edit_ ? std::uint8_t{1} : std::uint8_t{0}});
      return refused();
  }
}

// Covers the label and the encoders only, so a changed pedal or control leaves it as it was.
// Factory preset 0 adds 564 for PRESET01 and 910 for its encoders; 1474 modulo 128 is 66.
std::uint8_t Kt730Device::preset_checksum_locked(std::uint8_t preset) const {
  unsigned sum = 0;
  for (char c : presets_[preset].label) sum += static_cast<std::uint8_t>(c);
  for (const Record& r : presets_[preset].encoders) {
    for (std::uint8_t b : r) sum += b;
  }
  return static_cast<std::uint8_t>(sum & 0x7F);
}

// A single byte asks for a summary of the preset; a longer payload names a section in p[1], and
// the reply then opens with the request's own payload.
std::optional<std::pair<std::uint8_t, Bytes>> Kt730Device::answer_preset_get_locked(Span p) {
  if (p.empty() || p[0] >= kPresets) return refused();
  const Preset& preset = presets_[p[0]];
  if (p.size() == 1) {
    const unsigned seq = saves_[p[0]];
    // The save counter travels as two 7-bit halves, low first: 200 saves give 72 and 1.
    return ok({p[0], static_cast<std::uint8_t>(p[0] == active_ ? 1 : 0), preset_checksum_locked(p[0]), p[0],
               static_cast<std::uint8_t>(seq & 0x7F), static_cast<std::uint8_t>((seq >> 7) & 0x7F)});
  }
  Bytes d(p.begin(), p.end());
  switch (p[1]) {
    case 0:
      if (p.size() != 3 || p[2] >= kEncoders) return refused();
      append(d, preset.encoders[p[2]]);
      return ok(std::move(d));
    case 1: {
      if (p.size() != 4 || p[2] >= kEvents || p[3] >= kControls) return refused();
      const auto it = preset.controls.find({p[2], p[3]});
      append(d, it != preset.controls.end() ? it->second : Record{});
      return ok(std::move(d));
    }
    case 2:
      if (p.size() != 3 || p[2] != 1) return refused();
      append(d, preset.pedal);
      return ok(std::move(d));
    case 3:
      if (p.size() != 3 || p[2] != 1) return refused();
      d[2] = preset.led;
      d.push_back(preset.mode);
      d.push_back(preset.mask);
      return ok(std::move(d));
    default: return refused();
  }
}

std::uint8_t Kt730Device::answer_preset_set_locked(Span p) {
  if (p.size() < 2 || p[0] >= kPresets) return kStatusRefused;
  Preset& preset = presets_[p[0]];
  switch (p[1]) {
    case 0:
      if (p.size() != 12 || p[2] >= kEncoders) return kStatusRefused;
      preset.encoders[p[2]] = record_from(p.subspan(3));
      return 0;
    case 1:
      if (p.size() != 13 || p[2] >= kEvents || p[3] >= kControls) return kStatusRefused;
      preset.controls[{p[2], p[3]}] = record_from(p.subspan(4));
      return 0;
    case 2:
      if (p.size() != 12 || p[2] != 1) return kStatusRefused;
      preset.pedal = record_from(p.subspan(3));
      return 0;
    case 3:
      if (p.size() != 5 || p[2] != 1) return kStatusRefused;
      preset.mode = p[3];
      preset.mask = p[4];
      return 0;
    default: return kStatusRefused;
  }
}

// Offset and size are sent as low and high seven bits, so size 128 appears as 0 and 1. An offset
// equal to the size is valid and returns a chunk of 0 bytes, as does reading an empty template at
// 0.
std::optional<Bytes> Kt730Device::answer_template_get_locked(bool custom, Span p) const {
  if (p.size() != 4 || p[0] >= kPresets || p[1] >= kTemplateSlots) return std::nullopt;
  const Template& t = (custom ? presets_[p[0]].custom : presets_[p[0]].sysex)[p[1]];
  const std::size_t offset = static_cast<std::size_t>(p[2]) | static_cast<std::size_t>(p[3]) << 7;
  if (offset > t.body.size()) return std::nullopt;
  // Reads come back in 16-byte chunks of SysEx bytes, 8-byte chunks of custom bytes.
  const std::size_t count = std::min<std::size_t>(custom ? 8 : 16, t.body.size() - offset);
  Bytes d{p[0],
          p[1],
          t.value_index,
          static_cast<std::uint8_t>(t.body.size() & 0x7F),
          static_cast<std::uint8_t>(t.body.size() >> 7),
          p[2],
          p[3],
          static_cast<std::uint8_t>(count)};
  for (std::size_t i = offset; i < offset + count; ++i) {
    if (custom) {
      // A custom byte may use all eight bits, which a reply frame would cut to seven, so it goes
      // out as two nibbles, high first: 0xF7 becomes 0F 07.
      d.push_back(t.body[i] >> 4);
      d.push_back(t.body[i] & 0x0F);
    } else {
      d.push_back(t.body[i]);
    }
  }
  return d;
}

// Gathers chunks in pending_ and replaces the stored template only once the body is complete, so a
// broken-off write leaves the old one readable. All presets and both kinds share one pending_;
// starting another write drops the first.
std::uint8_t Kt730Device::answer_template_set_locked(bool custom, Span p) {
  if (p.size() < 8 || p[0] >= kPresets || p[1] >= kTemplateSlots) return kStatusRefused;
  const std::size_t total = static_cast<std::size_t>(p[3]) | static_cast<std::size_t>(p[4]) << 7;
  const std::size_t offset = static_cast<std::size_t>(p[5]) | static_cast<std::size_t>(p[6]) << 7;
  const std::size_t count = p[7];
  const Span wire = p.subspan(8);
  // count is in template bytes, so a custom chunk has twice as many on the wire. Value index 127
  // is accepted for any size; another must lie inside the body, so index 20 needs a total of at
  // least 21.
  if (total > kTemplateMax || wire.size() != (custom ? 2 * count : count) || offset + count > total ||
      (p[2] != 127 && p[2] >= total)) {
    return kStatusRefused;
  }
  // Offset 0 starts over, whatever was pending. Later chunks must continue where the body ends:
  // after 16 of 40 bytes only offset 16 fits. Sending a later chunk twice or skipping one throws
  // the write away, and the host has to begin again at 0.
  if (offset == 0) {
    pending_ = PendingTemplate{custom, p[0], p[1], p[2], total, {}};
  } else if (!pending_ || pending_->custom != custom || pending_->preset != p[0] || pending_->slot != p[1] ||
             pending_->total != total || pending_->body.size() != offset) {
    pending_.reset();
    return kStatusRefused;
  }
  for (std::size_t i = 0; i < count; ++i) {
    pending_->body.push_back(custom ? static_cast<std::uint8_t>(wire[2 * i] << 4 | (wire[2 * i + 1] & 0x0F)) : wire[i]);
  }
  // A total of 0 is complete at once and stores an empty body, which clears the template.
  if (pending_->body.size() == total) {
    Template& t = (custom ? presets_[p[0]].custom : presets_[p[0]].sysex)[p[1]];
    t.body = std::move(pending_->body);
    t.value_index = pending_->value_index;
    pending_.reset();
  }
  return 0;
}

std::vector<Kt730Device::Received> Kt730Device::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t Kt730Device::received_count(std::uint8_t command) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(received_.begin(), received_.end(), [&](const Received& r) { return r.command == command; }));
}

void Kt730Device::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

// at() throws std::out_of_range for a preset index of 96 or more, where a host request would be
// refused.
std::string Kt730Device::preset_label(std::uint8_t preset) const {
  std::lock_guard lock(mutex_);
  return presets_.at(preset).label;
}

void Kt730Device::set_preset_label(std::uint8_t preset, std::string label) {
  std::lock_guard lock(mutex_);
  presets_.at(preset).label = std::move(label);
}

Kt730Device::Record Kt730Device::preset_encoder(std::uint8_t preset, std::uint8_t encoder) const {
  std::lock_guard lock(mutex_);
  return presets_.at(preset).encoders.at(encoder);
}

Kt730Device::Record Kt730Device::live_encoder(std::uint8_t encoder) const {
  std::lock_guard lock(mutex_);
  return live_encoders_.at(encoder);
}

Kt730Device::Template Kt730Device::sysex_template(std::uint8_t preset, std::uint8_t slot) const {
  std::lock_guard lock(mutex_);
  return presets_.at(preset).sysex.at(slot);
}

Kt730Device::Template Kt730Device::custom_template(std::uint8_t preset, std::uint8_t slot) const {
  std::lock_guard lock(mutex_);
  return presets_.at(preset).custom.at(slot);
}

std::uint8_t Kt730Device::active_preset() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool Kt730Device::edit_mode() const {
  std::lock_guard lock(mutex_);
  return edit_;
}

unsigned Kt730Device::saves(std::uint8_t preset) const {
  std::lock_guard lock(mutex_);
  return saves_.at(preset);
}

void Kt730Device::set_info(Bytes info) {
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
}

// Changes only the reported bytes, not the active preset. The next select writes over byte 1, an
// injected event over bytes 4 and 5.
void Kt730Device::set_state(const std::array<std::uint8_t, 6>& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void Kt730Device::set_firmware(std::uint8_t major, std::uint8_t minor, std::uint8_t patch) {
  std::lock_guard lock(mutex_);
  // Shorter info data is filled with zeros up to byte 8, so the three version bytes exist; longer
  // data keeps its length.
  if (info_.size() < 9) info_.resize(9, 0);
  info_[6] = major, info_[7] = minor, info_[8] = patch;
}

}  // namespace oskelo::devsim
