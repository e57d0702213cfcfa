// A DFU-family device in DFU mode: the boot loader's USB face. It offers FDU1 over a bulk pair
// of its DFU interface and the DFU 1.1 class requests on the control endpoint (either can be
// turned off to force the other road), answers the loader's model and version queries, and
// keeps the image it was last written completely, for a test to read back.
//
// It is on the bus only while attached: the runtime face attaches it when the device switches
// to DFU mode, and it leaves again once an image is complete and the host lets go of it (the
// device restarts into its new firmware), calling the restart handler.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "devsim/dfu_machine.h"
#include "devsim/reenumerating_device.h"

namespace oskelo::devsim {

// Faults of the FDU1 side (besides the DFU faults of dfu_machine.h):
//   "fdu1-off"           the DFU interface has no bulk endpoints
//   "fdu1-stall"         bulk transfers stall
//   "fdu1-short-reply"   replies are 11 bytes long
//   "fdu1-wrong-ack"     a data packet's reply counts one byte too many
//   "fdu1-status-error"  data packets are refused with status 1
inline constexpr std::string_view kFaultFdu1Off = "fdu1-off";
inline constexpr std::string_view kFaultFdu1Stall = "fdu1-stall";
inline constexpr std::string_view kFaultFdu1ShortReply = "fdu1-short-reply";
inline constexpr std::string_view kFaultFdu1WrongAck = "fdu1-wrong-ack";
inline constexpr std::string_view kFaultFdu1StatusError = "fdu1-status-error";

class DfuFamilyLoaderSim final : public ReenumeratingDevice {
 public:
  // The payload bytes an FDU1 data packet carries: every packet is padded to this.
  static constexpr std::size_t kFdu1BlockSize = 2048;

  explicit DfuFamilyLoaderSim(Config config, bool attached = true);

  // The last image the loader received completely (empty before the first).
  std::vector<std::uint8_t> flash() const;
  // How the host wrote it: FDU1 data packets and DNLOAD blocks with data, since the last reset.
  std::size_t fdu1_data_packets() const;
  std::size_t dfu_data_blocks() const;
  // The DFU state machine, for a test to start it in another state.
  DfuMachine& dfu() { return dfu_; }
  // Nothing received, no image, the DFU machine in dfuIDLE; attachment and faults stay.
  void reset();

  std::optional<SimUsbIdentity> usb_identity() const override;
  Result<std::vector<std::uint8_t>> on_control_in(const UsbSetup& setup) override;
  Result<std::size_t> on_control_out(const UsbSetup& setup, std::span<const std::uint8_t> data) override;
  Result<std::vector<std::uint8_t>> on_bulk_in(std::uint8_t endpoint, std::size_t length) override;
  Result<std::size_t> on_bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;
  void on_usb_close() override;

 private:
  void queue_reply(std::uint8_t command, std::uint8_t status, std::uint32_t value);
  DfuMachine::Status take_block(std::uint16_t block, std::span<const std::uint8_t> data);

  DfuMachine dfu_;
  // FDU1 session.
  bool fdu1_open_ = false;
  std::uint32_t fdu1_total_ = 0;
  std::vector<std::uint8_t> fdu1_image_;
  std::deque<std::vector<std::uint8_t>> fdu1_replies_;
  std::size_t fdu1_data_packets_ = 0;
  // DFU 1.1 download.
  std::vector<std::uint8_t> dfu_image_;
  std::uint16_t next_block_ = 0;
  // The last complete image, and whether the loader restarts once the host closes it.
  std::vector<std::uint8_t> flash_;
  bool restart_pending_ = false;
};

// A DFU-mode device of the described kind (darnok, belsim, fantur, gormel, hestromid): the catalog's
// DFU-mode identity with the loader behind it, attached.
Result<std::shared_ptr<DfuFamilyLoaderSim>> make_dfu_family_loader_sim(const DeviceDescription& described);

}  // namespace oskelo::devsim
