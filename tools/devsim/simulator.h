// The devsim server: serves simulated devices on a Unix-domain socket with the JSON-lines
// protocol of docs/devsim-protocol.md. Tests run it in-process (a thread serving a socket in a
// temporary folder); the oskelo-devsim program runs the same class.
//
//   devsim::Simulator sim;
//   auto darnok = std::make_shared<MyDarnok>();
//   sim.add(darnok);
//   ASSERT_TRUE(sim.start(dir / "devsim.sock"));
//   setenv("OSKELO_DEVSIM", path, 1);   // before the library's first seam use
//   ... a2(...) ...
//   sim.stop();                         // also done by the destructor
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/sim_device.h"
#include "base/json.h"
#include "base/result.h"

namespace oskelo::devsim {

// Faults of the simulator as a whole (the --fault option without a device before it):
//   "usb-list-fails"   the USB device list fails with IO
//   "midi-list-fails"  both MIDI port lists fail with IO
//   "pipe-create-fails" creating a pipe fails with OTHER
//   "pipe-corrupts"    every relayed piece of pipe data arrives with its last byte inverted
//   "pipe-truncates"   every relayed piece of pipe data arrives without its last byte
inline constexpr std::string_view kFaultUsbListFails = "usb-list-fails";
inline constexpr std::string_view kFaultMidiListFails = "midi-list-fails";
inline constexpr std::string_view kFaultPipeCreateFails = "pipe-create-fails";
inline constexpr std::string_view kFaultPipeCorrupts = "pipe-corrupts";
inline constexpr std::string_view kFaultPipeTruncates = "pipe-truncates";

class Simulator {
 public:
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds `socket_path` (a stale socket file there is replaced) and serves it on a thread of
  // its own until stop(). Fails when the socket cannot be bound.
  Status start(const std::filesystem::path& socket_path);
  // Closes the socket and every connection; waits for the serving threads to end.
  void stop();
  // Closes every host connection at once, without answering pending calls: a simulator that
  // disappears. The socket stays open for new connections.
  void drop_connections();

  // Devices may be added and removed while the simulator runs; lists follow at once. A device's
  // companions (SimDevice::companions) come and go with it.
  void add(std::shared_ptr<SimDevice> device);
  void remove(const std::shared_ptr<SimDevice>& device);
  void clear();
  void add_fault(std::string_view name);
  void clear_faults();

  // Counters a test can check, by request name ("usb.open", "midi.send", ...): how many the
  // simulator has received since start.
  std::uint64_t request_count(std::string_view op) const;

  // Blocks (real time, at most `timeout`) until a host has `count` MIDI inputs open.
  bool wait_for_open_inputs(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oskelo::devsim
