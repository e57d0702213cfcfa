// The system MIDI backend on RtMidi (ALSA sequencer here). SysEx, timing and active sensing
// are passed through; no RtMidiError escapes; a machine without a sequencer has no ports.
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <rtmidi/RtMidi.h>

#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

// RtMidi reports through this callback instead of printing or throwing once it is set. The
// text of the last error of the current call is kept for the error value we return.
struct ErrorSink {
  std::string text;
  bool failed = false;
};
void on_rtmidi_error(RtMidiError::Type type, const std::string& text, void* user) {
  auto* sink = static_cast<ErrorSink*>(user);
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  sink->failed = true;
  sink->text = text;
}

// Without a sequencer device RtMidi would print ALSA's complaints before any callback can be
// set (they come from its constructor), so we do not construct it at all.
bool sequencer_available() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

// Input buffers: 64 KiB each, 16 of them, set before opening so long SysEx dumps fit.
constexpr unsigned kInputBufferSize = 65536;
constexpr unsigned kInputBufferCount = 16;

template <class Api>
Result<std::unique_ptr<Api>> make_api(ErrorSink& sink) {
  try {
    auto api = std::make_unique<Api>(RtMidi::LINUX_ALSA, "oskelo");
    api->setErrorCallback(&on_rtmidi_error, &sink);
    return api;
  } catch (const RtMidiError& e) {
    return Error(std::string("MIDI unavailable: ") + e.getMessage());
  } catch (const std::exception& e) {
    return Error(std::string("MIDI unavailable: ") + e.what());
  }
}

// Port lists come from one long-lived client per direction (made at the first list, kept for
// the process), so polling the list every second does not create a sequencer client each time.
template <class Api>
Result<std::vector<MidiPortInfo>> list_ports() {
  std::vector<MidiPortInfo> out;
  if (!sequencer_available()) return out;
  static std::mutex mu;
  static ErrorSink* sink = new ErrorSink();
  static Api* api = nullptr;
  std::lock_guard lock(mu);
  if (api == nullptr) {
    OSK_TRY(auto made, make_api<Api>(*sink));
    api = made.release();
  }
  try {
    const unsigned n = api->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      sink->failed = false;
      std::string name = api->getPortName(i);
      MidiPortInfo info;
      info.index = i;
      if (!sink->failed && !name.empty()) info.name = std::move(name);
      out.push_back(std::move(info));
    }
  } catch (const std::exception& e) {
    return Error(std::string("MIDI port list failed: ") + e.what());
  }
  return out;
}

// Opens `port` on `api` after checking that the port at that index still has its name.
template <class Api>
Status open_checked(Api& api, ErrorSink& sink, const MidiPortInfo& port) {
  try {
    sink.failed = false;
    if (port.index >= api.getPortCount()) return Error("MIDI port is gone");
    const std::string name = api.getPortName(static_cast<unsigned>(port.index));
    const std::optional<std::string> now =
        sink.failed || name.empty() ? std::nullopt : std::optional(name);
    if (now != port.name) return Error("MIDI port changed since it was listed");
    sink.failed = false;
    api.openPort(static_cast<unsigned>(port.index), "oskelo");
    if (sink.failed || !api.isPortOpen()) {
      return Error(sink.text.empty() ? std::string("could not open MIDI port") : sink.text);
    }
  } catch (const std::exception& e) {
    return Error(std::string("could not open MIDI port: ") + e.what());
  }
  return {};
}

class RtMidiInput final : public MidiInput {
 public:
  RtMidiInput(std::unique_ptr<ErrorSink> sink, std::unique_ptr<RtMidiIn> in,
              MidiInputCallback cb)
      : sink_(std::move(sink)), in_(std::move(in)), cb_(std::move(cb)) {}
  ~RtMidiInput() override {
    try {
      // closePort joins the input thread, so no callback runs once it returns.
      in_->closePort();
    } catch (...) {
    }
  }
  static void trampoline(double, std::vector<unsigned char>* message, void* user) {
    if (message == nullptr || message->empty()) return;
    static_cast<RtMidiInput*>(user)->cb_(std::span<const std::uint8_t>(message->data(), message->size()));
  }
  Status start() {
    try {
      in_->setCallback(&RtMidiInput::trampoline, this);
    } catch (const std::exception& e) {
      return Error(std::string("could not start MIDI input: ") + e.what());
    }
    return {};
  }
  RtMidiIn& api() { return *in_; }
  ErrorSink& sink() { return *sink_; }

 private:
  std::unique_ptr<ErrorSink> sink_;
  std::unique_ptr<RtMidiIn> in_;
  MidiInputCallback cb_;
};

class RtMidiOutput final : public MidiOutput {
 public:
  RtMidiOutput(std::unique_ptr<ErrorSink> sink, std::unique_ptr<RtMidiOut> out)
      : sink_(std::move(sink)), out_(std::move(out)) {}
  ~RtMidiOutput() override {
    try {
      out_->closePort();
    } catch (...) {
    }
  }
  Status send(std::span<const std::uint8_t> message) override {
    std::lock_guard lock(mu_);
    try {
      sink_->failed = false;
      out_->sendMessage(message.data(), message.size());
      if (sink_->failed) return Error(sink_->text);
    } catch (const std::exception& e) {
      return Error(std::string("MIDI send failed: ") + e.what());
    }
    return {};
  }

 private:
  std::mutex mu_;  // RtMidiOut is not safe for concurrent sends
  std::unique_ptr<ErrorSink> sink_;
  std::unique_ptr<RtMidiOut> out_;
};

class RtMidiBackend final : public Midi {
 public:
  Result<std::vector<MidiPortInfo>> list_inputs() override { return list_ports<RtMidiIn>(); }
  Result<std::vector<MidiPortInfo>> list_outputs() override { return list_ports<RtMidiOut>(); }

  Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port,
                                                MidiInputCallback callback) override {
    if (!sequencer_available()) return Error("MIDI unavailable: no sequencer");
    auto sink = std::make_unique<ErrorSink>();
    OSK_TRY(auto in, make_api<RtMidiIn>(*sink));
    try {
      in->ignoreTypes(false, false, false);
      in->setBufferSize(kInputBufferSize, kInputBufferCount);
    } catch (const std::exception& e) {
      return Error(std::string("could not set up MIDI input: ") + e.what());
    }
    auto input = std::make_unique<RtMidiInput>(std::move(sink), std::move(in), std::move(callback));
    // The callback is installed before the port opens, so nothing delivered is lost.
    OSK_TRY_STATUS(input->start());
    OSK_TRY_STATUS(open_checked(input->api(), input->sink(), port));
    return std::unique_ptr<MidiInput>(std::move(input));
  }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port) override {
    if (!sequencer_available()) return Error("MIDI unavailable: no sequencer");
    auto sink = std::make_unique<ErrorSink>();
    OSK_TRY(auto out, make_api<RtMidiOut>(*sink));
    OSK_TRY_STATUS(open_checked(*out, *sink, port));
    return std::unique_ptr<MidiOutput>(std::make_unique<RtMidiOutput>(std::move(sink), std::move(out)));
  }
};

}  // namespace

std::unique_ptr<Midi> make_rtmidi_midi() { return std::make_unique<RtMidiBackend>(); }

}  // namespace oskelo::platform
