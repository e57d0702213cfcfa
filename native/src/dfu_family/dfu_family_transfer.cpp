// The FDU1 and DFU 1.1 transfers of the DFU-family update.
#include "dfu_family/dfu_family_transfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "dfu_family/fdu1.h"
#include "usb_dfu/dfu_requests.h"

namespace oskelo::dfu_family {

using namespace std::chrono_literals;
using platform::UsbErrorKind;
using usb_dfu::DfuState;

namespace {

struct StepRow {
  std::string_view message;
  std::string_view phase;
  float progress;
};
// Indexed by UpdateStep.
constexpr std::array<StepRow, 9> kSteps{{
    {"Checking for existing DFU device", "Connecting", 0.0f},
    {"Connecting to device in runtime mode", "Connecting", 0.05f},
    {"Switching to DFU mode", "Detaching", 0.1f},
    {"Waiting for DFU mode", "Waiting", 0.2f},
    {"Preparing firmware upgrade", "Upgrading", 0.25f},
    {"Transferring firmware to device", "Upgrading", 0.25f},  // plus 0.65 of the share sent
    {"Finalizing firmware update", "Finalizing", 0.95f},
    {"Waiting for device to reboot", "Completing", 0.98f},
    {"Firmware update completed", "Done", 1.0f},
}};

constexpr std::size_t kDfuBlockSize = 64;
constexpr auto kFdu1PacketTimeout = 60000ms;
constexpr auto kFdu1ReplyLimit = 60s;
constexpr auto kDfuRequestTimeout = 5000ms;
constexpr auto kFirstBlockTimeout = 60000ms;  // the loader may erase its flash on block 0
constexpr auto kBlockTimeout = 10000ms;

void sleep(platform::Clock::duration d) { platform::clock().sleep_for(d); }

// The device opened with its DFU interface; releases the interface (when claimed) before the
// handle closes, on every path.
struct OpenDevice {
  std::unique_ptr<platform::UsbDeviceHandle> handle;
  std::uint8_t interface_number = 0;
  bool claimed = false;

  ~OpenDevice() {
    if (handle && claimed) (void)handle->release_interface(interface_number);
  }
};

// A packet without payload.
Status send_fdu1(platform::UsbDeviceHandle& h, const DfuFamilyUsbContext& c, Fdu1Command command,
                 std::uint32_t value, platform::UsbTimeout timeout = kFdu1PacketTimeout) {
  OSK_TRY(const auto packet, fdu1_packet(command, {}, value));
  return send_fdu1_packet(h, c, packet, timeout);
}

// Does what a step asks besides ending the loop: the request it names, then its wait.
Status act(usb_dfu::DfuTarget target, const usb_dfu::DfuStep& step) {
  using Action = usb_dfu::DfuStep::Action;
  if (step.action == Action::kAbort) OSK_TRY_STATUS(usb_dfu::dfu_abort(target, kDfuRequestTimeout));
  if (step.action == Action::kClearStatus) OSK_TRY_STATUS(usb_dfu::dfu_clear_status(target, kDfuRequestTimeout));
  sleep(step.wait);
  return {};
}

// Brings the loader to an idle state. A loader that does not answer GETSTATE at first is tried
// as it is; a failed request after that ends the transfer with its error.
Status make_idle(usb_dfu::DfuTarget target) {
  auto state = usb_dfu::dfu_get_state(target, kDfuRequestTimeout);
  if (!state) return {};
  for (int round = 0; round < 50; ++round) {
    const usb_dfu::DfuStep step = idle_step(*state);
    if (step.action == usb_dfu::DfuStep::Action::kDone) return {};
    OSK_TRY_STATUS(act(target, step));
    OSK_TRY(*state, usb_dfu::dfu_get_state(target, kDfuRequestTimeout));
  }
  return err_e();
}

// Polls the status for at most `rounds` rounds until `done_state`.
Status poll_status(usb_dfu::DfuTarget target, DfuState busy_state, DfuState done_state, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const usb_dfu::DfuStep step =
        status_poll_step(usb_dfu::dfu_get_status(target, kDfuRequestTimeout), busy_state, done_state);
    if (step.action == usb_dfu::DfuStep::Action::kDone) return {};
    if (step.action == usb_dfu::DfuStep::Action::kFail) return err_e();
    OSK_TRY_STATUS(act(target, step));
  }
  return err_e();
}

}  // namespace

usb_dfu::DfuStep idle_step(DfuState state) {
  using usb_dfu::DfuStep;
  switch (state) {
    case DfuState::kAppIdle:
    case DfuState::kAppDetach:
    case DfuState::kDfuIdle:
      return DfuStep::done();
    case DfuState::kUploadIdle:
      return DfuStep::wait_for(100ms);
    case DfuState::kError:
      return DfuStep::clear_then(0ms);
    default:  // a download or manifestation in progress
      return DfuStep::abort_then(50ms);
  }
}

usb_dfu::DfuStep status_poll_step(const Result<usb_dfu::DfuStatusRecord>& status, DfuState busy_state,
                                  DfuState done_state) {
  using usb_dfu::DfuStep;
  if (!status) return DfuStep::wait_for(100ms);
  if (status->state == done_state) return DfuStep::done();
  if (status->state == DfuState::kError) return DfuStep::fail();
  if (status->state == busy_state) return DfuStep::wait_for(std::chrono::milliseconds(status->poll_timeout_ms));
  return DfuStep::wait_for(100ms);
}

FirmwareProgressEvent update_event(UpdateStep step, const DfuFamilyUsbContext& context,
                                   std::uint64_t done, std::uint64_t total) {
  const StepRow& row = kSteps[static_cast<std::size_t>(step)];
  FirmwareProgressEvent e;
  e.phase = std::string(row.phase);
  e.message = std::string(row.message);
  e.progress = row.progress;
  e.bytes_transferred = done;
  e.total_bytes = total;
  e.firmware_version = context.firmware_version;
  if (step == UpdateStep::kTransferring) {
    const double share = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    e.progress = static_cast<float>(0.25 + 0.65 * share);
  }
  return e;
}

Status await_dfu_family_dfu_device(DfuFamilyUsbContext& context, platform::Clock::duration interval,
                                   int tries) {
  for (int i = 0; i < tries; ++i) {
    if (find_dfu_family_dfu_device(context)) return {};
    sleep(interval);
  }
  return err_e();
}

Result<std::unique_ptr<platform::UsbDeviceHandle>> open_dfu_family_dfu_handle(DfuFamilyUsbContext& context) {
  constexpr int kAttempts = 30;
  for (int attempt = 1;; ++attempt) {
    if (!context.device) return err_e();
    auto handle = context.device->open();
    if (handle) return std::move(handle).value();
    if (platform::usb_error_kind(handle.error()) != UsbErrorKind::kNotFound || attempt == kAttempts) {
      return err_e();
    }
    sleep(500ms);
    (void)find_dfu_family_dfu_device(context);
  }
}

Status fdu1_transfer(DfuFamilyUsbContext& c, std::span<const std::uint8_t> image,
                     const FirmwareProgressSink& progress) {
  OpenDevice d;
  OSK_TRY(d.handle, open_dfu_family_dfu_handle(c));
  if (!c.has_bulk_out) return err_e();
  d.interface_number = c.dfu_interface;
  if (auto claimed = d.handle->claim_interface(c.dfu_interface)) {
    d.claimed = true;
  } else if (platform::usb_error_kind(claimed.error()) != UsbErrorKind::kAccess) {
    return err_e();
  }
  platform::UsbDeviceHandle& h = *d.handle;

  // Whatever an earlier, interrupted attempt left in the loader is cleared first.
  drain_fdu1_replies(c, h);
  (void)send_fdu1(h, c, Fdu1Command::kAbort, 0, 1000ms);
  (void)await_fdu1_reply(c, h, Fdu1Command::kAbort, 1s);
  drain_fdu1_replies(c, h);

  const auto total = static_cast<std::uint32_t>(image.size());
  OSK_TRY_STATUS(send_fdu1(h, c, Fdu1Command::kBegin, total));
  OSK_TRY(const std::uint32_t begun, await_fdu1_reply(c, h, Fdu1Command::kBegin, kFdu1ReplyLimit));
  (void)begun;
  progress(update_event(UpdateStep::kPreparing, c, 0, image.size()));

  const std::size_t block_size = c.fdu1_block_size;
  std::uint32_t offset = 0;
  while (offset < image.size()) {
    const auto block = image.subspan(offset, std::min(block_size, image.size() - offset));
    OSK_TRY(const auto packet, fdu1_packet(Fdu1Command::kData, block, offset, true, block_size));
    OSK_TRY_STATUS(send_fdu1_packet(h, c, packet, kFdu1PacketTimeout));
    offset += static_cast<std::uint32_t>(block.size());
    OSK_TRY(const std::uint32_t received, await_fdu1_reply(c, h, Fdu1Command::kData, kFdu1ReplyLimit));
    if (received != offset) return err_e();
    progress(update_event(UpdateStep::kTransferring, c, received, image.size()));
  }

  OSK_TRY_STATUS(send_fdu1(h, c, Fdu1Command::kEnd, total));
  OSK_TRY(const std::uint32_t ended, await_fdu1_reply(c, h, Fdu1Command::kEnd, kFdu1ReplyLimit));
  (void)ended;
  return {};
}

Status dfu_class_transfer(DfuFamilyUsbContext& c, std::span<const std::uint8_t> image,
                          const FirmwareProgressSink& progress) {
  if (!c.device) return err_e();
  OpenDevice d;
  OSK_TRY(d.handle, open_dfu_family_dfu_handle(c));
  d.interface_number = c.dfu_interface;
  if (!d.handle->claim_interface(c.dfu_interface)) return err_e();
  d.claimed = true;
  const usb_dfu::DfuTarget target{*d.handle, c.dfu_interface};

  OSK_TRY_STATUS(make_idle(target));
  progress(update_event(UpdateStep::kPreparing, c, 0, image.size()));

  std::uint16_t block_number = 0;  // wraps after 65535, as the loader counts
  std::size_t sent = 0;
  while (sent < image.size()) {
    const auto block = image.subspan(sent, std::min(kDfuBlockSize, image.size() - sent));
    if (!usb_dfu::dfu_dnload(target, block_number, block, block_number == 0 ? kFirstBlockTimeout : kBlockTimeout)) {
      return err_e();
    }
    sent += block.size();
    ++block_number;
    OSK_TRY_STATUS(poll_status(target, DfuState::kDnBusy, DfuState::kDnloadIdle, 200));
    progress(update_event(UpdateStep::kTransferring, c, sent, image.size()));
    sleep(15ms);  // the loader needs a moment between blocks
  }
  OSK_TRY_STATUS(usb_dfu::dfu_dnload(target, block_number, {}, kBlockTimeout));
  progress(update_event(UpdateStep::kFinalizing, c, image.size(), image.size()));
  return poll_status(target, DfuState::kManifest, DfuState::kManifestWaitReset, 100);
}

}  // namespace oskelo::dfu_family
