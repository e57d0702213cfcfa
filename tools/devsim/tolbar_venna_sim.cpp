// The simulated drum machine: its drum commands, pattern store, upload and storage drive.
#include "devsim/tolbar_venna_sim.h"

#include <algorithm>
#include <cstdlib>

#include "devsim/fault_queue.h"
#include "oskelo_device_table.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace oskelo::devsim {
namespace {

using namespace hub_wire;
using Bytes = TolbarVennaSim::Bytes;

// Status for the storage command when the device is set up without a storage drive. It differs
// from kStatusUnknownCommand, which on_midi and answer_locked give for commands they do not
// handle.
constexpr std::uint8_t kNotSupported = 0x7E;

constexpr std::uint16_t kProbeCommand = 0x64;
// The largest length an upload may announce: 4096 is accepted, 4097 is a bad request. The transfer
// status reports the same value to the host.
constexpr std::uint32_t kXferMaxBytes = 4096;
constexpr std::uint16_t kMaxEventsPerSection = 512;
constexpr std::uint8_t kDevicePageMax = 32;  // the most records one reply carries

// Log entries are stamped from the platform clock, the one the drive timers wait on, so both share
// one time base.
std::chrono::nanoseconds now() { return platform::clock().now().time_since_epoch(); }

// Nine bytes each: sample id, layer, velocity range, gain, pan, choke group, polyphony, flags.
const std::vector<std::array<std::uint8_t, 9>> kKitRecords{
    {0, 0, 1, 127, 100, 0x00, 0, 2, 1},  {1, 0, 1, 127, 96, 0xF6, 0, 2, 1},   {7, 0, 1, 127, 80, 0x0A, 1, 1, 1},
    {9, 0, 1, 127, 80, 0x0A, 1, 1, 1},   {10, 0, 1, 127, 90, 0xEC, 0, 2, 1},
};

}  // namespace

// Builds a private temporary folder in which the drive is a directory with two possible names.
// Just the unmounted one is created, because mounting renames it to the other. If mkdtemp fails,
// both paths stay empty and mount_locked does nothing. No lock is needed for factory_locked here,
// as no other thread can know the object yet.
TolbarVennaSim::TolbarVennaSim(Config config) : IdentityDevice(std::move(config)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "oskelo-tolbarvenna-XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) {
    storage_root_ = std::filesystem::path(tmpl) / "VENNA";
    unmounted_ = std::filesystem::path(tmpl) / "unmounted";
    std::error_code ec;
    std::filesystem::create_directories(unmounted_ / "tolbar_venna", ec);
  }
  factory_locked();
}

// Timers are stopped before the lock is taken, because a timer thread may need the state mutex to
// finish. The caller must therefore not hold that mutex.
void TolbarVennaSim::reset() {
  stop_timers();
  std::lock_guard lock(state_mutex());
  // Unmounting comes before the folder is emptied below, so that the files are back under
  // unmounted_ when it is cleared.
  mount_locked(false);
  script_.clear();
  received_.clear();
  mute_ = false;
  bpm_x100_ = 12000;
  playing_ = clock_source_ = clock_out_mode_ = 0;
  song_slot_ = kit_slot_ = 1;
  part_ = fill_ = fill_active_ = muted_ = 0;
  beats_ = beat_unit_ = 4;
  song_flags_ = 0;
  names_.clear();
  xfer_active_ = false;
  xfer_section_ = 0;
  xfer_total_ = 0;
  xfer_data_.clear();
  refuse_next_begin_ = false;
  refuse_chunk_ = 0;
  uploads_.clear();
  storage_supported_ = true;
  drive_never_appears_ = false;
  requested_ = false;
  // The epoch moves on instead of returning to zero, so a number captured by an earlier timer
  // cannot match again.
  ++storage_epoch_;
  appear_delay_ = Duration(1500);
  vanish_delay_ = Duration(300);
  std::error_code ec;
  if (!unmounted_.empty()) {
    std::filesystem::remove_all(unmounted_ / "tolbar_venna", ec);
    std::filesystem::create_directories(unmounted_ / "tolbar_venna", ec);
  }
  factory_locked();
}

// Replaces all sections; the caller holds the state mutex, except in the constructor.
void TolbarVennaSim::factory_locked() {
  sections_.clear();
  // Factory patterns: a four-on-the-floor part A and an empty intro.
  Section part_a;
  for (std::uint32_t beat = 0; beat < 4; ++beat) part_a.events.push_back({beat * 960, 36, 100});
  // The extra tick keeps these notes off the beats: they fall on 1, 481, 961 and so on, while the
  // beats are on 0, 960, 1920 and 2880.
  for (std::uint32_t eighth = 0; eighth < 8; ++eighth) part_a.events.push_back({eighth * 480 + 1, 42, 70});
  // The two loops append one voice after the other, but the note edit's binary search needs the
  // events in tick order.
  std::sort(part_a.events.begin(), part_a.events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
  // Section 2 is the one state_locked reports for part 0.
  sections_[2] = part_a;
  sections_[1] = Section{};
}

// Timer threads use this object, so they are joined before anything goes away. Removing the parent
// folder takes the drive along under whichever of its two names it has.
TolbarVennaSim::~TolbarVennaSim() {
  stop_timers();
  std::error_code ec;
  if (!storage_root_.empty()) std::filesystem::remove_all(storage_root_.parent_path(), ec);
}

// Runs `change` under the state mutex once `delay` has passed, unless stop_timers comes first. The
// caller holds the state mutex, which guards timers_. A finished thread stays in that list until
// stop_timers joins it.
void TolbarVennaSim::after(Duration delay, std::function<void()> change) {
  timers_.push_back(platform::start_thread("", [this, delay, change = std::move(change)] {
    {
      // This scope releases the timer mutex before the state mutex is taken, so the thread does
      // not hold both at once.
      std::unique_lock lock(timer_mutex_);
      const auto deadline = platform::clock().now() + delay;
      platform::clock().wait_until(lock, timer_cv_, deadline, [this] { return stop_timers_; });
      // The wait ends at the deadline or on a stop; the flag tells which, and after a stop the
      // change is dropped.
      if (stop_timers_) return;
    }
    // With the state mutex held, `change` may call the _locked methods. It may also run late,
    // after a newer request, which is why the storage timers compare epochs.
    std::lock_guard state(state_mutex());
    change();
  }));
}

// Moves the threads out under the state mutex but joins them without it: a timer already past its
// wait needs that mutex for its change, and joining while holding it would deadlock.
void TolbarVennaSim::stop_timers() {
  std::vector<std::thread> timers;
  {
    std::lock_guard state(state_mutex());
    timers.swap(timers_);
  }
  {
    std::lock_guard lock(timer_mutex_);
    stop_timers_ = true;
  }
  timer_cv_.notify_all();
  for (auto& t : timers) t.join();
  // The flag is lowered after the joins. Any earlier, a thread that had not yet looked at it would
  // sleep on to its deadline and keep join waiting.
  std::lock_guard lock(timer_mutex_);
  stop_timers_ = false;
}

// Shows or hides the drive by renaming its directory, so its files survive both ways. The caller
// holds the state mutex. Asking for the present state does nothing.
void TolbarVennaSim::mount_locked(bool on) {
  if (on == mounted_ || storage_root_.empty()) return;
  std::error_code ec;
  if (on) {
    std::filesystem::rename(unmounted_, storage_root_, ec);
  } else {
    std::filesystem::rename(storage_root_, unmounted_, ec);
  }
  // A failed rename leaves the flag alone, so it keeps telling which of the two paths exists.
  if (!ec) mounted_ = on;
}

// Gives the folder's present place, so a test can reach the files while the drive is hidden. The
// path goes stale at the next mount or unmount.
std::filesystem::path TolbarVennaSim::storage() const {
  std::lock_guard lock(state_mutex());
  return mounted_ ? storage_root_ : unmounted_;
}

std::vector<platform::Drive> TolbarVennaSim::drives() const {
  std::lock_guard lock(state_mutex());
  if (!mounted_) return {};
  return {platform::Drive{storage_root_, "VENNA"}};
}

bool TolbarVennaSim::drive_visible() const {
  std::lock_guard lock(state_mutex());
  return mounted_;
}

// Tells what the host last asked for, whereas drive_visible tells what has happened; the two
// differ while a delay runs.
bool TolbarVennaSim::storage_requested() const {
  std::lock_guard lock(state_mutex());
  return requested_;
}

// Logs a request, looks for a scripted step for its command, then sends one reply or none.
// Everything runs under the state mutex, so the _locked helpers may be called from here.
void TolbarVennaSim::on_midi(std::size_t port, std::span<const std::uint8_t> message) {
  if (port != 0) return;
  std::lock_guard lock(state_mutex());
  const auto request = hub_wire::parse_request(message);
  if (!request) return;
  // Logging comes before the mute check, so a test can count requests that got no answer.
  received_.push_back(Received{static_cast<std::uint8_t>(request->command), request->payload, now()});
  if (mute_ || has_fault(kFaultDrumMute)) return;

  // A muted request has already returned, so it uses up no scripted step.
  const Scripted step = take_fault(script_, [&](const Scripted& s) { return s.command == request->command; })
                            .value_or(Scripted{});
  Reply reply;
  switch (step.kind) {
    case Scripted::kSilence:
      return;
    // The command is not carried out for a busy or a canned reply; the device state stays as it
    // was.
    case Scripted::kBusy:
      reply.status = kStatusBusy;
      break;
    case Scripted::kReply:
      reply = Reply{step.status, step.payload};
      break;
    // Plain, pass and wrong-echo requests are all carried out. The range check comes before the
    // cast to a byte; without it, command 0x180 would run as 0x80.
    default:
      reply = request->command <= 0xFF || request->command == kProbeCommand
                  ? answer_locked(static_cast<std::uint8_t>(request->command), request->payload)
                  : Reply{kStatusUnknownCommand, {}};
  }
  // A wrong echo spoils just the command number: a request 0x81 is carried out and its reply says
  // 0x82, with the right sequence number.
  const std::uint16_t echoed =
      step.kind == Scripted::kWrongEcho ? static_cast<std::uint16_t>(request->command + 1) : request->command;
  emit_midi(0, hub_wire::reply_frame(request->seq, echoed, reply.status, reply.payload));
}

// Carries out one command and builds its reply; the caller holds the state mutex. Each case checks
// the payload length before it reads the bytes.
TolbarVennaSim::Reply TolbarVennaSim::answer_locked(std::uint8_t command, const Bytes& p) {
  const auto bad = [] { return Reply{kStatusBadRequest, {}}; };
  switch (command) {
    case kProbeCommand:  // the hub's connection probe
      return {kStatusOk, {1}};
    case 0x6D:
      return storage_locked(p);
    case 0x80: {
      Bytes c{1};
      put16(c, 100);  // visible songs
      put16(c, 50);   // visible kits
      c.insert(c.end(), {2, 2, 8, 8, 1, 1});
      put16(c, 960);
      c.insert(c.end(), {1, 1, 1});
      put16(c, kMaxEventsPerSection);
      put32(c, 8 * 1024 * 1024);
      // The kit record count comes from the table, so it agrees with the total that command 0x8D
      // reports.
      c.insert(c.end(), {0, 16, 24, static_cast<std::uint8_t>(kKitRecords.size()), 0x03, 16});
      return {kStatusOk, c};
    }
    case 0x81:
      return {kStatusOk, state_locked()};
    case 0x82: {  // select: presence byte, then the present fields
      if (p.empty()) return bad();
      std::size_t at = 1;
      // Checks that n more bytes are there before a field is read. Fields follow in bit order:
      // mask 0x05 needs four bytes, namely the mask, two for the song slot and one for the part.
      const auto has = [&](std::size_t n) { return at + n <= p.size(); };
      const std::uint8_t mask = p[0];
      if (mask & 0x01) { if (!has(2)) return bad(); song_slot_ = get16(p, at); at += 2; }
      if (mask & 0x02) { if (!has(2)) return bad(); kit_slot_ = get16(p, at); at += 2; }
      if (mask & 0x04) { if (!has(1)) return bad(); part_ = p[at++]; }
      if (mask & 0x08) { if (!has(1)) return bad(); fill_ = p[at++]; }
      if (mask & 0x10) { if (!has(1)) return bad(); muted_ = p[at++] != 0 ? 1 : 0; }
      if (mask & 0x20) { if (!has(2)) return bad(); bpm_x100_ = get16(p, at); at += 2; }
      return {kStatusOk, state_locked()};
    }
    case 0x83:  // transport: 0 stop, 1 play, anything else toggles
      if (p.size() != 1) return bad();
      playing_ = p[0] == 0 ? 0 : p[0] == 1 ? 1 : static_cast<std::uint8_t>(playing_ ^ 1);
      return {kStatusOk, state_locked()};
    case 0x84:  // clock: source, out mode, tempo, optional metre
      if (p.size() != 4 && p.size() != 6) return bad();
      clock_source_ = p[0];
      clock_out_mode_ = p[1];
      bpm_x100_ = get16(p, 2);
      if (p.size() == 6) beats_ = p[4], beat_unit_ = p[5];
      return {kStatusOk, state_locked()};
    // Without a second byte, action 1 repeats the current fill and action 2 goes to the next part.
    // The fill stays marked active until reset().
    case 0x88:  // action 1 plays a fill, 2 moves to a part
      if (p.empty() || p.size() > 2) return bad();
      if (p[0] == 1) fill_active_ = 1, fill_ = p.size() == 2 ? p[1] : fill_;
      if (p[0] == 2) part_ = p.size() == 2 ? p[1] : static_cast<std::uint8_t>(part_ + 1);
      return {kStatusOk, state_locked()};
    // Byte 0 picks the edit: 0 adds a note (8 bytes), 1 removes one (7 bytes), 2 clears the
    // section (2 bytes). Bytes 2 to 5 hold the tick, byte 6 the note and byte 7 the velocity.
    case 0x89: {  // note edit
      if (p.size() < 2) return bad();
      // Indexing the map creates the section when it is not there, so a first note needs no setup.
      Section& s = sections_[p[1]];
      if (p[0] == 2 && p.size() == 2) {
        s.events.clear();
      } else if ((p[0] == 0 && p.size() == 8) || (p[0] == 1 && p.size() == 7)) {
        const std::uint32_t tick = get32(p, 2);
        const std::uint8_t note = p[6];
        // An equal tick and note is erased for an add too, so adding twice replaces the velocity
        // and leaves no duplicate.
        std::erase_if(s.events, [&](const Event& e) { return e.tick == tick && e.note == note; });
        if (p[0] == 0) {
          // Inserts after the events of the same tick and keeps the list sorted: with events at 0,
          // 1 and 481, a new one at tick 1 goes third.
          const auto at = std::upper_bound(s.events.begin(), s.events.end(), tick,
                                           [](std::uint32_t t, const Event& e) { return t < e.tick; });
          s.events.insert(at, Event{tick, note, p[7]});
        }
      } else {
        return bad();
      }
      return {kStatusOk, state_locked()};
    }
    case 0x8A: {  // slot name: [kind, slot]
      if (p.size() != 3 || p[0] > 1) return bad();
      const std::uint16_t slot = get16(p, 1);
      const auto it = names_.find({p[0], slot});
      // A slot without a set name gets a made-up one such as "Song 12", and the flag after the
      // slot number is then 0.
      const std::string name = it != names_.end() ? it->second
                                                  : (p[0] == 0 ? "Song " : "Kit ") + std::to_string(slot);
      Bytes r{p[0]};
      put16(r, slot);
      r.push_back(it != names_.end() ? 1 : 0);
      // The length travels in one byte, so a longer name is cut to 255 bytes here and in the copy
      // below.
      r.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255)));
      r.insert(r.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 255)));
      return {kStatusOk, r};
    }
    case 0x8B: {  // pattern events: [section, start, max]
      if (p.size() != 4) return bad();
      const Section& s = sections_[p[0]];
      const std::size_t total = s.events.size(), start = get16(p, 1);
      // The page is the smallest of the host's maximum, the device's 32 and what is left: of the
      // 12 factory events, start 10 gives 2. A start at or past the end gives an empty page, and
      // testing it first keeps the unsigned subtraction from wrapping.
      const std::size_t n = start < total ? std::min<std::size_t>({p[3], kDevicePageMax, total - start}) : 0;
      Bytes r{p[0]};
      put16(r, static_cast<std::uint16_t>(total));
      put16(r, static_cast<std::uint16_t>(start));
      r.push_back(static_cast<std::uint8_t>(n));
      for (std::size_t i = start; i < start + n; ++i) {
        put32(r, s.events[i].tick);
        r.insert(r.end(), {s.events[i].note, s.events[i].velocity});
      }
      // The section's own values follow the events, so their place depends on the page: they begin
      // at byte 6 + 6 * n.
      r.push_back(s.flags);
      put16(r, s.dropped);
      put32(r, s.length_ticks);
      return {kStatusOk, r};
    }
    case 0x8C:  // section: read [0, id], write [1, id, flags, length]
      if (p.size() == 2 && p[0] == 0) return {kStatusOk, section_info_locked(p[1])};
      if (p.size() == 7 && p[0] == 1) {
        // A write creates an unknown section; a read does not. The events stay untouched.
        Section& s = sections_[p[1]];
        s.flags = p[2];
        s.length_ticks = get32(p, 3);
        return {kStatusOk, section_info_locked(p[1])};
      }
      return bad();
    case 0x8D: {  // kit records of the loaded kit: [start, max]
      if (p.size() != 3) return bad();
      const std::size_t total = kKitRecords.size(), start = get16(p, 0);
      // Pages like the pattern events: with five records, start 4 and a maximum of 10 give one
      // record.
      const std::size_t n = start < total ? std::min<std::size_t>({p[2], kDevicePageMax, total - start}) : 0;
      Bytes r;
      put16(r, kit_slot_);
      put16(r, static_cast<std::uint16_t>(total));
      put16(r, static_cast<std::uint16_t>(start));
      r.push_back(static_cast<std::uint8_t>(n));
      for (std::size_t i = start; i < start + n; ++i) r.insert(r.end(), kKitRecords[i].begin(), kKitRecords[i].end());
      return {kStatusOk, r};
    }
    case 0x8E: {  // arrangement of the loaded song: [part, transition start, count]
      if (p.size() != 3) return bad();
      // The same three transitions are reported for each song slot and part. The count in the
      // header is what was sent, so start 1 with a count of 5 gives 2.
      const std::vector<std::array<std::uint8_t, 3>> transitions{{1, 4, 0}, {0, 4, 1}, {1, 7, 2}};
      const std::size_t start = p[1];
      const std::size_t n = start < transitions.size() ? std::min<std::size_t>(p[2], transitions.size() - start) : 0;
      Bytes r;
      put16(r, song_slot_);
      r.insert(r.end(), {2, 2, p[0], 1, 7, 0x01, 2, 2, 4, 37, 0x00, 3, 6, 0, 0, 0, 0, 0, 0,
                         p[1], static_cast<std::uint8_t>(transitions.size()), static_cast<std::uint8_t>(n)});
      for (std::size_t i = start; i < start + n; ++i) r.insert(r.end(), transitions[i].begin(), transitions[i].end());
      return {kStatusOk, r};
    }
    case 0x8F:  // song: read [0]; command [1, flags, tempo, beats, unit, kit?]
      if (p.size() == 1 && p[0] == 0) return {kStatusOk, song_status_locked()};
      if ((p.size() == 6 || p.size() == 8) && p[0] == 1) {
        song_flags_ = p[1];
        bpm_x100_ = get16(p, 2);
        beats_ = p[4];
        beat_unit_ = p[5];
        // The value 0xFFFF leaves the loaded kit as it is, just as the six-byte form does.
        if (p.size() == 8 && get16(p, 6) != 0xFFFF) kit_slot_ = get16(p, 6);
        return {kStatusOk, song_status_locked()};
      }
      return bad();
    case 0x90:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
      return transfer_locked(command, p);
    default:
      return {kStatusUnknownCommand, {}};
  }
}

// Asks for the drive (1) or gives it back (2) and answers with the present state. The change
// itself comes later from a timer. Sending the same request again starts no new timer, so a host
// can repeat it to poll.
TolbarVennaSim::Reply TolbarVennaSim::storage_locked(const Bytes& p) {
  if (!storage_supported_ || has_fault(kFaultStorageUnsupported)) return {kNotSupported, {}};
  if (p.size() != 1 || (p[0] != 1 && p[0] != 2)) return {kStatusBadRequest, {}};
  if (p[0] == 1 && !requested_) {
    requested_ = true;
    // The timer acts only if no later request or reset has moved the epoch. With a delay of 1500
    // ms and a release after 1000 ms, the appear timer finds a newer epoch and does nothing.
    const std::uint64_t epoch = ++storage_epoch_;
    // The request still counts as made when the drive is set never to appear, so the reply stays
    // at 0x01.
    if (!drive_never_appears_) {
      after(appear_delay_, [this, epoch] {
        if (epoch == storage_epoch_) mount_locked(true);
      });
    }
  } else if (p[0] == 2 && requested_) {
    requested_ = false;
    const std::uint64_t epoch = ++storage_epoch_;
    // The drive stays a little while the device takes it back.
    after(vanish_delay_, [this, epoch] {
      if (epoch == storage_epoch_) mount_locked(false);
    });
  }
  // With the drive asked for, the byte is 0x01 while it is awaited and 0x07 once mounted; after
  // the release it is 0x06 until the drive goes, then 0.
  const std::uint8_t raw = static_cast<std::uint8_t>((requested_ ? 0x01 : 0) | (mounted_ ? 0x06 : 0));
  return {kStatusOk, {raw}};
}

// Receives an upload as begin, data pieces and end; 0x90 just reads the status. Steps that break
// out of the switch answer with the transfer status, so the host can follow how many bytes have
// arrived.
TolbarVennaSim::Reply TolbarVennaSim::transfer_locked(std::uint8_t command, const Bytes& p) {
  switch (command) {
    case 0x90:
      break;
    case 0x91: {  // begin: [section, length]
      if (p.size() != 5) return {kStatusBadRequest, {}};
      const std::uint32_t length = get32(p, 1);
      if (length > kXferMaxBytes) return {kStatusBadRequest, {}};
      // The refusal is answered with an OK status and nothing is started, so a host has to look at
      // the active byte of the reply. It applies once, to a begin that has passed the length
      // checks.
      if (refuse_next_begin_) {
        refuse_next_begin_ = false;
        break;  // answered with the idle status
      }
      // A begin during a running transfer drops the bytes received so far and starts over.
      xfer_active_ = true;
      xfer_section_ = p[0];
      xfer_total_ = length;
      xfer_data_.clear();
      break;
    }
    case 0x92: {  // data: [offset, bytes]
      if (p.size() < 4 || !xfer_active_) return {kStatusBadRequest, {}};
      // Counts down per data piece: with 3, two pieces go on to the offset check, the third is
      // refused, and the counter then rests at 0, which means off. The refused piece stores
      // nothing and can be sent again at the same offset.
      if (refuse_chunk_ != 0 && --refuse_chunk_ == 0) return {kStatusBadRequest, {}};
      // Pieces must follow without gap or overlap and stay within the announced length. With 10
      // bytes announced and 6 received, the next offset must be 6 and the piece at most 4 bytes
      // long.
      if (get32(p, 0) != xfer_data_.size() || xfer_data_.size() + (p.size() - 4) > xfer_total_) return {kStatusBadOffset, {}};
      xfer_data_.insert(xfer_data_.end(), p.begin() + 4, p.end());
      break;
    }
    case 0x93: {  // end: [length, CRC-32]
      if (p.size() != 8 || !xfer_active_) return {kStatusBadRequest, {}};
      // The length must match both the bytes received and the length announced at the begin. A
      // failed check here or below leaves the transfer active.
      if (get32(p, 0) != xfer_data_.size() || xfer_data_.size() != xfer_total_) return {kStatusBadOffset, {}};
      if (get32(p, 4) != crc_of(xfer_data_)) return {kStatusBadChecksum, {}};
      // Stores the raw bytes for uploads(); the pattern in sections_ does not change. The received
      // bytes are kept too, so the status still shows their count after the end.
      uploads_[xfer_section_] = xfer_data_;
      xfer_active_ = false;
      break;
    }
    // An abort also switches off a pending refuse_chunk. Finished uploads stay.
    case 0x94:
      xfer_active_ = false;
      xfer_data_.clear();
      refuse_chunk_ = 0;
      break;
  }
  return {kStatusOk, transfer_status_locked()};
}

// Builds the state block that several commands answer with. The field order is the wire layout, so
// a byte added or moved shifts all that follows. Part 0 is reported as section 2, other parts as
// section 5, and a section not in the map counts as 3840 ticks.
Bytes TolbarVennaSim::state_locked() const {
  const auto it = sections_.find(part_ == 0 ? 2 : 5);
  const std::uint32_t length = it != sections_.end() ? it->second.length_ticks : 3840;
  Bytes s;
  put16(s, bpm_x100_);
  s.insert(s.end(), {playing_, clock_source_, 0, 0, clock_out_mode_});
  put16(s, song_slot_);
  put16(s, kit_slot_);
  s.insert(s.end(), {part_, fill_, fill_active_, muted_, static_cast<std::uint8_t>(part_ == 0 ? 2 : 5), part_, 1});
  s.insert(s.end(), {0, 0, 0, 0, 0, 1, 0, 0});  // no cue; kit loaded, nothing loading
  put16(s, song_slot_);
  put16(s, kit_slot_);
  s.insert(s.end(), {0, 0, part_, part_, 0, beats_, beat_unit_});
  // The position is fixed and does not advance with time: 6840 ticks while playing, else 0. With a
  // section of 3840 ticks, that gives offset 3000, one completed pass and beat 7.
  const std::uint64_t tick_pos = playing_ ? 7 * 960 + 120 : 0;
  // Written as eight bytes, lowest first.
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<std::uint8_t>(tick_pos >> (8 * i)));
  put32(s, static_cast<std::uint32_t>(tick_pos % length));
  put32(s, static_cast<std::uint32_t>(tick_pos / length));
  put32(s, static_cast<std::uint32_t>(tick_pos / 960));
  put32(s, 0);
  s.push_back(0);
  return s;
}

Bytes TolbarVennaSim::transfer_status_locked() const {
  Bytes r{1, 1, static_cast<std::uint8_t>(xfer_active_ ? 1 : 0), xfer_section_};
  put32(r, kXferMaxBytes);
  put32(r, xfer_total_);
  put32(r, static_cast<std::uint32_t>(xfer_data_.size()));
  put16(r, kMaxEventsPerSection);
  return r;
}

Bytes TolbarVennaSim::song_status_locked() const {
  Bytes r;
  put16(r, song_slot_);
  r.insert(r.end(), {1, song_flags_});
  put16(r, bpm_x100_);
  r.insert(r.end(), {beats_, beat_unit_, 0, 0});
  put16(r, kit_slot_);
  return r;
}

// Looks the section up without creating it, so reading an unknown one reports default values and
// leaves the map unchanged.
Bytes TolbarVennaSim::section_info_locked(std::uint8_t id) const {
  const auto it = sections_.find(id);
  const Section s = it != sections_.end() ? it->second : Section{};
  Bytes r{id};
  put32(r, s.length_ticks);
  put16(r, static_cast<std::uint16_t>(s.events.size()));
  put16(r, s.dropped);
  r.insert(r.end(), {s.flags, s.loop});
  return r;
}

// Takes the state mutex itself, so it must not be called with the mutex held. A count of 0 adds no
// step.
void TolbarVennaSim::push_script(Scripted s) {
  std::lock_guard lock(state_mutex());
  if (s.count > 0) script_.push_back(std::move(s));
}
void TolbarVennaSim::busy(std::uint8_t command, unsigned times) {
  push_script({.kind = Scripted::kBusy, .command = command, .count = times});
}
void TolbarVennaSim::silence(std::uint8_t command, unsigned times) {
  push_script({.kind = Scripted::kSilence, .command = command, .count = times});
}
void TolbarVennaSim::wrong_echo(std::uint8_t command, unsigned times) {
  push_script({.kind = Scripted::kWrongEcho, .command = command, .count = times});
}
// These requests are answered normally; the step can stand in the script ahead of another one.
void TolbarVennaSim::pass(std::uint8_t command, unsigned times) {
  push_script({.kind = Scripted::kPass, .command = command, .count = times});
}
void TolbarVennaSim::answer(std::uint8_t command, std::uint8_t status, Bytes payload) {
  push_script({.kind = Scripted::kReply, .command = command, .status = status, .payload = std::move(payload)});
}
// Stays armed until a valid begin arrives or reset() clears it.
void TolbarVennaSim::refuse_begin() {
  std::lock_guard lock(state_mutex());
  refuse_next_begin_ = true;
}
// Counts from the next data piece, so 1 refuses that very piece and 0 switches the refusal off.
void TolbarVennaSim::refuse_chunk(unsigned n) {
  std::lock_guard lock(state_mutex());
  refuse_chunk_ = n;
}
void TolbarVennaSim::set_mute(bool mute) {
  std::lock_guard lock(state_mutex());
  mute_ = mute;
}
void TolbarVennaSim::set_storage_supported(bool supported) {
  std::lock_guard lock(state_mutex());
  storage_supported_ = supported;
}
// Read when the host asks for the drive; a timer already running still mounts it.
void TolbarVennaSim::set_drive_never_appears(bool never) {
  std::lock_guard lock(state_mutex());
  drive_never_appears_ = never;
}
// A timer takes its delay when it starts, so new values apply from the next request on.
void TolbarVennaSim::set_drive_delay(Duration appear, Duration vanish) {
  std::lock_guard lock(state_mutex());
  appear_delay_ = appear;
  vanish_delay_ = vanish;
}

std::vector<TolbarVennaSim::Received> TolbarVennaSim::received() const {
  std::lock_guard lock(state_mutex());
  return received_;
}
std::size_t TolbarVennaSim::received_count(std::uint8_t command) const {
  std::lock_guard lock(state_mutex());
  return static_cast<std::size_t>(
      std::count_if(received_.begin(), received_.end(), [&](const Received& r) { return r.command == command; }));
}
void TolbarVennaSim::clear_received() {
  std::lock_guard lock(state_mutex());
  received_.clear();
}
// Replaces the whole section. The events should be in tick order, as the note edit searches them
// by tick.
void TolbarVennaSim::set_section(std::uint8_t id, Section s) {
  std::lock_guard lock(state_mutex());
  sections_[id] = std::move(s);
}
TolbarVennaSim::Section TolbarVennaSim::section(std::uint8_t id) const {
  std::lock_guard lock(state_mutex());
  const auto it = sections_.find(id);
  return it != sections_.end() ? it->second : Section{};
}
void TolbarVennaSim::set_slot_name(std::uint8_t kind, std::uint16_t slot, std::string bytes) {
  std::lock_guard lock(state_mutex());
  names_[{kind, slot}] = std::move(bytes);
}
std::map<std::uint8_t, Bytes> TolbarVennaSim::uploads() const {
  std::lock_guard lock(state_mutex());
  return uploads_;
}

Result<std::shared_ptr<SimDevice>> make_tolbar_venna_sim(const DeviceDescription& description) {
  return make_ported_device(description, [&](IdentityDevice::Config config) -> Result<std::shared_ptr<SimDevice>> {
    OSK_TRY(const std::uint64_t delay_ms, description_number(description, "drive-delay-ms", 60'000, 1500));
    auto sim = std::make_shared<TolbarVennaSim>(std::move(config));
    sim->set_drive_delay(std::chrono::milliseconds(delay_ms), std::chrono::milliseconds(300));
    for (const std::string& f : description.faults) {
      // This fault is turned into a setting here; drum-mute and storage-unsupported are looked up
      // with has_fault when a request arrives.
      if (f == kFaultDriveNeverAppears) sim->set_drive_never_appears(true);
    }
    return std::shared_ptr<SimDevice>(std::move(sim));
  });
}

void register_tolbar_venna_sim() {
  register_device_kind(std::string(device_kind_key(kKindTolbarVenna)),
                       "runtime (default), other, bluetooth, dfu; faults drum-mute, storage-unsupported, "
                       "drive-never-appears; option drive-delay-ms",
                       make_tolbar_venna_sim);
}

}  // namespace oskelo::devsim
