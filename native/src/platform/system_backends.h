// The system backends of the seams (private to the platform folder).
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/drives.h"
#include "platform/midi.h"
#include "platform/pipes.h"
#include "platform/scsi.h"
#include "platform/usb.h"

namespace oskelo::platform {

std::unique_ptr<Midi> make_rtmidi_midi();
// `backend` with every input port open at most once in the process: a second open of a port
// that is still open fails with kMidiInputAlreadyOpen until the first is closed.
std::unique_ptr<Midi> with_exclusive_inputs(std::unique_ptr<Midi> backend);
inline constexpr std::string_view kMidiInputAlreadyOpen = "could not open MIDI input port: the port is already open";
std::unique_ptr<Usb> make_libusb_usb();
std::unique_ptr<Scsi> make_sg_scsi();
std::unique_ptr<Drives> make_mount_table_drives();
std::unique_ptr<Pipes> make_fifo_pipes();

// The folder (mode 0700, made once per process) that holds this process's FIFOs; empty when it
// cannot be made.
const std::filesystem::path& private_pipe_folder();

}  // namespace oskelo::platform
