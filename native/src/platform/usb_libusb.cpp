// The system USB backend on libusb-1.0. One context serves the process; it is created at first
// use and never freed. A machine without a USB bus gives an empty device list.
#include <libusb-1.0/libusb.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

Error lu_error(int code, std::string_view what) { return usb_error(usb_error_from_code(code), what); }

// libusb takes a time-out of 0 as no limit, so zero and negative values become 1 ms and no
// transfer waits forever.
unsigned timeout_ms(UsbTimeout t) { return t.count() <= 0 ? 1u : static_cast<unsigned>(t.count()); }

// A bulk transfer cut short by its time-out or a signal still moved the bytes it counts: they
// are the transfer's result, as a packet half sent or a reply half read is for the protocol
// above to judge.
bool moved_some(int code, int transferred) {
  // With no bytes moved, the time-out or interruption remains an error; other codes are errors
  // whatever the count.
  return (code == LIBUSB_ERROR_TIMEOUT || code == LIBUSB_ERROR_INTERRUPTED) && transferred > 0;
}

// The process's libusb context, or nullptr when libusb cannot start (no USB on this machine).
libusb_context* context() {
  // The static initializer runs once, and threads arriving during it wait for it to finish. A
  // failed start is remembered as nullptr too and is not tried again.
  static libusb_context* ctx = [] {
    libusb_context* c = nullptr;
    if (libusb_init(&c) != LIBUSB_SUCCESS) return static_cast<libusb_context*>(nullptr);
    // Keep libusb silent: its failures reach callers as values.
    libusb_set_option(c, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
    return c;
  }();
  return ctx;
}

// Owns the open libusb handle and remembers which interfaces were claimed through it. The transfer
// methods set the direction bit themselves, so the direction always matches the buffer they pass,
// whatever the caller put in that bit.
class LibusbHandle final : public UsbDeviceHandle {
 public:
  explicit LibusbHandle(libusb_device_handle* h) : h_(h) {}
  ~LibusbHandle() override {
    // Claims are released before the close, while the handle is still valid. Interface numbers are
    // single bytes, so 256 flags cover every one.
    for (int n = 0; n < 256; ++n) {
      if (claimed_[static_cast<std::size_t>(n)]) libusb_release_interface(h_, n);
    }
    libusb_close(h_);
  }

  Result<std::vector<std::uint8_t>> control_in(std::uint8_t request_type, std::uint8_t request,
                                               std::uint16_t value, std::uint16_t index,
                                               std::uint16_t length, UsbTimeout timeout) override {
    std::vector<std::uint8_t> buf(length);
    // Bit 7 of the request type marks a transfer from the device: 0x21 would be sent as 0xA1.
    const int r = libusb_control_transfer(h_, static_cast<std::uint8_t>(request_type | 0x80),
                                          request, value, index, buf.data(), length,
                                          timeout_ms(timeout));
    if (r < 0) return lu_error(r, "control transfer");
    // The buffer was sized for the most that may arrive; a reply of 18 bytes to a request for 255
    // is cut to 18.
    buf.resize(static_cast<std::size_t>(r));
    return buf;
  }

  Result<std::size_t> control_out(std::uint8_t request_type, std::uint8_t request,
                                  std::uint16_t value, std::uint16_t index,
                                  std::span<const std::uint8_t> data, UsbTimeout timeout) override {
    // The length field of a control transfer has 16 bits; without this check the cast below would
    // silently shorten the data.
    if (data.size() > 0xFFFF) return lu_error(LIBUSB_ERROR_INVALID_PARAM, "control transfer");
    // libusb takes a non-const buffer for both directions, so the read-only span is copied first.
    std::vector<std::uint8_t> buf(data.begin(), data.end());
    const int r = libusb_control_transfer(h_, static_cast<std::uint8_t>(request_type & 0x7F),
                                          request, value, index, buf.data(),
                                          static_cast<std::uint16_t>(buf.size()),
                                          timeout_ms(timeout));
    if (r < 0) return lu_error(r, "control transfer");
    return static_cast<std::size_t>(r);
  }

  Result<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length,
                                            UsbTimeout timeout) override {
    // libusb takes the length as an int, and this bound keeps the cast below from going negative.
    if (length > 0x7FFFFFFF) return lu_error(LIBUSB_ERROR_INVALID_PARAM, "bulk transfer");
    std::vector<std::uint8_t> buf(length);
    int got = 0;
    const int r = libusb_bulk_transfer(h_, static_cast<unsigned char>(endpoint | 0x80), buf.data(),
                                       static_cast<int>(length), &got, timeout_ms(timeout));
    // If 64 of 512 bytes arrived before the time-out, the caller gets those 64 as a success; a
    // time-out with nothing read is a kTimeout error.
    if (r < 0 && !moved_some(r, got)) return lu_error(r, "bulk transfer");
    buf.resize(static_cast<std::size_t>(got));
    return buf;
  }

  Result<std::size_t> bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                               UsbTimeout timeout) override {
    if (data.size() > 0x7FFFFFFF) return lu_error(LIBUSB_ERROR_INVALID_PARAM, "bulk transfer");
    std::vector<std::uint8_t> buf(data.begin(), data.end());
    int sent = 0;
    const int r = libusb_bulk_transfer(h_, static_cast<unsigned char>(endpoint & 0x7F), buf.data(),
                                       static_cast<int>(buf.size()), &sent, timeout_ms(timeout));
    // A partial write also counts as success, so a caller must compare the returned count with the
    // size of its data to notice one.
    if (r < 0 && !moved_some(r, sent)) return lu_error(r, "bulk transfer");
    return static_cast<std::size_t>(sent);
  }

  Status claim_interface(std::uint8_t n) override {
    const int r = libusb_claim_interface(h_, n);
    if (r < 0) return lu_error(r, "claim interface");
    // Set only after the claim succeeded, so the destructor does not release an interface this
    // handle never held.
    claimed_[n] = true;
    return {};
  }
  Status release_interface(std::uint8_t n) override {
    const int r = libusb_release_interface(h_, n);
    // Cleared even when the release failed, so the destructor does not try the same interface
    // again.
    claimed_[n] = false;
    if (r < 0) return lu_error(r, "release interface");
    return {};
  }
  Status set_alt_setting(std::uint8_t n, std::uint8_t alt) override {
    const int r = libusb_set_interface_alt_setting(h_, n, alt);
    if (r < 0) return lu_error(r, "set alternate setting");
    return {};
  }

 private:
  libusb_device_handle* h_;
  std::array<bool, 256> claimed_{};
};

class LibusbDevice final : public UsbDevice {
 public:
  // Takes a reference of its own, which keeps the device valid after list_devices frees the list
  // it came from; the destructor gives it back.
  explicit LibusbDevice(libusb_device* d) : d_(libusb_ref_device(d)) {}
  ~LibusbDevice() override { libusb_unref_device(d_); }

  std::uint8_t bus_number() const override { return libusb_get_bus_number(d_); }
  std::uint8_t device_address() const override { return libusb_get_device_address(d_); }

  Result<UsbDeviceDescriptor> device_descriptor() const override {
    libusb_device_descriptor d{};
    const int r = libusb_get_device_descriptor(d_, &d);
    if (r < 0) return lu_error(r, "device descriptor");
    // The values are matched by position, so their order must follow the field order of
    // UsbDeviceDescriptor.
    return UsbDeviceDescriptor{d.bcdUSB,       d.bDeviceClass, d.bDeviceSubClass,
                               d.bDeviceProtocol, d.bMaxPacketSize0, d.idVendor,
                               d.idProduct,    d.bcdDevice,    d.iManufacturer,
                               d.iProduct,     d.iSerialNumber, d.bNumConfigurations};
  }

  // Copies libusb's nested arrays into vectors, level by level: interfaces, their alternate
  // settings, their endpoints. The result holds no pointer into libusb's memory and may outlive
  // this device.
  Result<UsbConfiguration> active_configuration() const override {
    libusb_config_descriptor* c = nullptr;
    const int r = libusb_get_active_config_descriptor(d_, &c);
    // A device that is not configured ends here, with libusb's NOT_FOUND code carried in the
    // error. No descriptor was allocated, so there is nothing to free.
    if (r < 0) return lu_error(r, "active configuration");
    UsbConfiguration out;
    out.configuration_value = c->bConfigurationValue;
    out.attributes = c->bmAttributes;
    out.max_power = c->MaxPower;
    for (int i = 0; i < c->bNumInterfaces; ++i) {
      const libusb_interface& itf = c->interface[i];
      UsbInterface oi;
      for (int a = 0; a < itf.num_altsetting; ++a) {
        const libusb_interface_descriptor& alt = itf.altsetting[a];
        UsbAltSetting oa;
        oa.interface_number = alt.bInterfaceNumber;
        oa.alternate_setting = alt.bAlternateSetting;
        oa.interface_class = alt.bInterfaceClass;
        oa.interface_subclass = alt.bInterfaceSubClass;
        oa.interface_protocol = alt.bInterfaceProtocol;
        oa.interface_index = alt.iInterface;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& ep = alt.endpoint[e];
          oa.endpoints.push_back(
              UsbEndpoint{ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize, ep.bInterval});
        }
        oi.alt_settings.push_back(std::move(oa));
      }
      out.interfaces.push_back(std::move(oi));
    }
    // The descriptor belongs to the caller of libusb and may be freed only now that everything has
    // been copied out of it.
    libusb_free_config_descriptor(c);
    return out;
  }

  Result<std::unique_ptr<UsbDeviceHandle>> open() override {
    libusb_device_handle* h = nullptr;
    const int r = libusb_open(d_, &h);
    if (r < 0) return lu_error(r, "open");
    // The new object takes over the handle and closes it. libusb keeps its own reference to the
    // device while a handle is open, so the handle may outlive this LibusbDevice.
    return std::unique_ptr<UsbDeviceHandle>(std::make_unique<LibusbHandle>(h));
  }

 private:
  libusb_device* d_;
};

class LibusbBackend final : public Usb {
 public:
  Result<std::vector<std::shared_ptr<UsbDevice>>> list_devices() override {
    std::vector<std::shared_ptr<UsbDevice>> out;
    libusb_context* ctx = context();
    if (ctx == nullptr) return out;  // no USB support on this machine: nothing attached
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    if (n < 0) return lu_error(static_cast<int>(n), "device list");
    // Each wrapper takes its reference while the list still holds one.
    for (ssize_t i = 0; i < n; ++i) out.push_back(std::make_shared<LibusbDevice>(list[i]));
    // The 1 also drops the list's reference on each device, so this must come after the wrappers
    // are built; those devices then live as long as their wrappers.
    libusb_free_device_list(list, 1);
    return out;
  }
};

}  // namespace

// Making the backend does not start libusb; the first list_devices call does, through context().
std::unique_ptr<Usb> make_libusb_usb() { return std::make_unique<LibusbBackend>(); }

}  // namespace oskelo::platform
