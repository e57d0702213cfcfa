// The USB seam: device list with descriptors, the active configuration, open devices with
// control and bulk transfers, interface claims and string descriptors. Errors keep the USB
// library's kinds, so callers can tell a stalled request (PIPE) from a refused open (ACCESS).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo::platform {

// The USB library's failure kinds, with the library's numeric codes (Error::code carries them).
enum class UsbErrorKind : int {
  kIo = -1,
  kInvalidParam = -2,
  kAccess = -3,
  kNoDevice = -4,
  kNotFound = -5,
  kBusy = -6,
  kTimeout = -7,
  kOverflow = -8,
  kPipe = -9,
  kInterrupted = -10,
  kNoMem = -11,
  kNotSupported = -12,
  kOther = -99,
};

// "IO", "INVALID_PARAM", "ACCESS", "NO_DEVICE", "NOT_FOUND", "BUSY", "TIMEOUT", "OVERFLOW",
// "PIPE", "INTERRUPTED", "NO_MEM", "NOT_SUPPORTED", "OTHER".
std::string_view usb_error_name(UsbErrorKind kind);
// The text a failure of the kind shows the user ("Pipe error", ...).
std::string_view usb_error_display_text(UsbErrorKind kind);
// The kind a name stands for (kOther for a name it does not know).
UsbErrorKind usb_error_from_name(std::string_view name);
// The kind of a USB library status code (-1 to -12; anything else is kOther).
UsbErrorKind usb_error_from_code(int code);

// An Error carrying `kind` in Error::code; `what` says which call failed.
Error usb_error(UsbErrorKind kind, std::string_view what);
// The kind an Error from this seam carries (kOther for an error that carries none).
UsbErrorKind usb_error_kind(const Error& e);

// The standard device descriptor, field for field.
struct UsbDeviceDescriptor {
  std::uint16_t bcd_usb = 0;
  std::uint8_t device_class = 0;
  std::uint8_t device_subclass = 0;
  std::uint8_t device_protocol = 0;
  std::uint8_t max_packet_size0 = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t bcd_device = 0;
  std::uint8_t manufacturer_index = 0;  // string descriptor indexes; 0 = none
  std::uint8_t product_index = 0;
  std::uint8_t serial_index = 0;
  std::uint8_t num_configurations = 0;
};

struct UsbEndpoint {
  std::uint8_t address = 0;     // bit 7 set: IN
  std::uint8_t attributes = 0;  // bits 0-1: transfer type (2 = bulk)
  std::uint16_t max_packet_size = 0;
  std::uint8_t interval = 0;
};

struct UsbAltSetting {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate_setting = 0;
  std::uint8_t interface_class = 0;
  std::uint8_t interface_subclass = 0;
  std::uint8_t interface_protocol = 0;
  std::uint8_t interface_index = 0;  // string descriptor index of the interface name
  std::vector<UsbEndpoint> endpoints;
};

struct UsbInterface {
  std::vector<UsbAltSetting> alt_settings;
};

struct UsbConfiguration {
  std::uint8_t configuration_value = 0;
  std::uint8_t attributes = 0;
  std::uint8_t max_power = 0;  // in 2 mA units, as in the descriptor
  std::vector<UsbInterface> interfaces;
};

// The first alternate setting (interfaces in order, settings in order) with this class,
// subclass and protocol, or nullptr.
const UsbAltSetting* find_alt_setting(const UsbConfiguration& config, std::uint8_t cls,
                                      std::uint8_t subclass, std::uint8_t protocol);

using UsbTimeout = std::chrono::milliseconds;

// An open device. Destroying it releases claimed interfaces and closes the device.
class UsbDeviceHandle {
 public:
  virtual ~UsbDeviceHandle() = default;

  // A control transfer from the device: up to `length` bytes (fewer is not an error).
  virtual Result<std::vector<std::uint8_t>> control_in(std::uint8_t request_type,
                                                       std::uint8_t request, std::uint16_t value,
                                                       std::uint16_t index, std::uint16_t length,
                                                       UsbTimeout timeout) = 0;
  // A control transfer to the device; returns the number of bytes the device took.
  virtual Result<std::size_t> control_out(std::uint8_t request_type, std::uint8_t request,
                                          std::uint16_t value, std::uint16_t index,
                                          std::span<const std::uint8_t> data,
                                          UsbTimeout timeout) = 0;
  // A bulk read of up to `length` bytes from IN endpoint `endpoint`.
  virtual Result<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length,
                                                    UsbTimeout timeout) = 0;
  // A bulk write to OUT endpoint `endpoint`; returns the number of bytes sent.
  virtual Result<std::size_t> bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                                       UsbTimeout timeout) = 0;

  virtual Status claim_interface(std::uint8_t interface_number) = 0;
  virtual Status release_interface(std::uint8_t interface_number) = 0;
  virtual Status set_alt_setting(std::uint8_t interface_number, std::uint8_t alt_setting) = 0;

  // The raw string descriptor `index` in language `lang_id` (a GET_DESCRIPTOR request of up to
  // 255 bytes): bLength, bDescriptorType 3, then UTF-16LE code units. Index 0 gives the list of
  // language ids.
  Result<std::vector<std::uint8_t>> string_descriptor(std::uint8_t index, std::uint16_t lang_id,
                                                      UsbTimeout timeout) {
    return control_in(0x80, 0x06, static_cast<std::uint16_t>(0x0300 | index), lang_id, 255,
                      timeout);
  }
};

// One device of the list. Holding it keeps the device's identity; it does not open it.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;
  virtual std::uint8_t bus_number() const = 0;
  virtual std::uint8_t device_address() const = 0;
  virtual Result<UsbDeviceDescriptor> device_descriptor() const = 0;
  // NOT_FOUND when the device is not configured.
  virtual Result<UsbConfiguration> active_configuration() const = 0;
  virtual Result<std::unique_ptr<UsbDeviceHandle>> open() = 0;
};

class Usb {
 public:
  virtual ~Usb() = default;
  // The devices as the system lists them now; a machine without a USB bus gives an empty list.
  virtual Result<std::vector<std::shared_ptr<UsbDevice>>> list_devices() = 0;
};

// The product string of an open device, read the standard way: string descriptor 0 for the
// first language id, then the descriptor at `index` in that language, decoded from UTF-16LE
// to UTF-8. Fails when `index` is 0, a read fails or the text does not decode.
Result<std::string> read_string_descriptor_utf8(UsbDeviceHandle& handle, std::uint8_t index,
                                                UsbTimeout timeout);

// The process-wide USB backend, chosen once at first use.
Usb& usb();

}  // namespace oskelo::platform
