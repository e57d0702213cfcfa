// MIDI inputs that open once: a second open of an input port this process holds is refused.
//
// Some MIDI systems let any number of clients open one input port and hand each of them every
// message; others refuse the second open. The DFU-family link relies on the refusal: every
// operation opens its own link, and an operation that starts while another talks to the device
// must fail on the input port rather than send its requests between the other's and take its
// replies. This wrapper gives every backend the refusing behaviour within the process.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

// The input ports open now, by name (the system's names tell ports apart), or by index for a
// port whose name could not be read.
struct HeldPorts {
  std::mutex mutex;
  std::set<std::string> keys;

  bool claim(const std::string& key) {
    std::lock_guard lock(mutex);
    return keys.insert(key).second;
  }
  void release(const std::string& key) {
    std::lock_guard lock(mutex);
    keys.erase(key);
  }
};

std::string key_of(const MidiPortInfo& port) {
  return port.name ? "name:" + *port.name : "index:" + std::to_string(port.index);
}

class HeldInput final : public MidiInput {
 public:
  HeldInput(std::unique_ptr<MidiInput> inner, std::shared_ptr<HeldPorts> held, std::string key)
      : inner_(std::move(inner)), held_(std::move(held)), key_(std::move(key)) {}
  ~HeldInput() override {
    inner_.reset();  // closed before the port may be opened again
    held_->release(key_);
  }

 private:
  std::unique_ptr<MidiInput> inner_;
  std::shared_ptr<HeldPorts> held_;
  std::string key_;
};

class ExclusiveInputs final : public Midi {
 public:
  explicit ExclusiveInputs(std::unique_ptr<Midi> inner) : inner_(std::move(inner)) {}

  Result<std::vector<MidiPortInfo>> list_inputs() override { return inner_->list_inputs(); }
  Result<std::vector<MidiPortInfo>> list_outputs() override { return inner_->list_outputs(); }

  Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port, MidiInputCallback callback) override {
    std::string key = key_of(port);
    if (!held_->claim(key)) return Error(std::string(kMidiInputAlreadyOpen));
    auto opened = inner_->open_input(port, std::move(callback));
    if (!opened) {
      held_->release(key);
      return std::move(opened).error();
    }
    return std::unique_ptr<MidiInput>(std::make_unique<HeldInput>(std::move(*opened), held_, std::move(key)));
  }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port) override {
    return inner_->open_output(port);
  }

 private:
  std::unique_ptr<Midi> inner_;
  std::shared_ptr<HeldPorts> held_ = std::make_shared<HeldPorts>();  // outlives inputs handed out
};

}  // namespace

std::unique_ptr<Midi> with_exclusive_inputs(std::unique_ptr<Midi> backend) {
  return std::make_unique<ExclusiveInputs>(std::move(backend));
}

}  // namespace oskelo::platform
