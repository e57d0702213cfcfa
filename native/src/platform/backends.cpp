// The process-wide seam instances: the devsim backends when OSKELO_DEVSIM names a socket,
// otherwise the system backends. Each is chosen once, at first use, and lives as long as the
// process (never destroyed, so no thread of theirs is torn down under a late caller).
#include <cstdlib>
#include <memory>

#include "platform/devsim_backends.h"
#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

// The devsim connection all five seams share, or nullptr when OSKELO_DEVSIM is unset or empty.
std::shared_ptr<DevsimConnection> devsim_connection() {
  static std::shared_ptr<DevsimConnection>* conn = [] {
    const char* path = std::getenv("OSKELO_DEVSIM");
    if (path == nullptr || *path == '\0') return new std::shared_ptr<DevsimConnection>();
    DevsimConnection::Options options;
    options.socket = path;
    return new std::shared_ptr<DevsimConnection>(std::make_shared<DevsimConnection>(options));
  }();
  return *conn;
}

template <class Seam, class MakeDevsim, class MakeSystem>
Seam& choose(MakeDevsim make_devsim, MakeSystem make_system) {
  auto conn = devsim_connection();
  std::unique_ptr<Seam> seam = conn ? make_devsim(std::move(conn)) : make_system();
  return *seam.release();
}

}  // namespace

void devsim_settle() {
  if (auto conn = devsim_connection()) conn->settle();
}

Midi& midi() {
  // The simulator refuses a second open of an input by itself, as the systems the devices were
  // built for do; the system backend is made to.
  static Midi& m = choose<Midi>(make_devsim_midi, [] { return with_exclusive_inputs(make_rtmidi_midi()); });
  return m;
}
Usb& usb() {
  static Usb& u = choose<Usb>(make_devsim_usb, make_libusb_usb);
  return u;
}
Scsi& scsi() {
  static Scsi& s = choose<Scsi>(make_devsim_scsi, make_sg_scsi);
  return s;
}
Drives& drives() {
  static Drives& d = choose<Drives>(make_devsim_drives, make_mount_table_drives);
  return d;
}
Pipes& pipes() {
  static Pipes& p = choose<Pipes>(make_devsim_pipes, make_fifo_pipes);
  return p;
}

}  // namespace oskelo::platform
