// The DFU-family port scorer, from the words of the device table.
#include "dfu_family/ports.h"

#include <array>
#include <string>

#include "discovery/matchers.h"
#include "base/text.h"
#include "oskelo_device_table.h"

namespace oskelo {
namespace {

bool contains(const std::string& haystack, const ScrambledWord& w) {
  return haystack.find(w.plain()) != std::string::npos;
}

}  // namespace

DfuFamilyPortScore classify_dfu_family_port_name(std::string_view name) {
  const std::string lowered = unicode_lower(name);
  if (contains(lowered, kDfuFamilySkipWord) || is_bluetooth_port_name(name)) return {};
  DfuFamilyPortScore out;
  // The first model word the name holds names the model; every word it holds adds its weight.
  for (const DeviceModel& m : kDeviceModels) {
    if (m.family != DeviceFamily::dfu_family) continue;
    for (const ModelWord& w : m.name_words) {
      if (w.word.size() == 0) break;
      if (!contains(lowered, w.word)) continue;
      if (out.kind == kDfuFamilyKindNone) out.kind = m.code;
      out.score += w.weight;
    }
  }
  for (const ModelWord& w : kDfuFamilyRankWords) {
    if (contains(lowered, w.word)) out.score += w.weight;
  }
  if (out.score == 0) out.score = 1;
  return out;
}

std::optional<platform::MidiPortInfo> choose_dfu_family_port(
    const std::vector<platform::MidiPortInfo>& ports) {
  std::optional<platform::MidiPortInfo> best;
  std::uint64_t best_score = 0;
  for (const platform::MidiPortInfo& p : ports) {
    if (!p.name) continue;
    if (unicode_lower(*p.name).find("microsoft gs wavetable synth") != std::string::npos) continue;
    const DfuFamilyPortScore s = classify_dfu_family_port_name(*p.name);
    if (s.kind == kDfuFamilyKindNone) continue;
    if (!best || s.score > best_score) {
      best = p;
      best_score = s.score;
    }
  }
  return best;
}

Result<DfuFamilyPorts> find_dfu_family_ports(const std::vector<platform::MidiPortInfo>& outputs,
                                             const std::vector<platform::MidiPortInfo>& inputs) {
  const auto out = choose_dfu_family_port(outputs);
  if (!out) return err_e();
  const auto in = choose_dfu_family_port(inputs);
  if (!in) return err_e();
  return DfuFamilyPorts{*out, *in};
}

}  // namespace oskelo
