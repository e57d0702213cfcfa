// DFU-family AMP and IR slot operations.
#include "dfu_family/slots.h"

#include <algorithm>

#include "base/crc.h"
#include "base/files.h"
#include "base/text.h"
#include "boundary/ports.h"
#include "boundary/progress_events.h"
#include "dfu_family/ir_wav.h"
#include "dfu_family/queries.h"
#include "platform/clock.h"

namespace oskelo::dfu_family {
namespace {

using namespace std::chrono_literals;

constexpr Duration kSlotInfoPause = 2ms;
constexpr Duration kChunkPause = 3ms;
constexpr std::size_t kChunkSize = 64;
// Every slot command carries its slot in one byte: a higher slot would address another one.
constexpr std::uint32_t kMaxAddressableSlots = 256;

void pause(Duration d) { platform::clock().sleep_for(d); }

// A slot the device has, that one byte can address.
bool slot_in_range(std::uint32_t slot, std::uint32_t count) {
  return slot < count && slot < kMaxAddressableSlots;
}

// One request whose reply must have status 0; its data is not needed.
Status checked(DfuFamilyLink& link, std::uint8_t command, ByteView payload, Duration timeout) {
  OSK_TRY(const DfuFamilyReply reply, link.request(command, payload, timeout));
  if (reply.status != 0) return err_e(ErrorKind::refused);
  return {};
}

Bytes slot_payload(std::uint32_t slot) { return Bytes{static_cast<std::uint8_t>(slot)}; }

Bytes color_payload(std::uint32_t slot, PackedColor color) {
  return Bytes{static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(color & 0xFF),
               static_cast<std::uint8_t>((color >> 8) & 0xFF), static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

// Begin and end payloads: slot, length, and for the end the CRC-32 and the wire name.
Bytes begin_payload(std::uint32_t slot, std::size_t length) {
  Bytes p = slot_payload(slot);
  put_u32le(p, static_cast<std::uint32_t>(length));
  return p;
}
Bytes end_payload(std::uint32_t slot, std::size_t length, std::uint32_t crc, const std::optional<std::string>& name) {
  Bytes p = begin_payload(slot, length);
  put_u32le(p, crc);
  const Bytes n = wire_name(name);
  p.insert(p.end(), n.begin(), n.end());
  return p;
}

// The commands and rules of one kind of slot write.
struct WritePlan {
  std::uint8_t begin, data, end, abort;
  Duration begin_timeout, data_timeout, end_timeout;
  // AMP uploads abort after any failed chunk; IR imports only after a refused one and fail at
  // once when the link itself failed.
  bool abort_on_link_error;
  UploadProgress* progress;  // none: no progress events
};

Status write_slot(DfuFamilyLink& link, const WritePlan& plan, std::uint32_t slot, ByteView content,
                  const std::optional<std::string>& name) {
  const std::uint32_t crc = crc32_of(content);
  if (plan.progress) plan.progress->report(0);
  OSK_TRY_STATUS(checked(link, plan.begin, begin_payload(slot, content.size()), plan.begin_timeout));
  for (std::size_t offset = 0; offset < content.size(); offset += kChunkSize) {
    Bytes p = slot_payload(slot);
    put_u32le(p, static_cast<std::uint32_t>(offset));
    const ByteView chunk = content.subspan(offset, std::min(kChunkSize, content.size() - offset));
    p.insert(p.end(), chunk.begin(), chunk.end());
    auto reply = link.request(plan.data, p, plan.data_timeout);
    const bool refused = reply && reply->status != 0;
    if (!reply || refused) {
      if (refused || plan.abort_on_link_error) (void)link.request(plan.abort, {}, timeouts::kAbort);
      return reply ? err_e(ErrorKind::refused) : std::move(reply).error();
    }
    if (plan.progress) plan.progress->report(offset + chunk.size());
    pause(kChunkPause);
  }
  OSK_TRY_STATUS(checked(link, plan.end, end_payload(slot, content.size(), crc, name), plan.end_timeout));
  if (plan.progress) plan.progress->report(content.size());
  return {};
}

// ---- AMP ----

Result<AmpSlotList> read_amp_slot_list(DfuFamilyLink& link) {
  OSK_TRY(const DfuFamilyInfo info, query_dfu_family_info(link));
  std::vector<AmpSlotEntry> entries;
  const std::uint32_t readable = std::min(info.slot_count, kMaxAddressableSlots);
  for (std::uint32_t i = 0; i < readable; ++i) {
    if (i > 0) pause(kSlotInfoPause);
    OSK_TRY(const DfuFamilyReply reply, link.request(DFU_FAMILY_CMD_AMP_SLOT_INFO, slot_payload(i), timeouts::kAmpSlotInfo));
    if (reply.status == kStatusEndOfList) break;
    if (reply.status != 0) return err_e(ErrorKind::refused);
    OSK_TRY(AmpSlotEntry entry, amp_slot_entry(i, reply.data, info.active_slot));
    entries.push_back(std::move(entry));
  }
  return finish_amp_slot_list(info, std::move(entries));
}

// One change to one AMP slot in a session of its own, then the list in another.
template <class Change>
Result<AmpSlotList> change_amp_slot(std::uint32_t slot, Change&& change) {
  {
    OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
    OSK_TRY(const DfuFamilyInfo info, query_dfu_family_info(session.link()));
    if (!slot_in_range(slot, info.slot_count)) return err_e(ErrorKind::invalid_argument);
    OSK_TRY_STATUS(change(session.link(), info));
  }
  return dfu_family_get_amp_slots();
}

// ---- IR ----

// One change to one IR slot, answered with the list read in the same session.
template <class Change>
Result<IrSlotList> change_ir_slot(std::uint32_t slot, Change&& change) {
  OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
  OSK_TRY(const IrSlotList before, read_dfu_family_ir_slot_list(session.link()));
  if (!slot_in_range(slot, before.slot_count)) return err_e(ErrorKind::invalid_argument);
  OSK_TRY_STATUS(change(session.link(), before));
  return read_dfu_family_ir_slot_list(session.link());
}

}  // namespace

Status dfu_family_restore_slot(DfuFamilyLink& link, std::uint32_t slot, std::uint8_t first, std::uint8_t second) {
  OSK_TRY_STATUS(checked(link, first, slot_payload(slot), timeouts::kRestore1));
  return checked(link, second, slot_payload(slot), timeouts::kRestore2);
}

Result<AmpSlotList> dfu_family_get_amp_slots() {
  OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
  return read_amp_slot_list(session.link());
}

Result<AmpSlotList> dfu_family_select_amp_slot(std::uint32_t slot) {
  return change_amp_slot(slot, [&](DfuFamilyLink& link, const DfuFamilyInfo&) {
    return checked(link, DFU_FAMILY_CMD_AMP_SELECT, slot_payload(slot), timeouts::kSelect);
  });
}

Result<AmpSlotList> dfu_family_set_amp_slot_color(std::uint32_t slot, PackedColor color) {
  return change_amp_slot(slot, [&](DfuFamilyLink& link, const DfuFamilyInfo&) {
    return checked(link, DFU_FAMILY_CMD_AMP_COLOR, color_payload(slot, color), timeouts::kColor);
  });
}

Result<AmpSlotList> dfu_family_restore_amp_slot(std::uint32_t slot) {
  return change_amp_slot(slot, [&](DfuFamilyLink& link, const DfuFamilyInfo&) {
    return dfu_family_restore_slot(link, slot, DFU_FAMILY_CMD_AMP_RESTORE_1, DFU_FAMILY_CMD_AMP_RESTORE_2);
  });
}

Result<AmpSlotList> dfu_family_upload_amp_slot_file(std::uint32_t slot, const std::filesystem::path& path,
                                                    const std::optional<std::string>& name) {
  const std::string extension = path.extension().string();
  if (!is_valid_utf8(extension) || ascii_lower(extension) != ".ead") return err_e(ErrorKind::invalid_argument);
  // The device counts lengths in 32 bits; a larger file could never fit a slot.
  OSK_TRY(const Bytes content, read_file(path.string(), UINT32_MAX, err_e(ErrorKind::invalid_argument)));
  return dfu_family_write_amp_slot(slot, content, name);
}

Result<AmpSlotList> dfu_family_write_amp_slot(std::uint32_t slot, ByteView content,
                                              const std::optional<std::string>& name) {
  return change_amp_slot(slot, [&](DfuFamilyLink& link, const DfuFamilyInfo& info) -> Status {
    if (content.size() > info.slot_size) return err_e(ErrorKind::invalid_argument);
    UploadProgress progress(upload_progress_port, std::max<double>(static_cast<double>(content.size()), 1));
    const WritePlan plan{DFU_FAMILY_CMD_AMP_WRITE_BEGIN, DFU_FAMILY_CMD_AMP_WRITE_DATA, DFU_FAMILY_CMD_AMP_WRITE_END,
                         DFU_FAMILY_CMD_AMP_WRITE_ABORT, timeouts::kAmpWriteBegin, timeouts::kAmpWriteData,
                         timeouts::kAmpWriteEnd, true, &progress};
    return write_slot(link, plan, slot, content, name);
  });
}

Result<IrSlotList> read_dfu_family_ir_slot_list(DfuFamilyLink& link) {
  OSK_TRY(const DfuFamilyReply info_reply, link.request(DFU_FAMILY_CMD_IR_INFO, {}, timeouts::kIrInfo));
  OSK_TRY(const DfuFamilyInfo info, parse_dfu_family_info(info_reply));
  std::vector<IrSlotEntry> entries;
  for (std::uint32_t i = 0; i < std::min(info.slot_count, kMinListEntries); ++i) {
    OSK_TRY(const DfuFamilyReply reply, link.request(DFU_FAMILY_CMD_IR_SLOT_INFO, slot_payload(i), timeouts::kIrSlotInfo));
    if (reply.status != 0) return err_e(ErrorKind::refused);
    OSK_TRY(IrSlotEntry entry, ir_slot_entry(i, reply.data, info.active_slot));
    entries.push_back(std::move(entry));
  }
  return finish_ir_slot_list(info, std::move(entries));
}

Result<IrSlotList> dfu_family_get_ir_slots() {
  OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
  return read_dfu_family_ir_slot_list(session.link());
}

Result<IrSlotList> dfu_family_select_ir_slot(std::uint32_t slot) {
  return change_ir_slot(slot, [&](DfuFamilyLink& link, const IrSlotList&) {
    return checked(link, DFU_FAMILY_CMD_IR_SELECT, slot_payload(slot), timeouts::kSelect);
  });
}

Result<IrSlotList> dfu_family_set_ir_slot_color(std::uint32_t slot, PackedColor color) {
  return change_ir_slot(slot, [&](DfuFamilyLink& link, const IrSlotList&) {
    return checked(link, DFU_FAMILY_CMD_IR_COLOR, color_payload(slot, color), timeouts::kColor);
  });
}

Result<IrSlotList> dfu_family_restore_ir_slot(std::uint32_t slot) {
  return change_ir_slot(slot, [&](DfuFamilyLink& link, const IrSlotList&) {
    return dfu_family_restore_slot(link, slot, DFU_FAMILY_CMD_IR_RESTORE_1, DFU_FAMILY_CMD_IR_RESTORE_2);
  });
}

Result<IrSlotList> dfu_family_import_ir_wav(std::uint32_t slot, const std::filesystem::path& path,
                                            const std::optional<std::string>& name) {
  OSK_TRY(const Bytes ir, ir_bytes_from_wav_file(path));
  return change_ir_slot(slot, [&](DfuFamilyLink& link, const IrSlotList& list) -> Status {
    if (ir.size() > list.slot_size) return err_e(ErrorKind::invalid_argument);
    const WritePlan plan{DFU_FAMILY_CMD_IR_WRITE_BEGIN, DFU_FAMILY_CMD_IR_WRITE_DATA, DFU_FAMILY_CMD_IR_WRITE_END,
                         DFU_FAMILY_CMD_IR_WRITE_ABORT, timeouts::kIrWriteBegin, timeouts::kIrWriteData,
                         timeouts::kIrWriteEnd, false, nullptr};
    OSK_TRY_STATUS(write_slot(link, plan, slot, ir, name));
    // The new impulse response becomes the active one; the list shows whether it did.
    (void)link.request(DFU_FAMILY_CMD_IR_SELECT, slot_payload(slot), timeouts::kSelect);
    return {};
  });
}

}  // namespace oskelo::dfu_family
