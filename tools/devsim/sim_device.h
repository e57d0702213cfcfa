// The simulated-device interface. A simulated device (a Pirodaxe, a Darnok, a KT730 ...) derives
// from SimDevice, describes what it shows the host (MIDI ports, a USB identity, disks, drives)
// and answers what the host sends it: MIDI bytes written to its ports, USB control and bulk
// transfers, SCSI commands. It may push MIDI input to the host at any time with emit_midi(),
// from a handler or from a thread or timer of its own.
//
// Threading: the simulator calls the on_* handlers and the description methods of one device
// under that device's own mutex (`state_mutex()`), so a device needs no locking of its own
// unless it has its own threads; those lock `state_mutex()` before they touch the state.
// emit_midi() may be called with or without that mutex held.
//
// A device is added to a running Simulator (simulator.h) with Simulator::add(); its port,
// device and disk lists are read afresh whenever the host asks for a list, so a device may
// change what it shows (for example re-enumerate in another mode) at any time.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"
#include "platform/scsi.h"
#include "platform/usb.h"
#include "base/result.h"

namespace oskelo::devsim {

// What a device shows on USB.
struct SimUsbIdentity {
  std::uint8_t bus = 1;
  std::uint8_t address = 0;  // 0: the simulator assigns one (the device's position, from 1)
  platform::UsbDeviceDescriptor descriptor;
  // None: the device is not configured (the host's configuration read fails with NOT_FOUND).
  std::optional<platform::UsbConfiguration> configuration;
  // String descriptors by index, as UTF-8 text; served in language 0x0409.
  std::map<std::uint8_t, std::string> strings;
};

// One USB control request (the setup packet).
struct UsbSetup {
  std::uint8_t request_type = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;  // wLength: the most bytes the host accepts (IN) or sends (OUT)
};

// A disk the device shows for SCSI pass-through.
struct SimDisk {
  std::string path;  // unique among the simulator's disks, e.g. "devsim:kt730-loader"
  std::string vendor;
  std::string product;
  std::string revision;
  bool removable = true;
};

// Faults that the simulator itself applies to any device (the names the --fault option takes):
//   "usb-open-access", "usb-open-not-found"  opening the USB device fails with ACCESS/NOT_FOUND
//   "usb-descriptor-unreadable"               the device descriptor read fails with IO
//   "usb-config-unreadable"                   the active configuration read fails with NOT_FOUND
//   "product-string-unreadable"               string descriptor requests stall (PIPE)
//   "midi-names-unreadable"                   the device's MIDI port names cannot be read
//   "vanish-on-usb-open"                      the simulator drops the host's connection instead
//                                             of answering the device's USB open
//   "midi-send-fails"                         writes to the device's MIDI outputs fail with IO
//                                             (counted by refused_midi_writes())
//   "midi-input-busy"                         the device's input ports are open elsewhere: the
//                                             host's open is refused with BUSY
// Device classes may define more (see catalog.h); has_fault() tells a device what was asked.
inline constexpr std::string_view kFaultUsbOpenAccess = "usb-open-access";
inline constexpr std::string_view kFaultUsbOpenNotFound = "usb-open-not-found";
inline constexpr std::string_view kFaultUsbDescriptorUnreadable = "usb-descriptor-unreadable";
inline constexpr std::string_view kFaultUsbConfigUnreadable = "usb-config-unreadable";
inline constexpr std::string_view kFaultProductStringUnreadable = "product-string-unreadable";
inline constexpr std::string_view kFaultMidiNamesUnreadable = "midi-names-unreadable";
inline constexpr std::string_view kFaultVanishOnUsbOpen = "vanish-on-usb-open";
inline constexpr std::string_view kFaultMidiSendFails = "midi-send-fails";
inline constexpr std::string_view kFaultMidiInputBusy = "midi-input-busy";

class SimDevice {
 public:
  SimDevice() = default;
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;
  virtual ~SimDevice() = default;

  // ---- What the device shows (read afresh for every list the host asks for). ----

  // MIDI ports from the device to the host (the host's input ports) and from the host to the
  // device (the host's output ports). A name of std::nullopt is a port whose name the host
  // cannot read.
  virtual std::vector<std::optional<std::string>> midi_inputs() const { return {}; }
  virtual std::vector<std::optional<std::string>> midi_outputs() const { return {}; }
  // The device on USB, or none when it is not on the bus.
  virtual std::optional<SimUsbIdentity> usb_identity() const { return std::nullopt; }
  virtual std::vector<SimDisk> disks() const { return {}; }
  // Devices that belong to this one, such as the boot loader it restarts into: the simulator
  // adds and removes them with it. Each shows itself only while its device is in that form.
  virtual std::vector<std::shared_ptr<SimDevice>> companions() const { return {}; }
  // Mounted drives (the root must be a real folder: the library reads its files directly).
  virtual std::vector<platform::Drive> drives() const { return {}; }

  // ---- What the host does to the device. ----

  // One message the host wrote to the device's output port `port` (index into midi_outputs()).
  virtual void on_midi(std::size_t port, std::span<const std::uint8_t> message) {
    (void)port, (void)message;
  }
  // The host opens or closes the device on USB. Refuse with platform::usb_error(...).
  virtual Status on_usb_open() { return {}; }
  virtual void on_usb_close() {}
  // Control transfers. The default IN handler answers the standard string descriptor requests
  // from usb_identity().strings and stalls (PIPE) everything else; the default OUT handler
  // stalls.
  virtual Result<std::vector<std::uint8_t>> on_control_in(const UsbSetup& setup);
  virtual Result<std::size_t> on_control_out(const UsbSetup& setup,
                                             std::span<const std::uint8_t> data);
  // Bulk transfers; the defaults stall.
  virtual Result<std::vector<std::uint8_t>> on_bulk_in(std::uint8_t endpoint, std::size_t length);
  virtual Result<std::size_t> on_bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data);
  virtual Status on_claim_interface(std::uint8_t interface_number) {
    (void)interface_number;
    return {};
  }
  virtual Status on_release_interface(std::uint8_t interface_number) {
    (void)interface_number;
    return {};
  }
  virtual Status on_set_alt_setting(std::uint8_t interface_number, std::uint8_t alt) {
    (void)interface_number, (void)alt;
    return {};
  }
  // A SCSI command to disk `path` (one of disks()). The default answers CHECK CONDITION with
  // ILLEGAL REQUEST sense.
  virtual Result<platform::ScsiResult> on_scsi(const std::string& path,
                                               const platform::ScsiCommand& command);

  // ---- Faults a test or the command line asked for. ----
  void add_fault(std::string_view name) {
    std::lock_guard lock(state_mutex_);
    faults_.insert(std::string(name));
  }
  bool has_fault(std::string_view name) const {
    std::lock_guard lock(state_mutex_);
    return faults_.count(std::string(name)) != 0;
  }

  // Host writes refused under "midi-send-fails" (the simulator counts them).
  std::uint64_t refused_midi_writes() const { return refused_midi_writes_.load(); }
  void count_refused_midi_write() { refused_midi_writes_.fetch_add(1); }

  // The device's state mutex (recursive, so a handler may call has_fault()).
  std::recursive_mutex& state_mutex() const { return state_mutex_; }

 protected:
  // Sends `bytes` to the host on the device's input port `port` (index into midi_inputs()).
  // Bytes are dropped while the host has that port closed. Any thread.
  void emit_midi(std::size_t port, std::vector<std::uint8_t> bytes);

 private:
  friend class Simulator;
  using MidiSink = std::function<void(const SimDevice&, std::size_t, std::vector<std::uint8_t>)>;

  mutable std::recursive_mutex state_mutex_;
  std::set<std::string> faults_;
  std::atomic<std::uint64_t> refused_midi_writes_{0};
  std::mutex sink_mutex_;
  MidiSink sink_;  // set by the simulator while the device is added
};

// A standard string descriptor (bLength, 3, UTF-16LE) for UTF-8 `text`; index 0 is the
// language list {0x0409}.
std::vector<std::uint8_t> make_string_descriptor(std::string_view text);

}  // namespace oskelo::devsim
