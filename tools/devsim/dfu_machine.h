// The device side of the USB DFU 1.1 class requests: the state machine of a loader in DFU mode,
// with what a block means left to the device (the DFU-family loader appends it to the image,
// the Pirodaxe's loader reads commands and addresses). Written from the device's side: states,
// status codes and transitions are its own, so a fault in the library's DFU layer is not
// mirrored here.
//
// The transitions it models:
//   dfuIDLE / dfuDNLOAD-IDLE --DNLOAD with data--> dfuDNLOAD-SYNC --GETSTATUS--> dfuDNBUSY
//   dfuDNBUSY --GETSTATUS--> dfuDNLOAD-IDLE
//   dfuDNLOAD-IDLE --empty DNLOAD--> dfuMANIFEST-SYNC --GETSTATUS--> dfuMANIFEST
//   dfuMANIFEST --GETSTATUS--> dfuMANIFEST-WAIT-RESET (the image is complete)
//   any state but dfuERROR --ABORT--> dfuIDLE;  dfuERROR --CLRSTATUS--> dfuIDLE
//   a request the state does not allow stalls and leads to dfuERROR.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devsim/sim_device.h"

namespace oskelo::devsim {

// Faults of every simulated DFU loader (names for --fault and add_fault):
//   "dfu-off"             every DFU class request stalls: the loader speaks no DFU 1.1
//   "dfu-dnload-stall"    a DNLOAD with data stalls
//   "dfu-short-dnload"    a DNLOAD with data takes one byte less than it carries
//   "dfu-short-status"    GETSTATUS answers 5 bytes
//   "dfu-status-error"    the first block fails: dfuERROR with errWRITE
//   "dfu-stuck-error"     the loader starts in dfuERROR and CLRSTATUS does not leave it
//   "dfu-busy-forever"    a block keeps the loader in dfuDNBUSY with a poll time-out of 0
inline constexpr std::string_view kFaultDfuOff = "dfu-off";
inline constexpr std::string_view kFaultDfuDnloadStall = "dfu-dnload-stall";
inline constexpr std::string_view kFaultDfuShortDnload = "dfu-short-dnload";
inline constexpr std::string_view kFaultDfuShortStatus = "dfu-short-status";
inline constexpr std::string_view kFaultDfuStatusError = "dfu-status-error";
inline constexpr std::string_view kFaultDfuStuckError = "dfu-stuck-error";
inline constexpr std::string_view kFaultDfuBusyForever = "dfu-busy-forever";

class DfuMachine {
 public:
  // bmRequestType of class requests to and from the interface, and the bRequest codes, as the
  // device reads them.
  static constexpr std::uint8_t kClassToInterface = 0x21;
  static constexpr std::uint8_t kClassFromInterface = 0xA1;
  static constexpr std::uint8_t kDnload = 1;
  static constexpr std::uint8_t kGetStatus = 3;
  static constexpr std::uint8_t kClrStatus = 4;
  static constexpr std::uint8_t kGetState = 5;
  static constexpr std::uint8_t kAbort = 6;

  // States and status codes as the loader reports them.
  enum State : std::uint8_t {
    kAppIdle = 0,
    kDfuIdle = 2,
    kDnloadSync = 3,
    kDnBusy = 4,
    kDnloadIdle = 5,
    kManifestSync = 6,
    kManifest = 7,
    kManifestWaitReset = 8,
    kUploadIdle = 9,
    kError = 10,
  };
  enum Status : std::uint8_t {
    kOk = 0,
    kErrTarget = 1,
    kErrWrite = 3,
    kErrProg = 6,
    kErrAddress = 8,
    kErrNotDone = 9,
    kErrStalledPacket = 15,
  };

  struct Hooks {
    // A DNLOAD with data in an allowed state: the device's answer (kOk accepts the block).
    std::function<Status(std::uint16_t block, std::span<const std::uint8_t> data)> block;
    // The download is complete: the loader reaches dfuMANIFEST-WAIT-RESET.
    std::function<void()> manifested;
  };

  // `faults` tells which of the faults above the owning device was given; asked at each request.
  DfuMachine(Hooks hooks, std::function<bool(std::string_view)> faults);

  // Whether `setup` is a DFU class request to the DFU interface (interface 0).
  static bool is_dfu_request(const UsbSetup& setup);
  Result<std::vector<std::uint8_t>> control_in(const UsbSetup& setup);
  Result<std::size_t> control_out(const UsbSetup& setup, std::span<const std::uint8_t> data);

  State state() const { return state_; }
  Status status() const { return status_; }
  // Puts the loader in `state` (for example dfuERROR or a download left half done).
  void set_state(State state, Status status = kOk);
  // How long dfuDNBUSY and dfuMANIFEST ask the host to wait.
  void set_poll_timeout_ms(std::uint32_t ms) { poll_timeout_ms_ = ms; }
  // Counters a test reads: DNLOAD requests that carried data, and GETSTATUS requests.
  std::size_t data_blocks() const { return data_blocks_; }
  std::size_t status_requests() const { return status_requests_; }
  void reset();

 private:
  Result<std::size_t> dnload(std::uint16_t block, std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> status_answer();
  Error stall(Status status);

  Hooks hooks_;
  std::function<bool(std::string_view)> fault_;
  State state_ = kDfuIdle;
  Status status_ = kOk;
  std::uint32_t poll_timeout_ms_ = 5;
  std::size_t data_blocks_ = 0;
  std::size_t status_requests_ = 0;
  bool first_block_failed_ = false;
};

}  // namespace oskelo::devsim
