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
#include "devsim/simulator.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: oskelo-devsim --socket PATH [--device KIND[:MODE][,KEY=VALUE]...] "
         "[--fault NAME]...\n\n"
         "device kinds and their modes:\n"
      << oskelo::devsim::catalog_help()
      << "\noptions of a device: vid, pid, bus, address, product, port, model\n"
         "faults of the simulator (before any --device): usb-list-fails, midi-list-fails,\n"
         "  pipe-create-fails, pipe-corrupts, pipe-truncates\n"
         "faults of a device (after it): usb-open-access, usb-open-not-found,\n"
         "  usb-descriptor-unreadable, usb-config-unreadable, product-string-unreadable,\n"
         "  midi-names-unreadable, vanish-on-usb-open, model-query-pipe, short-answer\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace oskelo::devsim;
  std::string socket;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "oskelo-devsim: missing value for " << arg << "\n";
      usage(std::cerr);
      return 2;
    }
    if (arg == "--socket") {
      socket = argv[++i];
    } else {
      rest.push_back(arg);
      rest.emplace_back(argv[++i]);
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
  if (auto s = add_from_arguments(sim, rest); !s) {
    std::cerr << "oskelo-devsim: " << s.error().message << "\n";
    usage(std::cerr);
    return 2;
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
