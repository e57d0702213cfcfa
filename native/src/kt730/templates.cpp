#include "kt730/templates.h"

#include <algorithm>

namespace oskelo::kt730 {
namespace {

constexpr std::size_t kChunkHeader = 8;

std::size_t seven_bit_pair(ByteView d, std::size_t at) {
  return static_cast<std::size_t>(d[at] & 0x7F) | static_cast<std::size_t>(d[at + 1] & 0x7F) << 7;
}

}  // namespace

Bytes template_read_payload(std::uint8_t preset, std::uint8_t slot, std::size_t offset) {
  return {static_cast<std::uint8_t>(preset & 0x7F), static_cast<std::uint8_t>(slot & 0x7F),
          static_cast<std::uint8_t>(offset & 0x7F), static_cast<std::uint8_t>((offset >> 7) & 0x7F)};
}

Result<TemplateChunk> parse_template_chunk(ByteView d, std::uint8_t preset, std::uint8_t slot,
                                           std::size_t offset, bool custom) {
  if (d.size() < kChunkHeader || d[0] != (preset & 0x7F) || d[1] != (slot & 0x7F) ||
      seven_bit_pair(d, 5) != offset) {
    return err_e(ErrorKind::bad_reply);
  }
  TemplateChunk chunk;
  chunk.value_index = d[2] & 0x7F;
  chunk.total = seven_bit_pair(d, 3);
  const std::size_t count = d[7] & 0x7F;
  const ByteView wire = d.subspan(kChunkHeader);
  if (wire.size() < (custom ? 2 * count : count)) return err_e(ErrorKind::bad_reply);
  chunk.body.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    chunk.body.push_back(custom ? static_cast<std::uint8_t>(wire[2 * i] << 4 | (wire[2 * i + 1] & 0x0F))
                                : wire[i]);
  }
  return chunk;
}

Result<std::vector<Bytes>> template_write_payloads(std::uint8_t preset, std::uint8_t slot, ByteView body,
                                                   std::uint8_t value_index, const TemplateKind& kind) {
  if (body.size() > kTemplateMaxBody) return err_e(ErrorKind::invalid_argument);
  if (value_index != kNoValueIndex && value_index >= body.size()) return err_e(ErrorKind::invalid_argument);
  const auto header = [&](std::size_t position, std::size_t count) {
    return Bytes{static_cast<std::uint8_t>(preset & 0x7F),
                 static_cast<std::uint8_t>(slot & 0x7F),
                 static_cast<std::uint8_t>(value_index & 0x7F),
                 static_cast<std::uint8_t>(body.size() & 0x7F),
                 static_cast<std::uint8_t>(body.size() == kTemplateMaxBody ? 1 : 0),
                 static_cast<std::uint8_t>(position & 0x7F),
                 0,
                 static_cast<std::uint8_t>(count)};
  };
  std::vector<Bytes> out;
  if (body.empty()) {
    out.push_back(header(0, 0));
    return out;
  }
  for (std::size_t position = 0; position < body.size(); position += kind.chunk) {
    const std::size_t count = std::min(position + kind.chunk, body.size()) - position;
    Bytes payload = header(position, count);
    for (std::uint8_t b : body.subspan(position, count)) {
      if (kind.custom) {
        payload.push_back(b >> 4);
        payload.push_back(b & 0x0F);
      } else {
        payload.push_back(b & 0x7F);
      }
    }
    out.push_back(std::move(payload));
  }
  return out;
}

Result<Json> kt730_get_template(const Requester& request, const TemplateKind& kind, std::uint8_t preset,
                                std::uint8_t slot) {
  std::size_t offset = 0;
  std::optional<std::size_t> total;
  std::uint8_t value_index = 0;
  Bytes body;
  // Every round either ends or moves the offset forward by at least one byte, and the offset
  // stays below a total of at most 14 bits: the loop is bounded.
  for (;;) {
    const Bytes payload = template_read_payload(preset, slot, offset);
    OSK_TRY(const Kt730Reply reply, request_ok(request, kind.read_command, payload, kReadTimeout));
    OSK_TRY(TemplateChunk chunk, parse_template_chunk(reply.data, preset, slot, offset, kind.custom));
    if (total && *total != chunk.total) return err_e(ErrorKind::bad_reply);
    total = chunk.total;
    value_index = chunk.value_index;
    body.insert(body.end(), chunk.body.begin(), chunk.body.end());
    offset += chunk.body.size();
    if (offset >= *total) break;
    if (chunk.body.empty()) return err_e(ErrorKind::bad_reply);
  }
  body.resize(std::min(body.size(), *total));
  Json out = Json::object();
  out["preset"] = preset & 0x7F;
  out["slot"] = slot & 0x7F;
  out["valueIndex"] = value_index;
  out["body"] = body;
  return out;
}

Result<Json> kt730_set_template(const Requester& request, const TemplateKind& kind, std::uint8_t preset,
                                std::uint8_t slot, ByteView body, std::uint8_t value_index) {
  OSK_TRY(const std::vector<Bytes> payloads, template_write_payloads(preset, slot, body, value_index, kind));
  for (const Bytes& payload : payloads) {
    OSK_TRY_STATUS(request_ok(request, kind.write_command, payload, kWriteTimeout));
  }
  return kt730_get_template(request, kind, preset, slot);
}

}  // namespace oskelo::kt730
