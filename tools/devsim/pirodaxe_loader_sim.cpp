// The simulated Pirodaxe boot loader and the runtime face that detaches into it.
#include "devsim/pirodaxe_loader_sim.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace oskelo::devsim {

using platform::UsbErrorKind;

namespace {

// Simulates a boot loader's flash and its control requests, together with the running device that
// hands over to it. Requests are sorted into the two vendor requests, the DFU requests and the
// rest. The DFU ones go through dfu_, which calls back into take_block with downloaded data.
// Blocks change the flash, pointer, phase and counters, and the progress request reports from that
// same state. A sector has to be erased before it is written, and the pointer starts at 0 until a
// command moves it. A restart marked by the DFU machine waits until the host closes the device.
constexpr std::uint8_t kClassToInterface = DfuMachine::kClassToInterface;
constexpr std::uint8_t kClassFromInterface = DfuMachine::kClassFromInterface;
constexpr std::uint8_t kDnload = DfuMachine::kDnload;
constexpr std::uint8_t kAnnounceSize = 0xF0;
constexpr std::uint8_t kReadProgress = 0xF1;
constexpr std::uint8_t kEraseCommand = 0x41;
constexpr std::uint8_t kSetAddressCommand = 0x21;
constexpr std::size_t kProgressLength = 18;

// What the progress request reports as the phase.
enum Phase : std::uint8_t { kPreparing = 0, kErasing = 1, kDownloading = 2, kManifesting = 3 };

constexpr std::array<std::uint8_t, 7> kDetachMessage{0xF0, 0x7D, 0x44, 0x46, 0x55, 0x01, 0xF7};

// Little-endian and without a bounds check, so the caller must already know that four bytes follow
// `at`. The bytes 00 00 01 00 give 65536.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Writes the low byte first and drops everything above 32 bits: 131072 goes out as 00 00 02 00.
void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// The hooks capture `this`, so they would still point at the old object after a copy or move. The
// flash starts as 0x00, which counts as programmed, so writing data before an erase fails.
PirodaxeLoaderSim::PirodaxeLoaderSim(Config config, bool attached, std::size_t flash_size)
    : ReenumeratingDevice(std::move(config), attached),
      dfu_(DfuMachine::Hooks{[this](std::uint16_t block, std::span<const std::uint8_t> data) {
                               return take_block(block, data);
                             },
                             [this] {
                               // Only marks the restart. on_usb_close carries it out, so the host
                               // can still read the phase and status while it holds the device
                               // open.
                               phase_ = kManifesting;
                               restart_pending_ = true;
                             }},
           [this](std::string_view fault) { return has_fault(fault); }),
      flash_(flash_size, 0x00) {}

std::vector<std::uint8_t> PirodaxeLoaderSim::flash() const {
  std::lock_guard lock(state_mutex());
  return flash_;
}

std::size_t PirodaxeLoaderSim::erased_sectors() const {
  std::lock_guard lock(state_mutex());
  return erased_sectors_;
}

std::size_t PirodaxeLoaderSim::written_bytes() const {
  std::lock_guard lock(state_mutex());
  return written_;
}

std::optional<std::uint32_t> PirodaxeLoaderSim::announced_size() const {
  std::lock_guard lock(state_mutex());
  return announced_;
}

DfuMachine::Status PirodaxeLoaderSim::take_block(std::uint16_t block, std::span<const std::uint8_t> data) {
  if (block == 0) {
    // A command is one opcode byte and a 32-bit address. The exact length must be checked before
    // le32 reads bytes 1 to 4.
    if (data.size() != 5) return DfuMachine::kErrStalledPacket;
    const std::uint32_t address = le32(data, 1);
    if (data[0] == kSetAddressCommand) {
      if (address >= flash_.size()) return DfuMachine::kErrAddress;
      pointer_ = address;
      phase_ = kDownloading;
      return DfuMachine::kOk;
    }
    if (data[0] == kEraseCommand) {
      if (address >= flash_.size()) return DfuMachine::kErrAddress;
      // Rounds down to the start of the sector: 74565 / 65536 * 65536 = 65536. The fill length is
      // capped for a flash whose last sector is not whole.
      const std::size_t sector = address / kSectorSize * kSectorSize;
      std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(sector),
                  std::min(kSectorSize, flash_.size() - sector), std::uint8_t{0xFF});
      ++erased_sectors_;
      phase_ = kErasing;
      return DfuMachine::kOk;
    }
    return DfuMachine::kErrStalledPacket;
  }
  // Has to come before the position is worked out, because block - 2u would wrap around for block
  // 1.
  if (block == 1) return DfuMachine::kErrTarget;
  // With the pointer at 65536, block 3 lands at 65536 + 1 * 4096 = 69632. The sum is 64 bits wide
  // so that it cannot wrap past the bounds check.
  const std::uint64_t at = pointer_ + std::uint64_t{block - 2u} * kTransferSize;
  if (at + data.size() > flash_.size()) return DfuMachine::kErrAddress;
  const auto first = flash_.begin() + static_cast<std::ptrdiff_t>(at);
  // Flash programs only bytes that were erased.
  if (!std::all_of(first, first + static_cast<std::ptrdiff_t>(data.size()), [](std::uint8_t b) { return b == 0xFF; })) {
    return DfuMachine::kErrProg;
  }
  std::copy(data.begin(), data.end(), first);
  written_ += data.size();
  return DfuMachine::kOk;
}

Result<std::vector<std::uint8_t>> PirodaxeLoaderSim::on_control_in(const UsbSetup& setup) {
  if (setup.request_type == kClassFromInterface && setup.request == kReadProgress) {
    if (has_fault(kFaultNoVendorProgress)) return platform::usb_error(UsbErrorKind::kPipe, "no progress");
    const std::uint64_t announced = announced_.value_or(0);
    // Rounds the announced size up to whole sectors: 100000 bytes need 2 sectors, so 131072.
    // Without an announced size the total is 0.
    const std::uint64_t erase_total = (announced + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::vector<std::uint8_t> out{phase_};
    // erased_sectors_ counts erase commands, so erasing one sector twice counts twice. The cap
    // keeps the reported progress from passing the total.
    put32(out, std::min<std::uint64_t>(erased_sectors_ * kSectorSize, erase_total));
    put32(out, erase_total);
    put32(out, written_);
    put32(out, announced);
    out.push_back(dfu_.status());
    return out;
  }
  if (DfuMachine::is_dfu_request(setup)) return dfu_.control_in(setup);
  return IdentityDevice::on_control_in(setup);
}

Result<std::size_t> PirodaxeLoaderSim::on_control_out(const UsbSetup& setup, std::span<const std::uint8_t> data) {
  if (setup.request_type == kClassToInterface && setup.request == kAnnounceSize) {
    if (has_fault(kFaultNoVendorProgress)) return platform::usb_error(UsbErrorKind::kPipe, "no size");
    if (data.size() != 4) return platform::usb_error(UsbErrorKind::kPipe, "size is 4 bytes");
    announced_ = le32(data, 0);
    return data.size();
  }
  if (DfuMachine::is_dfu_request(setup)) {
    // The fault applies only to an empty DNLOAD that ends a running download. In any other state
    // the request goes to the DFU machine as usual.
    if (setup.request == kDnload && data.empty() && has_fault(kFaultResetOnFinalDownload) &&
        dfu_.state() == DfuMachine::kDnloadIdle) {
      // The loader takes the end of the download as its cue to restart, before it answers.
      restart_now();
      return platform::usb_error(UsbErrorKind::kNoDevice, "the device reset");
    }
    return dfu_.control_out(setup, data);
  }
  return IdentityDevice::on_control_out(setup, data);
}

// Clears the pending mark before restarting, so a later close does not restart a second time. The
// flash and the counters are not touched here.
void PirodaxeLoaderSim::restart_now() {
  restart_pending_ = false;
  dfu_.set_state(DfuMachine::kDfuIdle);
  phase_ = kPreparing;
  restart();
}

void PirodaxeLoaderSim::on_usb_close() {
  if (restart_pending_) restart_now();
}

PirodaxeRuntimeFace::PirodaxeRuntimeFace(Config config, std::shared_ptr<PirodaxeLoaderSim> loader)
    : ReenumeratingDevice(std::move(config), true), loader_(std::move(loader)) {
  // Runs when this face restarts and puts the loader on the bus in its place. With no loader, or
  // with the fault set, nothing is attached.
  set_restart_handler([this] {
    if (loader_ && !has_fault(kFaultNeverReenumerates)) loader_->attach();
  });
}

std::size_t PirodaxeRuntimeFace::detaches() const {
  std::lock_guard lock(state_mutex());
  return detaches_;
}

void PirodaxeRuntimeFace::on_midi(std::size_t port, std::span<const std::uint8_t> message) {
  (void)port;
  // Both ends of both ranges are given, so lengths must match too: a message that is cut short or
  // has extra bytes is ignored. The port does not matter.
  if (!attached() || !std::equal(message.begin(), message.end(), kDetachMessage.begin(), kDetachMessage.end())) {
    return;
  }
  ++detaches_;
  restart();
}

Result<std::shared_ptr<PirodaxeLoaderSim>> make_pirodaxe_loader_sim(const DeviceDescription& described, bool attached) {
  DeviceDescription dfu = described;
  // The mode is overwritten in a copy, so the lookup uses the DFU identity whatever mode the
  // caller described.
  dfu.mode = "dfu";
  OSK_TRY(IdentityDevice::Config config, builtin_identity(dfu));
  auto sim = std::make_shared<PirodaxeLoaderSim>(std::move(config), attached);
  for (const std::string& f : described.faults) sim->add_fault(f);
  return sim;
}

}  // namespace oskelo::devsim
