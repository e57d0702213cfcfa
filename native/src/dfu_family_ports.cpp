// The DFU-family port scorer.
#include "dfu_family_ports.h"

#include <array>
#include <string>

#include "matchers.h"
#include "scrambled.h"
#include "text.h"

namespace oskelo {
namespace {

// The device's port words (plain values in docs/model-words.md), kept scrambled.
constexpr ScrambledWord kSkipWord{"darnok firmware update agent"};

struct ModelWord {
  ScrambledWord word;
  std::uint8_t kind;
};
// Which model a name is; the first hit decides.
constexpr std::array<ModelWord, 7> kModelWords{{
    {"darnok", 0},
    {"wisko", 0},
    {"dk500", 0},
    {"dkstudio", 0},
    {"belsim", 1},
    {"fantur", 2},
    {"gormel", 3},
}};

struct ScoreRow {
  ScrambledWord word;
  std::uint64_t weight;
  std::uint8_t kind;  // 4: the row ranks a candidate but names no model
};
// Every row whose word the name contains adds its weight.
constexpr std::array<ScoreRow, 11> kScoreRows{{
    {"darnok", 40, 0},
    {"belsim", 40, 1},
    {"fantur", 40, 2},
    {"gormel", 40, 3},
    {"wisko", 24, 0},
    {"dk500", 16, 0},
    {"dkstudio", 8, 0},
    {"pedal", 4, kDfuFamilyKindNone},
    {"audio", 4, kDfuFamilyKindNone},
    {"control", 2, kDfuFamilyKindNone},
    {"midi", 1, kDfuFamilyKindNone},
}};

bool contains(const std::string& haystack, const ScrambledWord& w) {
  return haystack.find(w.plain()) != std::string::npos;
}

}  // namespace

DfuFamilyPortScore classify_dfu_family_port_name(std::string_view name) {
  const std::string lowered = unicode_lower(name);
  if (contains(lowered, kSkipWord) || is_bluetooth_port_name(name)) return {};
  DfuFamilyPortScore out;
  for (const ModelWord& m : kModelWords) {
    if (contains(lowered, m.word)) {
      out.kind = m.kind;
      break;
    }
  }
  for (const ScoreRow& r : kScoreRows) {
    if (!contains(lowered, r.word)) continue;
    out.score += r.weight;
    if (out.kind == kDfuFamilyKindNone) out.kind = r.kind;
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
