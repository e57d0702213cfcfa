// Recognising our devices by text: Bluetooth ports, hub-family model words, the hub's and the
// KT730's port words, and the device-kind keys of the two links.
#include "matchers.h"

#include <array>
#include <string>

#include "scrambled.h"
#include "text.h"

namespace oskelo {
namespace {

// Model words (their plain values are listed in docs/model-words.md). Every list is kept
// scrambled and unscrambled just before each comparison.
struct ClassificationWord {
  ScrambledWord word;
  std::uint8_t kind;
};
// Tested in this order; the first hit decides, so a name with the Ruveta's word and a Pirodaxe
// word is a Ruveta.
constexpr std::array<ClassificationWord, 4> kClassificationWords{{
    {"ruveta", 6},
    {"tolbar", 7},
    {"pirodaxe", 5},
    {"prdx", 5},
}};
constexpr std::array<ScrambledWord, 3> kHubPortWords{{"pirodaxe", "ruveta", "qj hub"}};
constexpr std::array<ScrambledWord, 1> kKt730PortWords{{"kt730"}};
constexpr std::array<ScrambledWord, 3> kHubKindKeys{{"pirodaxe", "ruveta", "tolbarvenna"}};
constexpr std::array<ScrambledWord, 5> kDirectKindKeys{
    {"darnok", "belsim", "fantur", "gormel", "hestromid"}};

bool contains(std::string_view haystack, const std::string& needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Equal byte for byte after folding ASCII A-Z on both sides; no trimming.
bool equals_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

template <std::size_t N>
bool matches_key(std::string_view key, const std::array<ScrambledWord, N>& keys) {
  for (const ScrambledWord& k : keys) {
    if (k.size() == key.size() && equals_ascii_folded(key, k.plain())) return true;
  }
  return false;
}

template <std::size_t N>
bool is_port_of(std::string_view name, const std::array<ScrambledWord, N>& words) {
  const std::string lowered = unicode_lower(name);
  for (const ScrambledWord& w : words) {
    if (contains(lowered, w.plain())) return !is_bluetooth_port_name(name);
  }
  return false;
}

}  // namespace

bool is_bluetooth_port_name(std::string_view name) {
  const std::string t = unicode_lower(trim_unicode_white_space(name));
  static constexpr std::array<std::string_view, 3> kMarkers{"-bt", "_bt", "bluetooth"};
  for (std::string_view m : kMarkers) {
    if (t.find(m) != std::string::npos) return true;
  }
  // Whole words only: a word is a maximal run of ASCII letters and digits, so "bt1" or
  // "subtle" hold no marker while "(bt)" or "bt" next to a non-ASCII letter do.
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_ascii_alnum(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && is_ascii_alnum(t[j])) ++j;
    const std::string_view word(t.data() + i, j - i);
    if (word == "ble" || word == "bt") return true;
    i = j;
  }
  return false;
}

std::uint8_t classify_midi_port_name(std::string_view name) {
  const std::string lowered = unicode_lower(name);
  for (const ClassificationWord& w : kClassificationWords) {
    if (contains(lowered, w.word.plain())) return w.kind;
  }
  return 9;
}

bool is_hub_port_name(std::string_view name) { return is_port_of(name, kHubPortWords); }

bool is_kt730_port_name(std::string_view name) { return is_port_of(name, kKt730PortWords); }

bool is_hub_device_kind(std::string_view key) { return matches_key(key, kHubKindKeys); }

bool is_direct_device_kind(std::string_view key) { return matches_key(key, kDirectKindKeys); }

}  // namespace oskelo
