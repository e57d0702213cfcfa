// The system backends of the seams (private to the platform folder).
#pragma once

#include <filesystem>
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

// The folder (mode 0700, made once per process) that holds this process's FIFOs; empty when it
// cannot be made.
const std::filesystem::path& private_pipe_folder();

}  // namespace oskelo::platform
