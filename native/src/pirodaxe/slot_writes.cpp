// Writing AMP and IR slots over the hub: begin, 64-byte chunks, end, then the name, and for raw
// AMP content a read-back of the slot's info.
#include <algorithm>
#include <array>
#include <filesystem>

#include "base/crc.h"
#include "base/files.h"
#include "pirodaxe/ir_wav.h"
#include "pirodaxe/slot_lists.h"
#include "pirodaxe/slot_ops.h"
#include "boundary/ports.h"
#include "boundary/progress_events.h"
#include "seal/sealed_frame.h"
#include "base/text.h"

namespace oskelo::pirodaxe {
namespace {

constexpr Duration kBeginTimeout = 2s;
constexpr Duration kDataTimeout = 1s;
constexpr Duration kEndTimeout = 2s;
constexpr Duration kAbortTimeout = 300ms;
constexpr Duration kNameTimeout = 500ms;
constexpr Duration kSelectTimeout = 800ms;
constexpr Duration kChunkPause = 3ms;
// The device may still be storing the content when the name arrives: it is sent again after
// these pauses (the last one follows the sixth failure).
constexpr std::array<Duration, 6> kNameRetryPauses{60ms, 100ms, 140ms, 180ms, 220ms, 260ms};
// Pauses between the reads of the slot's info that verify a write.
constexpr std::array<Duration, 4> kVerifyPauses{60ms, 100ms, 140ms, 180ms};

platform::Clock& clk() { return platform::clock(); }

Bytes word_payload(std::uint8_t slot, std::uint32_t value) {
  Bytes p;
  put_u32le(p, slot_word(slot, value));
  return p;
}

// How a failed data chunk ends the transfer. The AMP writer aborts on any failure; the IR writer
// only when the device refused the chunk (a lost or mismatched reply may mean it took it).
enum class AbortRule { any_failure, refused_chunk };

Status transfer(const SlotFamily& family, std::uint8_t slot, ByteView content, std::uint32_t crc, AbortRule rule,
                UploadProgress* progress) {
  const auto length = static_cast<std::uint32_t>(content.size());
  OSK_TRY_STATUS(hub_request_ok(family.write_begin, word_payload(slot, length), kBeginTimeout));
  for (std::size_t offset = 0; offset < content.size(); offset += kSlotChunk) {
    const std::size_t n = std::min(kSlotChunk, content.size() - offset);
    Bytes data = word_payload(slot, static_cast<std::uint32_t>(offset));
    const ByteView chunk = content.subspan(offset, n);
    data.insert(data.end(), chunk.begin(), chunk.end());
    auto answer = hub_request_checked(family.write_data, data, kDataTimeout);
    const bool refused = answer && answer->status != kHubStatusOk;
    if (!answer || refused) {
      if (refused || rule == AbortRule::any_failure) (void)hub_request_checked(family.write_abort, {}, kAbortTimeout);
      return answer ? err_e(ErrorKind::refused) : std::move(answer).error();
    }
    if (progress != nullptr) progress->report(offset + n);
    clk().sleep_for(kChunkPause);
  }
  Bytes end = word_payload(slot, length);
  put_u32le(end, crc);
  return hub_request_ok(family.write_end, end, kEndTimeout);
}

Bytes name_payload(std::uint8_t slot, const std::string& name_bytes) {
  Bytes p(1 + name_bytes.size());
  p[0] = slot;
  std::copy(name_bytes.begin(), name_bytes.end(), p.begin() + 1);
  return p;
}

Status name_amp_slot(std::uint8_t slot, const std::string& name_bytes) {
  const Bytes payload = name_payload(slot, name_bytes);
  for (const Duration pause : kNameRetryPauses) {
    if (hub_request_ok(kAmpSlots.name, payload, kNameTimeout)) return {};
    clk().sleep_for(pause);
  }
  return err_e(ErrorKind::refused);
}

Status verify_amp_write(std::uint8_t slot, std::uint32_t length, std::uint32_t crc, const std::string& expected_name) {
  for (std::size_t attempt = 0;; ++attempt) {
    if (auto info = hub_slot_info(kAmpSlots, slot)) {
      if (info->used && info->length == length && info->crc32 == crc &&
          (expected_name.empty() || info->name == expected_name)) {
        return {};
      }
    }
    if (attempt == kVerifyPauses.size()) return err_e(ErrorKind::bad_reply);
    clk().sleep_for(kVerifyPauses[attempt]);
  }
}

// The slot and content checks both writers make before anything is sent.
bool writable(std::uint32_t slot, std::size_t length, std::uint32_t slot_count, std::uint32_t slot_size) {
  return slot < slot_count && slot <= kMaxSlotIndex && length <= slot_size && length < kSlotContentLimit;
}

}  // namespace

Result<AmpSlotList> hub_write_amp_slot(std::uint32_t slot, ByteView content, const std::optional<std::string>& name) {
  hub_init_once();
  const bool sealed = seal::is_sealed_frame(content);
  OSK_TRY(const SlotListReply list, hub_slot_list(kAmpSlots));
  if (!writable(slot, content.size(), list.count, list.size)) return err_e(ErrorKind::invalid_argument);
  const auto s = static_cast<std::uint8_t>(slot);
  const auto length = static_cast<std::uint32_t>(content.size());
  const std::uint32_t crc = crc32_of(content);
  UploadProgress progress(upload_progress_port, std::max<double>(length, 1));
  progress.report(0);
  OSK_TRY_STATUS(transfer(kAmpSlots, s, content, crc, AbortRule::any_failure, &progress));
  const std::string name_bytes = slot_name_bytes(name.value_or(""));
  if (!name_bytes.empty()) OSK_TRY_STATUS(name_amp_slot(s, name_bytes));
  // A sealed frame is the device's to open; reading it back proves nothing the end command's
  // CRC-32 did not.
  if (!sealed) OSK_TRY_STATUS(verify_amp_write(s, length, crc, expected_slot_name(name.value_or(""))));
  progress.report(length);
  return amp_slot_list();
}

Result<AmpSlotList> hub_upload_amp_slot_file(std::uint32_t slot, const std::string& path,
                                             const std::optional<std::string>& name) {
  if (ascii_lower(std::filesystem::path(path).extension().string()) != ".ead") return err_e(ErrorKind::invalid_argument);
  // Content of 2^24 bytes or more cannot be addressed by the write commands: no need to read it.
  OSK_TRY(const Bytes content, read_file(path, kSlotContentLimit - 1, err_e(ErrorKind::invalid_argument)));
  return hub_write_amp_slot(slot, content, name);
}

Result<IrSlotList> hub_write_ir_slot(std::uint32_t slot, ByteView content, const std::optional<std::string>& name) {
  hub_init_once();
  std::uint32_t count = kIrSlots.fallback_count;
  std::uint32_t size = kIrSlots.fallback_size;
  if (auto list = hub_slot_list(kIrSlots); list && list->count != 0 && list->size != 0) {
    count = list->count;
    size = list->size;
  }
  if (!writable(slot, content.size(), count, size)) return err_e(ErrorKind::invalid_argument);
  const auto s = static_cast<std::uint8_t>(slot);
  OSK_TRY_STATUS(transfer(kIrSlots, s, content, crc32_of(content), AbortRule::refused_chunk, nullptr));
  if (const std::string name_bytes = slot_name_bytes(name.value_or("")); !name_bytes.empty()) {
    OSK_TRY_STATUS(hub_request_ok(kIrSlots.name, name_payload(s, name_bytes), kNameTimeout));
  }
  const std::uint8_t select[] = {s};
  OSK_TRY_STATUS(hub_request_ok(kIrSlots.select, select, kSelectTimeout));
  return ir_slot_list();
}

Result<IrSlotList> hub_import_ir_wav(std::uint32_t slot, const std::string& path, const std::optional<std::string>& name) {
  OSK_TRY(const Bytes image, read_file(path, UINT64_MAX, err_e(ErrorKind::invalid_argument)));
  OSK_TRY(const std::vector<float> samples, ir_samples_from_wav(image));
  return hub_write_ir_slot(slot, ir_slot_bytes(samples), name);
}

}  // namespace oskelo::pirodaxe
