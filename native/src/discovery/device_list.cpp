// Device discovery: which of our devices are connected, over USB and MIDI.
#include "discovery/device_list.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "dfu_family/ports.h"
#include "dfu_family/presence.h"
#include "discovery/matchers.h"
#include "pirodaxe/presence.h"
#include "platform/midi.h"
#include "platform/usb.h"
#include "base/bytes.h"

namespace oskelo {
namespace {

using platform::UsbDevice;
using std::chrono::milliseconds;

// The DFU-family loader's model query: vendor request in, 8 bytes, the model number in the
// first two (little-endian).
constexpr std::uint8_t kModelQueryRequestType = 0xC0;
constexpr std::uint8_t kModelQueryRequest = 0xA0;
constexpr std::uint16_t kModelQueryIndex = 0x0060;
constexpr std::uint16_t kModelQueryLength = 8;
constexpr milliseconds kModelQueryTimeout{1000};
constexpr milliseconds kProductStringTimeout{100};

// The kind the model query's number names, by the device table.
std::optional<std::uint8_t> kind_of_model_number(std::uint16_t model) {
  for (const DeviceModel& m : kDeviceModels) {
    if (m.loader_model != 0 && m.loader_model == model) return m.code;
  }
  return std::nullopt;
}

// The hub-family model whose runtime product id this is, or 9.
std::uint8_t hub_kind_of_product(std::uint16_t product_id) {
  for (const DeviceModel& m : kDeviceModels) {
    if (m.family == DeviceFamily::hub && m.runtime_product == product_id) return m.code;
  }
  return kKindNone;
}

using Devices = std::vector<std::shared_ptr<UsbDevice>>;

Devices usb_devices() {
  auto list = platform::usb().list_devices();
  return list ? std::move(list).value() : Devices{};
}

std::vector<platform::MidiPortInfo> midi_outputs() {
  auto list = platform::midi().list_outputs();
  return list ? std::move(list).value() : std::vector<platform::MidiPortInfo>{};
}

// The model a DFU-family device in DFU mode reports, from the first device that answers.
std::optional<std::uint8_t> query_dfu_family_model() {
  for (const auto& d : usb_devices()) {
    if (!is_dfu_family_dfu_device(*d)) continue;
    auto handle = d->open();
    if (!handle) {
      const auto kind = platform::usb_error_kind(handle.error());
      if (kind == platform::UsbErrorKind::kNotFound || kind == platform::UsbErrorKind::kAccess) {
        continue;
      }
      return std::nullopt;
    }
    auto answer = (*handle)->control_in(kModelQueryRequestType, kModelQueryRequest, 0,
                                        kModelQueryIndex, kModelQueryLength, kModelQueryTimeout);
    handle.value().reset();  // closed before the answer is looked at
    if (!answer) {
      // A device that refuses access is skipped for the next; a stall (request not supported),
      // not-found and any other failure end the query.
      if (platform::usb_error_kind(answer.error()) == platform::UsbErrorKind::kAccess) continue;
      return std::nullopt;
    }
    if (answer->size() != kModelQueryLength) return std::nullopt;
    return kind_of_model_number(get_u16le(*answer, 0));
  }
  return std::nullopt;
}

// How the product strings of hub-family devices classified, by (bus, address, product id), so
// a device is opened for its string only once while it stays at its address.
struct ProductKindCache {
  std::mutex mu;
  std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t>, std::uint8_t> kinds;
};
ProductKindCache& product_kind_cache() {
  static ProductKindCache* cache = new ProductKindCache();  // lives as long as the process
  return *cache;
}

std::uint8_t classify_product_string(UsbDevice& device, std::uint8_t product_index) {
  if (product_index == 0) return kKindNone;
  auto handle = device.open();
  if (!handle) return kKindNone;
  const auto text =
      platform::read_string_descriptor_utf8(**handle, product_index, kProductStringTimeout);
  return text ? classify_midi_port_name(*text) : std::uint8_t{kKindNone};
}

// The hub-family model that the USB bus tells: from the product id, else from the product
// string; 9 when no device tells one.
std::uint8_t hub_kind_from_usb() {
  for (const auto& d : usb_devices()) {
    const auto desc = d->device_descriptor();
    if (!desc || !is_hub_runtime_ids(desc->vendor_id, desc->product_id)) continue;
    std::uint8_t kind = hub_kind_of_product(desc->product_id);
    if (kind == kKindNone) {
      ProductKindCache& cache = product_kind_cache();
      // Held through the string read, so concurrent enumerations read each string once.
      std::lock_guard lock(cache.mu);
      const auto key = std::make_tuple(d->bus_number(), d->device_address(), desc->product_id);
      const auto it = cache.kinds.find(key);
      if (it != cache.kinds.end()) {
        kind = it->second;
      } else {
        kind = classify_product_string(*d, desc->product_index);
        cache.kinds.emplace(key, kind);
      }
    }
    if (kind != kKindNone) return kind;
  }
  return kKindNone;
}

// The hub-family model that the MIDI output port names tell, or 9.
std::uint8_t hub_kind_from_ports() {
  const auto present = pirodaxe::pirodaxe_runtime_present();
  if (!present || !*present) return kKindNone;
  for (const platform::MidiPortInfo& p : midi_outputs()) {
    const std::string name = p.name.value_or("<unknown>");
    if (is_bluetooth_port_name(name)) continue;
    const std::uint8_t kind = classify_midi_port_name(name);
    if (kind != kKindNone) return kind;
  }
  return kKindNone;
}

bool hub_dfu_mode_present() {
  for (const auto& d : usb_devices()) {
    const auto desc = d->device_descriptor();
    if (!desc || !is_hub_dfu_ids(desc->vendor_id, desc->product_id)) continue;
    const auto config = d->active_configuration();
    if (config && has_dfu_mode_interface(*config)) return true;
  }
  return false;
}

void add_dfu_family_entry(std::vector<DeviceRecord>& out) {
  const std::uint8_t midi_kind = list_dfu_family_midi_devices();
  const bool on_midi = midi_kind != kDfuFamilyKindNone;
  if (const auto model = query_dfu_family_model()) {
    out.push_back(on_midi ? DeviceRecord{true, true, midi_kind} : DeviceRecord{false, true, *model});
    return;
  }
  const auto dfu = open_dfu_family_dfu_device();
  const bool in_dfu = dfu && *dfu;
  if (on_midi) {
    out.push_back(DeviceRecord{true, in_dfu, midi_kind});
  } else if (in_dfu) {
    // In DFU mode without an answer to the model query the model is unknown.
    out.push_back(DeviceRecord{false, true, kKindHestromid});
  }
}

void add_hub_family_entries(std::vector<DeviceRecord>& out) {
  const auto runtime = pirodaxe::pirodaxe_runtime_present();
  const auto reachable = pirodaxe::probe_pirodaxe_device();
  const bool dfu_mode = hub_dfu_mode_present();
  const std::uint8_t usb_kind = hub_kind_from_usb();
  const std::uint8_t port_kind = hub_kind_from_ports();
  if (runtime && *runtime && reachable && *reachable) {
    const std::uint8_t kind = usb_kind != kKindNone    ? usb_kind
                              : port_kind != kKindNone ? port_kind
                                                       : std::uint8_t{kKindPirodaxe};
    out.push_back(DeviceRecord{true, dfu_mode, kind});
  } else if (dfu_mode) {
    // A device in DFU mode does not tell which of the three models it is.
    for (const std::uint8_t kind : {kKindPirodaxe, kKindRuveta, kKindTolbarVenna}) {
      out.push_back(DeviceRecord{false, true, kind});
    }
  }
}

void add_kt730_entry(std::vector<DeviceRecord>& out) {
  for (const platform::MidiPortInfo& p : midi_outputs()) {
    if (is_kt730_port_name(p.name.value_or(""))) {
      out.push_back(DeviceRecord{true, false, kKindKt730});
      return;
    }
  }
}

}  // namespace

std::vector<DeviceRecord> enumerate_devices() {
  std::vector<DeviceRecord> out;
  add_dfu_family_entry(out);
  add_hub_family_entries(out);
  add_kt730_entry(out);
  return out;
}

Json write_device_list(const std::vector<DeviceRecord>& devices) {
  Json list = Json::array();
  for (const DeviceRecord& d : devices) {
    list.push_back(Json{{"dfu", d.dfu}, {"kind", std::string(device_kind_key(d.kind))}, {"midi", d.midi}});
  }
  return list;
}

DfuFamilyPresence probe_dfu_family_device() {
  const auto dfu = open_dfu_family_dfu_device();
  return DfuFamilyPresence{probe_dfu_family_midi(), dfu && *dfu};
}

}  // namespace oskelo
