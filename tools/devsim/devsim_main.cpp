// oskelo-devsim: serves simulated devices on a Unix-domain socket until SIGINT or SIGTERM.
//
//   oskelo-devsim --socket PATH [--device KIND[:MODE][,KEY=VALUE]... [--fault NAME]...]...
//
// A --fault after a --device applies to that device; one before any --device applies to the
// simulator as a whole. Once serving, the program prints "serving PATH" on standard output.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "devsim/catalog.h"
#include "devsim/pirodaxe_sim.h"
#include "devsim/simulator.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: oskelo-devsim --socket PATH [--device KIND[:MODE][,KEY=VALUE]...] "
         "[--fault NAME]...\n\n"
         "device kinds and their modes:\n"
      << oskelo::devsim::catalog_help()
      << "\noptions of a device: vid, pid, bus, address, product, port, model\n"
         "faults of the simulator (before any --device): usb-list-fails, midi-list-fails\n"
         "faults of a device (after it): usb-open-access, usb-open-not-found,\n"
         "  usb-descriptor-unreadable, usb-config-unreadable, product-string-unreadable,\n"
         "  midi-names-unreadable, vanish-on-usb-open, model-query-pipe, short-answer\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace oskelo::devsim;
  register_pirodaxe_sim();
  std::string socket;
  std::vector<DeviceSpec> devices;
  std::vector<std::string> sim_faults;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    }
    const char* v = value();
    if (v == nullptr || (arg != "--socket" && arg != "--device" && arg != "--fault")) {
      std::cerr << "oskelo-devsim: " << (v == nullptr ? "missing value for " : "unknown option ")
                << arg << "\n";
      usage(std::cerr);
      return 2;
    }
    if (arg == "--socket") {
      socket = v;
    } else if (arg == "--device") {
      auto spec = parse_device_spec(v);
      if (!spec) {
        std::cerr << "oskelo-devsim: " << spec.error().message << "\n";
        return 2;
      }
      devices.push_back(std::move(spec).value());
    } else if (devices.empty()) {
      sim_faults.emplace_back(v);
    } else {
      devices.back().faults.emplace_back(v);
    }
  }
  if (socket.empty()) {
    std::cerr << "oskelo-devsim: --socket PATH is required\n";
    usage(std::cerr);
    return 2;
  }

  // Signals are taken by sigwait() below, so block them before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Simulator sim;
  for (const std::string& f : sim_faults) sim.add_fault(f);
  for (const DeviceSpec& spec : devices) {
    auto d = make_device(spec);
    if (!d) {
      std::cerr << "oskelo-devsim: " << d.error().message << "\n";
      return 2;
    }
    sim.add(std::move(d).value());
  }
  if (auto s = sim.start(socket); !s) {
    std::cerr << "oskelo-devsim: " << s.error().message << "\n";
    return 1;
  }
  std::cout << "serving " << socket << std::endl;
  int sig = 0;
  sigwait(&stop_signals, &sig);
  sim.stop();
  return 0;
}
