// The simulated DFU-family boot loader.
#include "devsim/dfu_family_loader_sim.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace oskelo::devsim {

using platform::UsbErrorKind;

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'F', 'D', 'U', '1'};
// Bytes 0 to 3 hold the magic, byte 4 the command, bytes 6 and 7 the payload length and bytes 8 to
// 11 a value whose meaning depends on the command. Replies have the same size, with the status in
// byte 5.
constexpr std::size_t kHeader = 12;
constexpr std::uint8_t kBulkOut = 0x01;
constexpr std::uint8_t kBulkIn = 0x81;

enum Command : std::uint8_t { kBegin = 1, kData = 2, kEnd = 3, kAbort = 4 };
enum ReplyStatus : std::uint8_t { kAccepted = 0, kRefused = 1, kBadPacket = 2, kIncomplete = 3 };

// Reads `width` bytes, lowest first: 00 08 gives 2048. The caller must ensure that `at + width`
// lies within `b`, and `width` may be at most 4.
std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

// The hooks capture `this` while the members declared after `dfu_` do not exist yet. That works
// because DfuMachine's constructor only stores them; they first run during a control request.
DfuFamilyLoaderSim::DfuFamilyLoaderSim(Config config, bool attached)
    : ReenumeratingDevice(std::move(config), attached),
      dfu_(DfuMachine::Hooks{[this](std::uint16_t block, std::span<const std::uint8_t> data) {
                               return take_block(block, data);
                             },
                             [this] {
                               // The stored image is replaced only here, at the end of
                               // manifestation, so a DFU download that breaks off leaves the
                               // previous one readable.
                               flash_ = dfu_image_;
                               restart_pending_ = true;
                             }},
           [this](std::string_view fault) { return has_fault(fault); }) {}

std::vector<std::uint8_t> DfuFamilyLoaderSim::flash() const {
  std::lock_guard lock(state_mutex());
  return flash_;
}

std::size_t DfuFamilyLoaderSim::fdu1_data_packets() const {
  std::lock_guard lock(state_mutex());
  return fdu1_data_packets_;
}

std::size_t DfuFamilyLoaderSim::dfu_data_blocks() const {
  std::lock_guard lock(state_mutex());
  return dfu_.data_blocks();
}

void DfuFamilyLoaderSim::reset() {
  std::lock_guard lock(state_mutex());
  dfu_.reset();
  fdu1_open_ = false;
  fdu1_total_ = 0;
  fdu1_image_.clear();
  fdu1_replies_.clear();
  fdu1_data_packets_ = 0;
  dfu_image_.clear();
  next_block_ = 0;
  flash_.clear();
  // Without this, the next close after a reset would still restart the device.
  restart_pending_ = false;
}

std::optional<SimUsbIdentity> DfuFamilyLoaderSim::usb_identity() const {
  auto id = ReenumeratingDevice::usb_identity();
  // The descriptors must agree with the bulk handlers, which stall under this fault: a host
  // looking for the bulk pair finds no endpoints.
  if (id && id->configuration && has_fault(kFaultFdu1Off)) {
    for (auto& itf : id->configuration->interfaces) {
      for (auto& alt : itf.alt_settings) alt.endpoints.clear();
    }
  }
  return id;
}

Result<std::vector<std::uint8_t>> DfuFamilyLoaderSim::on_control_in(const UsbSetup& setup) {
  // The "dfu-off" fault is handled inside the machine, so these requests stall there and do not
  // fall through to the base class.
  if (DfuMachine::is_dfu_request(setup)) return dfu_.control_in(setup);
  return ReenumeratingDevice::on_control_in(setup);
}

Result<std::size_t> DfuFamilyLoaderSim::on_control_out(const UsbSetup& setup,
                                                       std::span<const std::uint8_t> data) {
  if (DfuMachine::is_dfu_request(setup)) return dfu_.control_out(setup, data);
  return ReenumeratingDevice::on_control_out(setup, data);
}

DfuMachine::Status DfuFamilyLoaderSim::take_block(std::uint16_t block, std::span<const std::uint8_t> data) {
  // An ABORT leaves the collected bytes in place, so it is block 0 that discards what an abandoned
  // download left behind.
  if (block == 0) {
    dfu_image_.clear();
    next_block_ = 0;
  }
  // A refused block changes neither the image nor the counter: after blocks 0 and 1, a repeated 1
  // fails because 2 is due. The machine turns this answer into dfuERROR.
  if (block != next_block_) return DfuMachine::kErrAddress;
  dfu_image_.insert(dfu_image_.end(), data.begin(), data.end());
  ++next_block_;  // wraps after 65535, as the host counts
  return DfuMachine::kOk;
}

// Builds a 12-byte reply with the value lowest byte first (2048 becomes 00 08 00 00). Replies
// queue up in order, and each successful bulk IN takes one.
void DfuFamilyLoaderSim::queue_reply(std::uint8_t command, std::uint8_t status, std::uint32_t value) {
  std::vector<std::uint8_t> r(kMagic.begin(), kMagic.end());
  r.insert(r.end(), {command, status, 0, 0});
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  fdu1_replies_.push_back(std::move(r));
}

Result<std::size_t> DfuFamilyLoaderSim::on_bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
  if (endpoint != kBulkOut || has_fault(kFaultFdu1Off) || has_fault(kFaultFdu1Stall)) {
    return platform::usb_error(UsbErrorKind::kPipe, "bulk OUT");
  }
  // A packet without the magic is not one: the loader drops it without a reply.
  if (data.size() < kHeader || !std::equal(kMagic.begin(), kMagic.end(), data.begin())) return data.size();
  // The size check above guarantees a whole header, so the reads at 4, 6 and 8 stay in range.
  const std::uint8_t command = data[4];
  const std::uint32_t length = le(data, 6, 2);
  const std::uint32_t value = le(data, 8, 4);
  const auto size = [this] { return static_cast<std::uint32_t>(fdu1_image_.size()); };

  switch (command) {
    // Accepted even with no session open. The stored image and replies already queued stay.
    case kAbort:
      fdu1_open_ = false;
      fdu1_image_.clear();
      queue_reply(kAbort, kAccepted, 0);
      break;
    // A begin during an open session starts over and drops the partial image.
    case kBegin:
      fdu1_open_ = true;
      fdu1_total_ = value;
      fdu1_image_.clear();
      queue_reply(kBegin, kAccepted, value);
      break;
    case kData:
      // Counted before any check, so refused and malformed packets count too.
      ++fdu1_data_packets_;
      // `value` is the packet's offset and must equal the bytes held so far. For a 3000-byte image
      // the packets carry length 2048 at offset 0, then 952 at 2048, each padded to 2060 bytes in
      // all. A repeated first packet is answered kBadPacket with 2048, the offset the loader
      // expects.
      if (!fdu1_open_ || has_fault(kFaultFdu1StatusError)) {
        queue_reply(kData, kRefused, size());
      } else if (data.size() != kHeader + kFdu1BlockSize || length > kFdu1BlockSize || value != size() ||
                 size() + length > fdu1_total_) {
        queue_reply(kData, kBadPacket, size());
      } else {
        fdu1_image_.insert(fdu1_image_.end(), data.begin() + kHeader, data.begin() + kHeader + length);
        // `size()` is evaluated again after the insert, so the reply counts this packet. The fault
        // falsifies only the reply; the image stays right.
        queue_reply(kData, kAccepted, size() + (has_fault(kFaultFdu1WrongAck) ? 1 : 0));
      }
      break;
    case kEnd:
      // A premature end leaves the session open, so the remaining data can still follow. After a
      // successful one the session is closed, and a second end is answered kIncomplete.
      if (!fdu1_open_ || value != fdu1_total_ || size() != fdu1_total_) {
        queue_reply(kEnd, kIncomplete, size());
      } else {
        fdu1_open_ = false;
        flash_ = fdu1_image_;
        // The restart waits for on_usb_close(), which lets the host still fetch the reply queued
        // below.
        restart_pending_ = true;
        queue_reply(kEnd, kAccepted, value);
      }
      break;
    default:
      queue_reply(command, kRefused, 0);
      break;
  }
  // The transfer itself succeeds whatever the verdict; a refusal shows only in the reply.
  return data.size();
}

Result<std::vector<std::uint8_t>> DfuFamilyLoaderSim::on_bulk_in(std::uint8_t endpoint, std::size_t length) {
  (void)length;
  if (endpoint != kBulkIn || has_fault(kFaultFdu1Off) || has_fault(kFaultFdu1Stall)) {
    return platform::usb_error(UsbErrorKind::kPipe, "bulk IN");
  }
  if (fdu1_replies_.empty()) return platform::usb_error(UsbErrorKind::kTimeout, "no reply waiting");
  std::vector<std::uint8_t> reply = std::move(fdu1_replies_.front());
  fdu1_replies_.pop_front();
  if (has_fault(kFaultFdu1ShortReply)) reply.pop_back();
  return reply;
}

void DfuFamilyLoaderSim::on_usb_close() {
  if (!restart_pending_) return;
  // The image is complete and the host has let go: the device restarts into it.
  restart_pending_ = false;
  // A finished DFU download leaves the machine in dfuMANIFEST-WAIT-RESET, where DNLOAD stalls.
  // Going back to idle lets the loader accept another image when it is next attached.
  dfu_.set_state(DfuMachine::kDfuIdle);
  restart();
}

Result<std::shared_ptr<DfuFamilyLoaderSim>> make_dfu_family_loader_sim(const DeviceDescription& described) {
  DeviceDescription dfu = described;
  // The mode is forced on a copy, so whatever mode the caller's description names is ignored.
  dfu.mode = "dfu";
  OSK_TRY(IdentityDevice::Config config, builtin_identity(dfu));
  auto sim = std::make_shared<DfuFamilyLoaderSim>(std::move(config));
  for (const std::string& f : described.faults) sim->add_fault(f);
  return sim;
}

}  // namespace oskelo::devsim
