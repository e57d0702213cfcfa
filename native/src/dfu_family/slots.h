// The AMP and IR slots of a DFU-family device: lists, selection, colours, uploads, the import of
// an impulse response from a WAV file and factory restore. Every operation runs on the calling
// thread in a session with the device (link.h) and answers with the slot list as the device
// shows it after the change, or the error alone.
//
// The AMP and IR sides differ where the device does: the AMP list reads every slot the device
// reports (2 ms apart, status 3 ends it), the IR list at most nine with any refusal an error;
// AMP operations check a slot against the device's count and read the answer in a session of
// its own, IR operations against the list's nine entries and in the same session; an AMP upload
// aborts after any failed chunk and reports progress, an IR import aborts only when the device
// refused a chunk and reports none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "boundary/slot_records.h"
#include "dfu_family/link.h"
#include "dfu_family/slot_lists.h"

namespace oskelo::dfu_family {

// A colour packed as red | green << 8 | blue << 16.
using PackedColor = std::uint32_t;

// ---- AMP slots (operations 4, 5, 6, 7, 36) ----
Result<AmpSlotList> dfu_family_get_amp_slots();
Result<AmpSlotList> dfu_family_select_amp_slot(std::uint32_t slot);
Result<AmpSlotList> dfu_family_set_amp_slot_color(std::uint32_t slot, PackedColor color);
// The file must have the extension "ead" (any case); its bytes go to the slot unchanged.
Result<AmpSlotList> dfu_family_upload_amp_slot_file(std::uint32_t slot, const std::filesystem::path& path,
                                                    const std::optional<std::string>& name);
Result<AmpSlotList> dfu_family_restore_amp_slot(std::uint32_t slot);

// The AMP slot writer, for uploads and for model imports: writes `content` unchanged (nothing in
// it is examined, so sealed model frames pass as they are) in 64-byte chunks 3 ms apart, with
// the name's first 16 bytes (trimmed; none when empty), and posts upload progress on operation
// 15's port. "e" before anything is written for a slot the device does not have or content
// larger than its slot size; "e" for any refusal; the link's error otherwise.
Result<AmpSlotList> dfu_family_write_amp_slot(std::uint32_t slot, ByteView content,
                                              const std::optional<std::string>& name);

// ---- IR slots (operations 9, 10, 11, 12, 37) ----
Result<IrSlotList> read_dfu_family_ir_slot_list(DfuFamilyLink& link);
Result<IrSlotList> dfu_family_get_ir_slots();
Result<IrSlotList> dfu_family_select_ir_slot(std::uint32_t slot);
Result<IrSlotList> dfu_family_set_ir_slot_color(std::uint32_t slot, PackedColor color);
// Converts the WAV file (see ir_wav.h) before the device is touched, writes it to the slot and
// makes it the active impulse response.
Result<IrSlotList> dfu_family_import_ir_wav(std::uint32_t slot, const std::filesystem::path& path,
                                            const std::optional<std::string>& name);
Result<IrSlotList> dfu_family_restore_ir_slot(std::uint32_t slot);

// Factory restore of one slot: `first` then `second` with the slot, each refused status "e".
Status dfu_family_restore_slot(DfuFamilyLink& link, std::uint32_t slot, std::uint8_t first, std::uint8_t second);

}  // namespace oskelo::dfu_family
