// The Pirodaxe USB DFU update.
#include "pirodaxe/pirodaxe_dfu.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "dfu_family/firmware_files.h"
#include "discovery/matchers.h"
#include "pirodaxe/presence.h"
#include "platform/clock.h"
#include "platform/midi.h"

namespace oskelo::pirodaxe {

using namespace std::chrono_literals;
using dfu_family::FirmwareProgressEvent;
using platform::UsbErrorKind;
using usb_dfu::DfuState;
using usb_dfu::DfuStep;
using Action = usb_dfu::DfuStep::Action;

namespace {

constexpr std::array<std::uint8_t, 7> kDetachMessage{0xF0, 0x7D, 0x44, 0x46, 0x55, 0x01, 0xF7};
constexpr auto kRequestTimeout = 5000ms;
constexpr std::uint8_t kAnnounceSize = 0xF0;   // host to device: the file length, 4 bytes
constexpr std::uint8_t kReadProgress = 0xF1;   // device to host: VendorProgress
constexpr std::uint8_t kEraseCommand = 0x41;
constexpr std::uint8_t kSetAddressCommand = 0x21;
constexpr std::uint32_t kSectorSize = 64 * 1024;
constexpr std::size_t kBlockSize = 4096;
constexpr std::uint16_t kFirstDataBlock = 2;  // blocks 0 and 1 carry commands

void sleep(platform::Clock::duration d) { platform::clock().sleep_for(d); }

FirmwareProgressEvent event(std::string phase, std::string message, float progress, std::uint64_t done = 0,
                            std::uint64_t total = 0) {
  FirmwareProgressEvent e;
  e.phase = std::move(phase);
  e.message = std::move(message);
  e.progress = progress;
  e.bytes_transferred = done;
  e.total_bytes = total;
  return e;
}

float ratio(std::uint64_t done, std::uint64_t total) {
  return total == 0 ? 0.0f : static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
}

// One update: the open loader and what it has shown of its vendor requests.
class Update {
 public:
  Update(PirodaxeDfuDevice found, const dfu_family::FirmwareProgressSink& progress)
      : found_(std::move(found)), progress_(progress) {}
  ~Update() {
    if (handle_ && claimed_) (void)handle_->release_interface(found_.interface_number);
  }

  Status run(std::span<const std::uint8_t> file, std::optional<std::uint8_t> bus, std::optional<std::uint8_t> address);

 private:
  usb_dfu::DfuTarget target() { return {*handle_, found_.interface_number}; }
  Status open(std::optional<std::uint8_t> bus, std::optional<std::uint8_t> address);
  Status make_idle();
  void announce_size(std::size_t length);
  void read_progress();
  Status wait_idle();
  Status command(std::uint8_t code, std::uint32_t address);
  Status finish(std::size_t length);

  PirodaxeDfuDevice found_;
  const dfu_family::FirmwareProgressSink& progress_;
  std::unique_ptr<platform::UsbDeviceHandle> handle_;
  bool claimed_ = false;
  bool vendor_progress_enabled_ = true;
  bool device_reports_progress_ = false;
};

Status Update::open(std::optional<std::uint8_t> bus, std::optional<std::uint8_t> address) {
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    auto opened = found_.device->open();
    if (opened) {
      handle_ = std::move(opened).value();
      break;
    }
    if (attempt == kAttempts) return err_e();
    sleep(250ms);
    // The loader may have re-enumerated since it was found.
    if (auto again = find_pirodaxe_dfu_device(bus, address)) found_ = std::move(again).value();
  }
  auto claimed = handle_->claim_interface(found_.interface_number);
  if (claimed) {
    claimed_ = true;
  } else if (platform::usb_error_kind(claimed.error()) != UsbErrorKind::kNotSupported) {
    return err_e();
  }
  return {};
}

Status Update::make_idle() {
  OSK_TRY(DfuState state, usb_dfu::dfu_get_state(target(), kRequestTimeout));
  for (int poll = 0; poll < 50; ++poll) {
    const DfuStep step = pirodaxe_idle_step(state);
    if (step.action == Action::kDone) return {};
    // Whatever the loader answers to these, the state read next tells.
    if (step.action == Action::kAbort) (void)usb_dfu::dfu_abort(target(), kRequestTimeout);
    if (step.action == Action::kClearStatus) (void)usb_dfu::dfu_clear_status(target(), kRequestTimeout);
    sleep(step.wait);
    OSK_TRY(state, usb_dfu::dfu_get_state(target(), kRequestTimeout));
  }
  return err_e();
}

void Update::announce_size(std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    vendor_progress_enabled_ = false;
    return;
  }
  const auto n = static_cast<std::uint32_t>(length);
  const std::array<std::uint8_t, 4> le{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                       static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  // bmRequestType 0x21, bRequest 0xF0, wValue 0, wIndex interface, wLength 4: the file length.
  const auto taken = handle_->control_out(usb_dfu::kClassInterfaceOut, kAnnounceSize, 0, found_.interface_number,
                                          le, kRequestTimeout);
  if (!taken || *taken != le.size()) vendor_progress_enabled_ = false;
}

void Update::read_progress() {
  if (!vendor_progress_enabled_) return;
  // bmRequestType 0xA1, bRequest 0xF1, wValue 0, wIndex interface, wLength 18.
  const auto answer = handle_->control_in(usb_dfu::kClassInterfaceIn, kReadProgress, 0, found_.interface_number,
                                          static_cast<std::uint16_t>(kVendorProgressLength), kRequestTimeout);
  const auto decoded = answer ? decode_vendor_progress(*answer) : Result<VendorProgress>(err_e());
  if (!decoded) {
    vendor_progress_enabled_ = false;  // a loader without the request is not asked again
    return;
  }
  device_reports_progress_ = true;
  progress_(vendor_progress_event(*decoded));
}

Status Update::wait_idle() {
  for (int poll = 0; poll < 80; ++poll) {
    OSK_TRY(const usb_dfu::DfuStatusRecord status, usb_dfu::dfu_get_status(target(), kRequestTimeout));
    read_progress();
    const DfuStep step = pirodaxe_busy_step(status);
    if (step.action == Action::kDone) return {};
    if (step.action == Action::kFail) return err_e();
    sleep(step.wait);
  }
  return err_e();
}

Status Update::command(std::uint8_t code, std::uint32_t address) {
  const std::array<std::uint8_t, 5> bytes{code, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                          static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
  OSK_TRY_STATUS(usb_dfu::dfu_dnload(target(), 0, bytes, kRequestTimeout));
  return wait_idle();
}

Status Update::finish(std::size_t length) {
  const auto last = static_cast<std::uint16_t>(length / kBlockSize + kFirstDataBlock);
  if (Status ended = usb_dfu::dfu_dnload(target(), last, {}, kRequestTimeout); !ended) {
    const UsbErrorKind kind = platform::usb_error_kind(ended.error());
    // The loader may restart as soon as it has the end of the download.
    const bool gone = kind == UsbErrorKind::kIo || kind == UsbErrorKind::kNoDevice || kind == UsbErrorKind::kPipe;
    return gone ? Status() : Status(err_e());
  }
  for (int poll = 0; poll < 60; ++poll) {
    auto status = usb_dfu::dfu_get_status(target(), kRequestTimeout);
    if (!status) {
      if (is_device_gone_error(status.error())) return {};
      return std::move(status).error();
    }
    read_progress();
    const DfuStep step = pirodaxe_final_step(*status);
    if (step.action == Action::kDone) return {};
    if (step.action == Action::kFail) return err_e();
    sleep(step.wait);
  }
  return err_e();
}

Status Update::run(std::span<const std::uint8_t> file, std::optional<std::uint8_t> bus,
                   std::optional<std::uint8_t> address) {
  const std::size_t length = file.size();
  progress_(event("Preparing", "Preparing DFU transfer", 0, 0, length));
  OSK_TRY_STATUS(open(bus, address));
  OSK_TRY_STATUS(make_idle());
  announce_size(length);
  read_progress();

  const std::uint64_t erase_total = (std::uint64_t{length} + kSectorSize - 1) / kSectorSize * kSectorSize;
  progress_(event("Erasing", "Erasing flash", 0, 0, erase_total));
  for (std::uint64_t offset = 0; offset < erase_total; offset += kSectorSize) {
    OSK_TRY_STATUS(command(kEraseCommand, static_cast<std::uint32_t>(offset)));
    const std::uint64_t erased = offset + kSectorSize;
    progress_(event("Erasing", "Erased " + std::to_string(erased) + " bytes", ratio(erased, erase_total), erased,
                    erase_total));
  }
  OSK_TRY_STATUS(command(kSetAddressCommand, 0));

  for (std::size_t sent = 0; sent < length;) {
    const auto block = file.subspan(sent, std::min(kBlockSize, length - sent));
    const auto number = static_cast<std::uint16_t>(sent / kBlockSize + kFirstDataBlock);
    OSK_TRY_STATUS(usb_dfu::dfu_dnload(target(), number, block, kRequestTimeout));
    OSK_TRY_STATUS(wait_idle());
    sent += block.size();
    if (!device_reports_progress_) {
      progress_(event("Downloading", "Sent " + std::to_string(sent) + " bytes", ratio(sent, length), sent, length));
    }
  }
  return finish(length);
}

}  // namespace

Result<PirodaxeDfuDevice> find_pirodaxe_dfu_device(std::optional<std::uint8_t> bus,
                                                   std::optional<std::uint8_t> address) {
  auto listed = platform::usb().list_devices();
  if (!listed) return usb_dfu::usb_display_error(std::move(listed).error());
  std::optional<PirodaxeDfuDevice> first;
  for (const auto& device : *listed) {
    auto descriptor = device->device_descriptor();
    if (!descriptor) return usb_dfu::usb_display_error(std::move(descriptor).error());
    if (!is_hub_dfu_ids(descriptor->vendor_id, descriptor->product_id)) continue;
    const auto config = device->active_configuration();
    if (!config) continue;
    const platform::UsbAltSetting* alt = platform::find_alt_setting(*config, 0xFE, 0x01, 0x02);
    if (alt == nullptr) continue;
    PirodaxeDfuDevice found{device, alt->interface_number};
    if ((!bus || device->bus_number() == *bus) && (!address || device->device_address() == *address)) return found;
    if (!first) first = std::move(found);
  }
  if (first) return std::move(*first);
  return err_e();
}

Status send_pirodaxe_dfu_detach() {
  const auto present = pirodaxe_runtime_present();
  if (!present || !*present) return err_e();
  auto outputs = platform::midi().list_outputs();
  if (!outputs) return err_e();

  // The hub's own ports first; else the ports of another model of the family; else every port.
  std::array<std::vector<platform::MidiPortInfo>, 3> groups;
  for (const platform::MidiPortInfo& port : *outputs) {
    const std::string name = port.name.value_or("<unknown>");
    const std::size_t group = is_hub_port_name(name) ? 0 : classify_midi_port_name(name) != 9 ? 1 : 2;
    groups[group].push_back(port);
  }
  for (const auto& group : groups) {
    if (group.empty()) continue;
    bool sent = false;
    for (const platform::MidiPortInfo& port : group) {
      auto out = platform::midi().open_output(port);
      if (out && (*out)->send(kDetachMessage)) sent = true;
    }
    return sent ? Status() : Status(err_e());
  }
  return err_e();
}

bool is_device_gone_error(const Error& error) {
  const UsbErrorKind kind = platform::usb_error_kind(error);
  if (kind == UsbErrorKind::kIo || kind == UsbErrorKind::kNoDevice || kind == UsbErrorKind::kPipe) return true;
  const std::string text = ascii_lower(error.message);
  for (const std::string_view word : {"pipe", "no device", "i/o error", "input/output error", "disconnected"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

Result<VendorProgress> decode_vendor_progress(std::span<const std::uint8_t> a) {
  if (a.size() != kVendorProgressLength) return err_e();
  const auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(a[at]) | (static_cast<std::uint32_t>(a[at + 1]) << 8) |
           (static_cast<std::uint32_t>(a[at + 2]) << 16) | (static_cast<std::uint32_t>(a[at + 3]) << 24);
  };
  return VendorProgress{a[0], le32(1), le32(5), le32(9), le32(13), a[17]};
}

FirmwareProgressEvent vendor_progress_event(const VendorProgress& p) {
  static constexpr std::array<std::string_view, 6> kPhases{"Preparing", "Erasing", "Downloading",
                                                            "Manifesting", "Completing", "Error"};
  const std::string_view phase = p.phase < kPhases.size() ? kPhases[p.phase] : kPhases[0];
  const std::uint64_t done = std::uint64_t{p.c1} + p.c3;
  const std::uint64_t total = std::uint64_t{p.c2} + p.c4;
  return event(std::string(phase), p.status == 0 ? std::string() : "DFU status " + std::to_string(p.status),
               ratio(done, total), done, total);
}

DfuStep pirodaxe_idle_step(DfuState state) {
  switch (state) {
    case DfuState::kDfuIdle:
      return DfuStep::done();
    case DfuState::kError:
      return DfuStep::clear_then(50ms);
    case DfuState::kDnloadSync:
    case DfuState::kDnBusy:
    case DfuState::kDnloadIdle:
    case DfuState::kManifestSync:
    case DfuState::kManifest:
    case DfuState::kManifestWaitReset:
      return DfuStep::abort_then(50ms);
    default:
      return DfuStep::wait_for(50ms);
  }
}

namespace {
// The poll time-out a busy loader asks for; one that asks for none is polled every 50 ms.
DfuStep wait_as_asked(const usb_dfu::DfuStatusRecord& s) {
  return DfuStep::wait_for(s.poll_timeout_ms == 0 ? 50ms : std::chrono::milliseconds(s.poll_timeout_ms));
}
}  // namespace

DfuStep pirodaxe_busy_step(const usb_dfu::DfuStatusRecord& s) {
  if (s.status != usb_dfu::DfuStatusCode::kOk) return DfuStep::fail();
  switch (s.state) {
    case DfuState::kDnloadSync:
    case DfuState::kDnBusy:
      return wait_as_asked(s);
    case DfuState::kDnloadIdle:
      return DfuStep::done();
    case DfuState::kError:
      return DfuStep::fail();
    default:
      return DfuStep::wait_for(50ms);
  }
}

DfuStep pirodaxe_final_step(const usb_dfu::DfuStatusRecord& s) {
  if (s.status != usb_dfu::DfuStatusCode::kOk) return DfuStep::fail();
  switch (s.state) {
    case DfuState::kDnBusy:
    case DfuState::kManifestSync:
    case DfuState::kManifest:
      return wait_as_asked(s);
    case DfuState::kDfuIdle:
    case DfuState::kManifestWaitReset:
      return DfuStep::done();
    default:
      return DfuStep::wait_for(50ms);
  }
}

Result<FirmwareUpdateOutcome> pirodaxe_dfu_update(const std::string& path, std::optional<std::uint8_t> bus,
                                                  std::optional<std::uint8_t> address,
                                                  const dfu_family::FirmwareProgressSink& progress) {
  if (!dfu_family::is_signed_image_extension(dfu_family::firmware_file_extension(path))) return err_e();

  auto found = find_pirodaxe_dfu_device(bus, address);
  if (!found) {
    const auto reachable = probe_pirodaxe_device();
    if (!reachable || !*reachable) return err_e();
    progress(event("Detaching", "Sending Pirodaxe DFU detach", 0.1f));
    OSK_TRY_STATUS(send_pirodaxe_dfu_detach());
    progress(event("Waiting", "Waiting for Pirodaxe DFU", 0.2f));
    constexpr int kSearches = 20;
    for (int search = 1; !(found = find_pirodaxe_dfu_device(bus, address)); ++search) {
      if (search == kSearches) return err_e();
      sleep(1s);
    }
  }

  auto file = dfu_family::read_firmware_file(path);
  if (!file || file->empty()) return err_e();
  {
    Update update(std::move(found).value(), progress);
    OSK_TRY_STATUS(update.run(*file, bus, address));
  }  // the interface is released and the device closed before the device restarts
  progress(event("Completing", "", 1.0f));
  sleep(2s);
  return FirmwareUpdateOutcome{std::string(kFirmwareUpdateCompleted), std::nullopt};
}

}  // namespace oskelo::pirodaxe
