// A device face that comes and goes on the bus: a running device that leaves when it restarts
// into its boot loader, and the boot loader that appears in its place and leaves again once it
// has written a new image. Each face is a device of its own, so the host sees a re-enumeration:
// one identity leaves and another, with a new device id and address, arrives.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/catalog.h"

namespace oskelo::devsim {

// A running face whose switch to the boot loader takes it off the bus, but no loader appears.
inline constexpr std::string_view kFaultNeverReenumerates = "never-reenumerates";

class ReenumeratingDevice : public IdentityDevice {
 public:
  ReenumeratingDevice(Config config, bool attached) : IdentityDevice(std::move(config)), attached_(attached) {}

  void attach() { attached_.store(true); }
  void detach() { attached_.store(false); }
  bool attached() const { return attached_.load(); }

  // Called when the face restarts into the other one (with this face's state locked).
  void set_restart_handler(std::function<void()> handler) {
    std::lock_guard lock(state_mutex());
    on_restart_ = std::move(handler);
  }

  // Detached, the face shows no ports and no USB identity.
  std::vector<std::optional<std::string>> midi_inputs() const override {
    return attached() ? IdentityDevice::midi_inputs() : std::vector<std::optional<std::string>>{};
  }
  std::vector<std::optional<std::string>> midi_outputs() const override {
    return attached() ? IdentityDevice::midi_outputs() : std::vector<std::optional<std::string>>{};
  }
  std::optional<SimUsbIdentity> usb_identity() const override {
    return attached() ? IdentityDevice::usb_identity() : std::nullopt;
  }

  // Leaves the bus and lets the other face take over.
  void restart() {
    detach();
    if (on_restart_) on_restart_();
  }

 private:
  std::atomic<bool> attached_;
  std::function<void()> on_restart_;
};

}  // namespace oskelo::devsim
