// The simulated DFU-family devices' ports and USB identity around their SysEx side.
#include "devsim/dfu_family_sim.h"

#include "oskelo_device_table.h"

namespace oskelo::devsim {
namespace {

// The models that speak the link: the family's rows that their boot loader names (the fifth
// model has no runtime face of its own).
bool speaks_the_link(const DeviceModel& m) { return m.family == DeviceFamily::dfu_family && m.loader_model != 0; }

}  // namespace

DfuFamilySim::DfuFamilySim(Config config, DfuFamilyDevice::Model model)
    : IdentityDevice(std::move(config)),
      device_(std::move(model), [this](DfuFamilyDevice::Bytes bytes) { emit_midi(0, std::move(bytes)); }) {}

std::vector<std::optional<std::string>> DfuFamilySim::midi_inputs() const {
  return attached() ? IdentityDevice::midi_inputs() : std::vector<std::optional<std::string>>{};
}

std::vector<std::optional<std::string>> DfuFamilySim::midi_outputs() const {
  return attached() ? IdentityDevice::midi_outputs() : std::vector<std::optional<std::string>>{};
}

std::optional<SimUsbIdentity> DfuFamilySim::usb_identity() const {
  return attached() ? IdentityDevice::usb_identity() : std::nullopt;
}

void DfuFamilySim::on_midi(std::size_t port, std::span<const std::uint8_t> message) {
  if (port == 0 && attached()) device_.on_host_message(message);
}

Result<std::shared_ptr<SimDevice>> make_dfu_family_sim(const DeviceDescription& wanted) {
  OSK_TRY(IdentityDevice::Config config, builtin_identity(wanted));
  std::shared_ptr<SimDevice> out;
  if (config.inputs.empty() && config.outputs.empty()) {
    out = std::make_shared<IdentityDevice>(std::move(config));
  } else {
    std::uint8_t kind = kKindDarnok;
    for (const DeviceModel& m : kDeviceModels) {
      if (speaks_the_link(m) && wanted.kind == m.key) kind = m.code;
    }
    auto sim = std::make_shared<DfuFamilySim>(std::move(config), DfuFamilyDevice::model_of(kind));
    for (const std::string& f : wanted.faults) {
      if (f == kFaultLinkMute) sim->device().set_mute(true);
      if (f == kFaultLinkSplitDeliveries) sim->device().split_deliveries(5);
      if (f == kFaultLinkRepeatReplies) sim->device().repeat_replies(true);
    }
    out = std::move(sim);
  }
  for (const std::string& f : wanted.faults) out->add_fault(f);
  return out;
}

void register_dfu_family_sim() {
  for (const DeviceModel& m : kDeviceModels) {
    if (!speaks_the_link(m)) continue;
    register_device_kind(std::string(m.key),
                         "runtime (default), dfu; faults link-mute, link-split-deliveries, link-repeat-replies, "
                         "midi-input-busy",
                         make_dfu_family_sim);
  }
}

}  // namespace oskelo::devsim
