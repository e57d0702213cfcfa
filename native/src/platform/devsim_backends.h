// The devsim backends of the five seams, each speaking through one DevsimConnection. The
// process-wide seams use them when OSKELO_DEVSIM names a socket; tests may build their own.
#pragma once

#include <memory>

#include "platform/devsim_client.h"
#include "platform/drives.h"
#include "platform/midi.h"
#include "platform/pipes.h"
#include "platform/scsi.h"
#include "platform/usb.h"

namespace oskelo::platform {

std::unique_ptr<Midi> make_devsim_midi(std::shared_ptr<DevsimConnection> conn);
std::unique_ptr<Usb> make_devsim_usb(std::shared_ptr<DevsimConnection> conn);
std::unique_ptr<Scsi> make_devsim_scsi(std::shared_ptr<DevsimConnection> conn);
std::unique_ptr<Drives> make_devsim_drives(std::shared_ptr<DevsimConnection> conn);
std::unique_ptr<Pipes> make_devsim_pipes(std::shared_ptr<DevsimConnection> conn);

// The barrier of the process-wide devsim connection (DevsimConnection::settle); returns at once
// when OSKELO_DEVSIM names no simulator.
void devsim_settle();

}  // namespace oskelo::platform
