// The simulated DFU-family devices' ports and USB identity around their SysEx side.
#include "devsim/dfu_family_sim.h"

#include <algorithm>
#include <optional>
#include <string>

#include "oskelo_device_table.h"

namespace oskelo::devsim {
namespace {

// The models that speak the link: the family's rows that their boot loader names (the fifth
// model has no runtime face of its own).
bool speaks_the_link(const DeviceModel& m) { return m.family == DeviceFamily::dfu_family && m.loader_model != 0; }

// The version text of a signed image ("OUM0", its length at byte 36, the text from byte 37).
std::optional<std::string> signed_image_version(const std::vector<std::uint8_t>& image) {
  constexpr std::size_t kLengthAt = 36;
  if (image.size() <= kLengthAt || !std::equal(image.begin(), image.begin() + 4, "OUM0")) return std::nullopt;
  const std::size_t length = image[kLengthAt];
  if (length == 0 || image.size() < kLengthAt + 1 + length) return std::nullopt;
  return std::string(image.begin() + kLengthAt + 1, image.begin() + static_cast<std::ptrdiff_t>(kLengthAt + 1 + length));
}

}  // namespace

DfuFamilySim::DfuFamilySim(Config config, DfuFamilyDevice::Model model, std::shared_ptr<DfuFamilyLoaderSim> loader)
    : ReenumeratingDevice(std::move(config), true),
      device_(std::move(model), [this](DfuFamilyDevice::Bytes bytes) { emit_midi(0, std::move(bytes)); }),
      loader_(std::move(loader)) {
  if (!loader_) return;
  device_.set_enter_dfu_handler([this] { restart(); });
  set_restart_handler([this] {
    if (!has_fault(kFaultNeverReenumerates)) loader_->attach();
  });
  loader_->set_restart_handler([this] {
    // The new firmware runs and tells its version: the text of a signed image's header.
    if (const auto version = signed_image_version(loader_->flash())) device_.set_runtime_version(*version);
    attach();
  });
}

DfuFamilySim::~DfuFamilySim() {
  // A test may hold on to the loader after this face is gone.
  if (loader_) loader_->set_restart_handler(nullptr);
}

std::vector<std::shared_ptr<SimDevice>> DfuFamilySim::companions() const {
  if (!loader_) return {};
  return {loader_};
}

void DfuFamilySim::on_midi(std::size_t port, std::span<const std::uint8_t> message) {
  if (port == 0 && attached()) device_.on_host_message(message);
}

Result<std::shared_ptr<SimDevice>> make_dfu_family_sim(const DeviceDescription& wanted) {
  const auto make_runtime = [&](IdentityDevice::Config config) -> Result<std::shared_ptr<SimDevice>> {
    std::uint8_t kind = kKindDarnok;
    for (const DeviceModel& m : kDeviceModels) {
      if (speaks_the_link(m) && wanted.kind == m.key) kind = m.code;
    }
    // The boot loader has the DFU-mode identity of the model and the device's faults.
    DeviceDescription loader_description{wanted.kind, "dfu", {}, wanted.faults};
    OSK_TRY(IdentityDevice::Config loader_config, builtin_identity(loader_description));
    auto loader = std::make_shared<DfuFamilyLoaderSim>(std::move(loader_config), false);
    for (const std::string& f : wanted.faults) loader->add_fault(f);
    auto sim = std::make_shared<DfuFamilySim>(std::move(config), DfuFamilyDevice::model_of(kind), std::move(loader));
    for (const std::string& f : wanted.faults) {
      if (f == kFaultLinkMute) sim->device().set_mute(true);
      if (f == kFaultLinkSplitDeliveries) sim->device().split_deliveries(5);
      if (f == kFaultLinkRepeatReplies) sim->device().repeat_replies(true);
    }
    return std::shared_ptr<SimDevice>(std::move(sim));
  };
  const auto make_loader = [](IdentityDevice::Config config) -> Result<std::shared_ptr<SimDevice>> {
    return std::shared_ptr<SimDevice>(std::make_shared<DfuFamilyLoaderSim>(std::move(config)));
  };
  return make_ported_device(wanted, make_runtime, make_loader);
}

void register_dfu_family_sim() {
  for (const DeviceModel& m : kDeviceModels) {
    if (!speaks_the_link(m)) continue;
    register_device_kind(std::string(m.key),
                         "runtime (default), dfu; faults link-mute, link-split-deliveries, link-repeat-replies, "
                         "never-reenumerates, the loader's (fdu1-off, dfu-off, ...), "
                         "midi-input-busy",
                         make_dfu_family_sim);
  }
}

}  // namespace oskelo::devsim
