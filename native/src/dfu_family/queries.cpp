// DFU-family device queries.
#include "dfu_family/queries.h"

#include "platform/midi.h"
#include "text.h"

namespace oskelo::dfu_family {
namespace {

constexpr std::size_t kMaxVersionBytes = 32;

bool names_a_model(const Result<std::vector<platform::MidiPortInfo>>& ports) {
  if (!ports) return false;
  for (const platform::MidiPortInfo& p : *ports) {
    if (p.name && classify_dfu_family_port_name(*p.name).kind != kDfuFamilyKindNone) return true;
  }
  return false;
}

}  // namespace

Result<DfuFamilyInfo> query_dfu_family_info(DfuFamilyLink& link) {
  OSK_TRY(const DfuFamilyReply reply, link.request(DFU_FAMILY_CMD_INFO, {}, timeouts::kInfo));
  return parse_dfu_family_info(reply);
}

bool probe_dfu_family_midi() {
  if (!names_a_model(platform::midi().list_outputs()) || !names_a_model(platform::midi().list_inputs())) {
    return false;
  }
  auto lease = DfuFamilyLease::acquire();
  if (!lease) return false;
  return lease->link().request(DFU_FAMILY_CMD_INFO, {}, timeouts::kProbeInfo).ok();
}

std::uint8_t list_dfu_family_midi_devices() {
  std::uint8_t kind = kDfuFamilyKindNone;
  std::uint64_t best = 0;
  const auto consider = [&](const Result<std::vector<platform::MidiPortInfo>>& ports) {
    if (!ports) return;
    for (const platform::MidiPortInfo& p : *ports) {
      if (!p.name) continue;
      const DfuFamilyPortScore s = classify_dfu_family_port_name(*p.name);
      if (s.kind == kDfuFamilyKindNone) continue;
      if (kind == kDfuFamilyKindNone || s.score > best) {
        best = s.score;
        kind = s.kind;
      }
    }
  };
  consider(platform::midi().list_outputs());
  consider(platform::midi().list_inputs());
  return kind;
}

Result<std::string> query_dfu_family_runtime_version() {
  OSK_TRY(DfuFamilyLease lease, DfuFamilyLease::acquire());
  OSK_TRY(const DfuFamilyReply reply,
          lease.link().request(DFU_FAMILY_CMD_RUNTIME_VERSION, {}, timeouts::kRuntimeVersion));
  if (reply.status != 0 || reply.data.empty() || reply.data.size() > kMaxVersionBytes) return err_e();
  std::string text(reply.data.begin(), reply.data.end());
  if (!is_valid_utf8(text)) return err_e();
  return text;
}

}  // namespace oskelo::dfu_family
