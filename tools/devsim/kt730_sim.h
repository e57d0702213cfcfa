// The simulated KT730 as a devsim device: a controller with several MIDI port pairs, of which
// one speaks the KT730 protocol (Kt730Device), that leaves for its boot loader on the detach
// command and then shows the loader's disk (Kt730Loader) instead of its ports; starting the
// application from the loader brings the ports back. Registered as `--device kt730`.
#pragma once

#include <memory>

#include "devsim/catalog.h"
#include "devsim/kt730_device.h"
#include "devsim/kt730_loader.h"

namespace oskelo::devsim {

// Command-line faults of the simulated KT730 (after `--device kt730`); each lasts for good:
//   "kt730-silent"           answers nothing, the identify probe included
//   "kt730-status-error"     every reply but identify carries status 1
//   "kt730-split"            every reply but identify in two deliveries, stray bytes first
//   "kt730-stale"            every reply but identify followed by a leftover for the next seq
//   "kt730-wrong-seq"        decoys (other seq, other command, bad checksum) before each reply
//   "kt730-bad-checksum"     every reply but identify has a bad checksum
//   "uboot-no-disk"          after the detach the loader's disk never appears
//   "uboot-erase-fails"      every 64 KiB erase answers status 3
//   "uboot-verify-mismatch"  flash reads give the byte at 0x1000 inverted
//   "uboot-dead-loader"      the jump to the loaded loader starts nothing
inline constexpr std::string_view kFaultKt730Silent = "kt730-silent";
inline constexpr std::string_view kFaultKt730StatusError = "kt730-status-error";
inline constexpr std::string_view kFaultKt730Split = "kt730-split";
inline constexpr std::string_view kFaultKt730Stale = "kt730-stale";
inline constexpr std::string_view kFaultKt730WrongSeq = "kt730-wrong-seq";
inline constexpr std::string_view kFaultKt730BadChecksum = "kt730-bad-checksum";
inline constexpr std::string_view kFaultUbootNoDisk = "uboot-no-disk";
inline constexpr std::string_view kFaultUbootEraseFails = "uboot-erase-fails";
inline constexpr std::string_view kFaultUbootVerifyMismatch = "uboot-verify-mismatch";
inline constexpr std::string_view kFaultUbootDeadLoader = "uboot-dead-loader";

class Kt730Sim final : public IdentityDevice {
 public:
  enum class Mode { kRuntime, kLoader };

  // `answer_port`: the index of the port pair (input and output alike) that speaks the protocol.
  Kt730Sim(Config config, std::size_t answer_port) : Kt730Sim(std::move(config), answer_port, Kt730LoaderOptions{}) {}
  Kt730Sim(Config config, std::size_t answer_port, Kt730LoaderOptions loader);

  // The device sides for tests. Lock state_mutex() around use of the loader while the host may
  // be talking to it; the controller locks itself.
  Kt730Device& device() { return device_; }
  Kt730Loader& loader() { return loader_; }
  Mode mode() const;
  // Back to the running controller with factory content and the loader as built, without
  // faults or logged commands; the flash keeps its bytes.
  void reset();
  // A copy of the flash, taken under the state lock.
  Kt730Loader::Bytes flash() const;

  std::vector<std::optional<std::string>> midi_inputs() const override;
  std::vector<std::optional<std::string>> midi_outputs() const override;
  std::vector<SimDisk> disks() const override;
  void on_midi(std::size_t port, std::span<const std::uint8_t> message) override;
  Result<platform::ScsiResult> on_scsi(const std::string& path, const platform::ScsiCommand& command) override;

 private:
  void enter_loader();

  std::size_t answer_port_;
  Kt730LoaderOptions loader_options_;
  Kt730Device device_;
  Kt730Loader loader_;
  Mode mode_ = Mode::kRuntime;
};

// A KT730 as the command line asks for it: kind "kt730", options of the catalog (port=NAME for a single pair) and
// answer=N (the answering pair, default the last), ports=N (N pairs "KT730 MIDI 1".."N").
Result<std::shared_ptr<SimDevice>> make_kt730_sim(const DeviceDescription& asked);

// Replaces the identity-only "kt730" of the catalog with this simulator (families.cpp).
void register_kt730_sim();

}  // namespace oskelo::devsim
