// The device side of DFU 1.1.
#include "devsim/dfu_machine.h"

#include <utility>

namespace oskelo::devsim {

using platform::UsbErrorKind;

DfuMachine::DfuMachine(Hooks hooks, std::function<bool(std::string_view)> faults)
    : hooks_(std::move(hooks)), fault_(std::move(faults)) {}

// Codes 0 and 2 pass as well although the machine does not implement them; they stall there and
// lead to dfuERROR.
bool DfuMachine::is_dfu_request(const UsbSetup& s) {
  const bool class_request = s.request_type == kClassToInterface || s.request_type == kClassFromInterface;
  return class_request && s.index == 0 && s.request <= kAbort;
}

// Runs no hook: putting the machine in dfuMANIFEST-WAIT-RESET this way does not complete an image.
void DfuMachine::set_state(State state, Status status) {
  state_ = state;
  status_ = status;
}

// The poll time-out keeps its value. Clearing `first_block_failed_` arms "dfu-status-error" again.
void DfuMachine::reset() {
  state_ = kDfuIdle;
  status_ = kOk;
  data_blocks_ = 0;
  status_requests_ = 0;
  first_block_failed_ = false;
}

Error DfuMachine::stall(Status status) {
  state_ = kError;
  status_ = status;
  return platform::usb_error(UsbErrorKind::kPipe, "request not allowed in this state");
}

// GETSTATUS is what drives the machine: each call takes at most one step and reports the state
// after it. Following a block, the first answer is dfuDNBUSY with the poll time-out (5 ms by
// default), the second dfuDNLOAD-IDLE with 0.
std::vector<std::uint8_t> DfuMachine::status_answer() {
  std::uint32_t poll = 0;
  if (state_ == kDnloadSync) {
    state_ = kDnBusy;
    poll = poll_timeout_ms_;
  } else if (state_ == kDnBusy) {
    if (fault_(kFaultDfuBusyForever)) {
      poll = 0;
    } else {
      state_ = kDnloadIdle;
    }
  } else if (state_ == kManifestSync) {
    state_ = kManifest;
    poll = poll_timeout_ms_;
  } else if (state_ == kManifest) {
    state_ = kManifestWaitReset;
    // Runs once per download, since further GETSTATUS requests find no step to take from the state
    // just set.
    if (hooks_.manifested) hooks_.manifested();
  }
  // The poll time-out takes three bytes, lowest first: 300 ms becomes 2C 01 00.
  std::vector<std::uint8_t> answer{status_,
                                   static_cast<std::uint8_t>(poll),
                                   static_cast<std::uint8_t>(poll >> 8),
                                   static_cast<std::uint8_t>(poll >> 16),
                                   static_cast<std::uint8_t>(state_),
                                   0};
  if (fault_(kFaultDfuShortStatus)) answer.pop_back();
  return answer;
}

Result<std::vector<std::uint8_t>> DfuMachine::control_in(const UsbSetup& s) {
  if (fault_(kFaultDfuOff)) return platform::usb_error(UsbErrorKind::kPipe, "no DFU");
  if (fault_(kFaultDfuStuckError)) state_ = kError;
  if (s.request_type != kClassFromInterface) return stall(kErrStalledPacket);
  switch (s.request) {
    case kGetStatus:
      ++status_requests_;
      return status_answer();
    case kGetState:
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(state_)};
    default:
      return stall(kErrStalledPacket);
  }
}

Result<std::size_t> DfuMachine::dnload(std::uint16_t block, std::span<const std::uint8_t> data) {
  if (data.empty()) {
    // An empty DNLOAD ends the download, so at least one block must have been accepted and polled
    // back to idle.
    if (state_ != kDnloadIdle) return stall(kErrNotDone);
    state_ = kManifestSync;
    return std::size_t{0};
  }
  if (state_ != kDfuIdle && state_ != kDnloadIdle) return stall(kErrStalledPacket);
  if (fault_(kFaultDfuDnloadStall)) return stall(kErrStalledPacket);
  ++data_blocks_;
  // The failing block is counted but never reaches the hook. The transfer reports success and the
  // error shows in the next GETSTATUS; a retry after CLRSTATUS goes through.
  if (fault_(kFaultDfuStatusError) && !first_block_failed_) {
    first_block_failed_ = true;
    state_ = kError;
    status_ = kErrWrite;
    return data.size();
  }
  const Status answer = hooks_.block ? hooks_.block(block, data) : kOk;
  if (answer != kOk) {
    state_ = kError;
    status_ = answer;
    return data.size();
  }
  state_ = kDnloadSync;
  // Under the fault the hook has already taken the whole block; only the reported count is short.
  return fault_(kFaultDfuShortDnload) ? data.size() - 1 : data.size();
}

Result<std::size_t> DfuMachine::control_out(const UsbSetup& s, std::span<const std::uint8_t> data) {
  if (fault_(kFaultDfuOff)) return platform::usb_error(UsbErrorKind::kPipe, "no DFU");
  if (fault_(kFaultDfuStuckError)) state_ = kError;
  if (s.request_type != kClassToInterface) return stall(kErrStalledPacket);
  switch (s.request) {
    case kDnload:
      return dnload(s.value, data);
    case kClrStatus:
      if (state_ != kError) return stall(kErrStalledPacket);
      if (!fault_(kFaultDfuStuckError)) set_state(kDfuIdle);
      return std::size_t{0};
    case kAbort:
      // Passing the current status back in keeps the original cause of the error readable.
      if (state_ == kError) return stall(status_);
      set_state(kDfuIdle);
      return std::size_t{0};
    default:
      return stall(kErrStalledPacket);
  }
}

}  // namespace oskelo::devsim
