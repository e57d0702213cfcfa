// The Pirodaxe's AMP and IR slots over the hub: lists, selection, content reads, writes, the IR
// import from a WAV file, and the theme upload. Each runs on the thread that called a2 (or the
// model import job) and returns its record or an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pirodaxe/hub_protocol.h"
#include "boundary/slot_records.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

// Operations 4 and 9. A list never fails because of the device: a failed list command gives the
// family's fallback geometry, a failed info query a plain entry. At most 256 entries are built
// whatever count the device reports; `slot_count` still reports it.
Result<AmpSlotList> hub_get_amp_slots();
Result<IrSlotList> hub_get_ir_slots();

// Operations 5 and 10: the slot made active, then the fresh list.
Result<AmpSlotList> hub_select_amp_slot(std::uint32_t slot);
Result<IrSlotList> hub_select_ir_slot(std::uint32_t slot);

// Operation 29: the slot's content sealed into a new frame ("dataHex"), with the length and
// CRC-32 of the content as the device reported them. Every call draws a new nonce.
Result<SlotData> hub_read_amp_slot_sealed(std::uint32_t slot);
// Operation 30: the content as plain hexadecimal text.
Result<SlotData> hub_read_ir_slot(std::uint32_t slot);

// Writes `content` into an AMP slot and answers the fresh list. A sealed frame (magic and
// version) is written unchanged and not read back; other content is verified through the slot's
// info. Upload progress goes to the port of operation 15. Operations 7 and 31, and the model
// import, which passes the sealed frame of a fitted model.
Result<AmpSlotList> hub_write_amp_slot(std::uint32_t slot, ByteView content, const std::optional<std::string>& name);
// Operation 7: the content of an ".ead" file.
Result<AmpSlotList> hub_upload_amp_slot_file(std::uint32_t slot, const std::string& path,
                                             const std::optional<std::string>& name);

// Writes an impulse response (32-bit float samples) into an IR slot, makes it the active one and
// answers the fresh list. Operation 32.
Result<IrSlotList> hub_write_ir_slot(std::uint32_t slot, ByteView content, const std::optional<std::string>& name);
// Operation 12: a WAV file converted to the slot's format first.
Result<IrSlotList> hub_import_ir_wav(std::uint32_t slot, const std::string& path, const std::optional<std::string>& name);

// Operation 19: a theme file in 64-byte chunks, with progress on the port of operation 18.
Status hub_upload_theme(const std::string& path);

}  // namespace oskelo::pirodaxe
