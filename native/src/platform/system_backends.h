// The system backends of the seams (private to the platform folder).
#pragma once

#include <memory>

#include "platform/drives.h"
#include "platform/midi.h"
#include "platform/pipes.h"
#include "platform/scsi.h"
#include "platform/usb.h"

namespace oskelo::platform {

std::unique_ptr<Midi> make_rtmidi_midi();
std::unique_ptr<Usb> make_libusb_usb();
std::unique_ptr<Scsi> make_sg_scsi();
std::unique_ptr<Drives> make_mount_table_drives();
std::unique_ptr<Pipes> make_fifo_pipes();

}  // namespace oskelo::platform
