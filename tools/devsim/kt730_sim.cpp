// The simulated KT730's ports, modes and disk around its controller and loader.
#include "devsim/kt730_sim.h"

#include <charconv>
#include <limits>

namespace oskelo::devsim {

// loader_options_ copies the options before loader_ moves them away; members initialise in
// declaration order, so loader_options_ has to stay declared ahead of loader_. The copy is what
// reset() restores after a test has edited the loader's own options.
Kt730Sim::Kt730Sim(Config config, std::size_t answer_port, Kt730Loader::Options loader)
    : IdentityDevice(std::move(config)),
      answer_port_(answer_port),
      loader_options_(loader),
      device_([this](Kt730Device::Bytes bytes) { emit_midi(answer_port_, std::move(bytes)); }),
      loader_(std::move(loader)) {
  device_.on_detach([this] {
    std::lock_guard lock(state_mutex());
    enter_loader();
  });
}

// The caller holds the state lock. Every entry restarts the loader in ROM, so the host has to load
// the flashing loader again after each detach.
void Kt730Sim::enter_loader() {
  mode_ = Mode::kLoader;
  loader_.enter_rom();
}

Kt730Sim::Mode Kt730Sim::mode() const {
  std::lock_guard lock(state_mutex());
  return mode_;
}

// The loader object is kept rather than rebuilt, which is why its flash survives. Its stage and
// RAM are left as they are too; the next enter_loader() starts those over.
void Kt730Sim::reset() {
  std::lock_guard lock(state_mutex());
  mode_ = Mode::kRuntime;
  device_.reset();
  loader_.faults() = {};
  loader_.options() = loader_options_;
  loader_.clear_commands();
}

Kt730Loader::Bytes Kt730Sim::flash() const {
  std::lock_guard lock(state_mutex());
  return loader_.flash();
}

// In loader mode the host loses every port, not just the answering pair.
std::vector<std::optional<std::string>> Kt730Sim::midi_inputs() const {
  return mode_ == Mode::kRuntime ? IdentityDevice::midi_inputs() : std::vector<std::optional<std::string>>{};
}

std::vector<std::optional<std::string>> Kt730Sim::midi_outputs() const {
  return mode_ == Mode::kRuntime ? IdentityDevice::midi_outputs() : std::vector<std::optional<std::string>>{};
}

// Path and product are asked of the loader on each call, so a disk that re-enumerates after the
// jump shows up in the next listing.
std::vector<SimDisk> Kt730Sim::disks() const {
  if (mode_ != Mode::kLoader || loader_.faults().no_disk) return {};
  return {SimDisk{loader_.path(), loader_.options().vendor, loader_.product(), "1.00", true}};
}

void Kt730Sim::on_midi(std::size_t port, std::span<const std::uint8_t> message) {
  if (mode_ == Mode::kRuntime && port == answer_port_) device_.on_host_message(message);
}

Result<platform::ScsiResult> Kt730Sim::on_scsi(const std::string& path, const platform::ScsiCommand& command) {
  // The same condition as in disks(): a disk that is not listed cannot be reached by a remembered
  // path either.
  if (mode_ != Mode::kLoader || loader_.faults().no_disk) {
    return platform::usb_error(platform::UsbErrorKind::kNoDevice, "the disk is gone");
  }
  bool ran = false;
  auto r = loader_.execute(path, command, ran);
  // The mode changes only after execute() has produced its result, so the command that starts the
  // application still gets its answer.
  if (ran) mode_ = Mode::kRuntime;  // the application starts: the disk goes, the ports come back
  return r;
}

namespace {

// An absent option gives nullopt, so the caller can apply its default. Text that is not wholly a
// number ("4x", "-1", empty) gives the largest size_t, which fails the callers' range checks and
// so becomes their error message.
std::optional<std::size_t> number_option(const DeviceDescription& asked, const char* key) {
  const auto it = asked.options.find(key);
  if (it == asked.options.end()) return std::nullopt;
  std::size_t v = 0;
  const auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
  if (ec != std::errc() || end != it->second.data() + it->second.size()) return std::numeric_limits<std::size_t>::max();
  return v;
}

}  // namespace

Result<std::shared_ptr<SimDevice>> make_kt730_sim(const DeviceDescription& asked) {
  OSK_TRY(IdentityDevice::Config config, builtin_identity(asked));
  if (const auto n = number_option(asked, "ports")) {
    if (*n == 0 || *n > 16) return Error("kt730: ports is 1 to 16");
    config.inputs.clear();
    for (std::size_t i = 1; i <= *n; ++i) config.inputs.push_back("KT730 MIDI " + std::to_string(i));
    config.outputs = config.inputs;
  }
  const std::size_t pairs = std::min(config.inputs.size(), config.outputs.size());
  // Zero-based: ports=4 defaults to answer 3, and answer=4 is refused. With no pairs at all, pairs
  // - 1 wraps to the largest value and the check below refuses that as well.
  const std::size_t answer = number_option(asked, "answer").value_or(pairs - 1);
  if (answer >= pairs) return Error("kt730: answer names one of the device's " + std::to_string(pairs) + " port pairs");
  auto sim = std::make_shared<Kt730Sim>(std::move(config), answer);
  using Kind = Kt730Device::FaultKind;
  const auto forever = [&](Kind kind) {
    sim->device().add_fault(Kt730Device::Fault::on(kind, 0, std::numeric_limits<unsigned>::max()));
  };
  // Each name is tested on its own, so several faults can be combined. The loader faults set here
  // last until reset() clears them.
  for (const std::string& f : asked.faults) {
    if (f == kFaultKt730Silent) sim->device().set_silent(true);
    if (f == kFaultKt730StatusError) forever(Kind::kStatus);
    if (f == kFaultKt730Split) forever(Kind::kSplit);
    if (f == kFaultKt730Stale) forever(Kind::kStale);
    if (f == kFaultKt730WrongSeq) forever(Kind::kDecoys);
    if (f == kFaultKt730BadChecksum) forever(Kind::kBadChecksum);
    if (f == kFaultUbootEraseFails) sim->loader().faults().erase_status = 3;
    if (f == kFaultUbootVerifyMismatch) sim->loader().faults().corrupt_reads = 0x1000;
    if (f == kFaultUbootDeadLoader) sim->loader().faults().dead_loader = true;
    if (f == kFaultUbootNoDisk) sim->loader().faults().no_disk = true;
    sim->add_fault(f);
  }
  return std::shared_ptr<SimDevice>(std::move(sim));
}

void register_kt730_sim() {
  register_device_kind("kt730",
                       "runtime (default); options ports=N, answer=N; faults kt730-silent, kt730-status-error, "
                       "kt730-split, kt730-stale, kt730-wrong-seq, kt730-bad-checksum, uboot-no-disk, "
                       "uboot-erase-fails, uboot-verify-mismatch, uboot-dead-loader",
                       make_kt730_sim);
}

}  // namespace oskelo::devsim
