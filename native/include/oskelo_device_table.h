/* The device models, one row each: kind code and key, display name, family, USB identity, the
 * words that recognise the model in MIDI port names and USB product strings, and its quirks.
 * The one table that device discovery, the name matchers, routing, the application and the
 * simulated devices read. C++ only; header-only. The plain values of the words are listed in
 * docs/model-words.md. */
#ifndef OSKELO_DEVICE_TABLE_H
#define OSKELO_DEVICE_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oskelo_scrambled.h"

namespace oskelo {

// Device kind codes, in the order the application knows the kinds; 9 means none.
enum DeviceKindCode : std::uint8_t {
  kKindDarnok = 0,
  kKindBelsim = 1,
  kKindFantur = 2,
  kKindGormel = 3,
  kKindHestromid = 4,
  kKindPirodaxe = 5,
  kKindRuveta = 6,
  kKindTolbarVenna = 7,
  kKindKt730 = 8,
  kKindNone = 9,
};

// Which link serves a model.
enum class DeviceFamily : std::uint8_t {
  dfu_family,  // its own SysEx link; firmware over USB DFU from its boot loader
  hub,         // the hub link of the Pirodaxe (the drum machine's commands travel over it too)
  kt730,       // the KT730's SysEx link; firmware through its UBOOT loader disk
};

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// A word a port name or product string may contain. For DFU-family ports the weight ranks a
// port as the link's candidate (every word a name contains adds its weight).
struct ModelWord {
  ScrambledWord word;
  std::uint8_t weight = 0;
};

struct DeviceModel {
  DeviceKindCode code;
  std::string_view key;      // the kind key of replies ("kind") and requests ("k")
  std::string_view alias;    // a second key the application reads as this kind; empty: none
  std::string_view display;  // the upper-case name the application shows
  DeviceFamily family;
  // DFU family: the model number the boot loader's model query answers (0: it never names this
  // model) and the USB ids in DFU mode.
  std::uint16_t loader_model = 0;
  UsbId dfu_ids{};
  // Hub family: the product id in runtime mode (vendor kHubVendorId).
  std::uint16_t runtime_product = 0;
  // Words that name the model in a port name or product string, tried in order; the list ends
  // at the first empty word.
  std::array<ModelWord, 4> name_words{};
  // Words that mark a MIDI port as this device's own (besides its family's generic word).
  ScrambledWord port_word{};
};

inline constexpr std::array<DeviceModel, 9> kDeviceModels{{
    {kKindDarnok, "darnok", "wisko", "DARNOK", DeviceFamily::dfu_family, 1, {0x2E3C, 0x5751}, 0,
     {{{"darnok", 40}, {"wisko", 24}, {"dk500", 16}, {"dkstudio", 8}}}},
    {kKindBelsim, "belsim", "", "BELSIM", DeviceFamily::dfu_family, 2, {0x2E3C, 0x5752}, 0, {{{"belsim", 40}}}},
    {kKindFantur, "fantur", "", "FANTUR", DeviceFamily::dfu_family, 3, {0x2E3C, 0x3522}, 0, {{{"fantur", 40}}}},
    {kKindGormel, "gormel", "", "GORMEL", DeviceFamily::dfu_family, 4, {0x2E3C, 0x3526}, 0, {{{"gormel", 40}}}},
    // The fifth model of the family: never named by the loader's model query nor by a port name;
    // a family device in DFU mode whose model is unknown is listed as this one.
    {kKindHestromid, "hestromid", "", "HESTROMID", DeviceFamily::dfu_family, 0, {0x3E3C, 0x3731}, 0, {}},
    {kKindPirodaxe, "pirodaxe", "", "PIRODAXE", DeviceFamily::hub, 0, {}, 0x1301, {{{"pirodaxe"}, {"prdx"}}},
     "pirodaxe"},
    {kKindRuveta, "ruveta", "", "RUVETA", DeviceFamily::hub, 0, {}, 0x1302, {{{"ruveta"}}}, "ruveta"},
    // Its ports carry only the hub's generic word.
    {kKindTolbarVenna, "tolbarvenna", "", "TOLBAR VENNA", DeviceFamily::hub, 0, {}, 0x1303, {{{"tolbar"}}}},
    {kKindKt730, "kt730", "", "KT730", DeviceFamily::kt730, 0, {}, 0, {}, "kt730"},
}};

// The row of `code`, or nullptr for 9 and above.
constexpr const DeviceModel* device_model(std::uint8_t code) {
  return code < kDeviceModels.size() ? &kDeviceModels[code] : nullptr;
}

// The kind key of `code` ("darnok" ... "kt730"); empty for 9 and above.
constexpr std::string_view device_kind_key(std::uint8_t code) {
  const DeviceModel* m = device_model(code);
  return m != nullptr ? m->key : std::string_view{};
}

// ---- Family rules ----

// The hub family on USB: one vendor; product ids 0x13xx in runtime mode, 0x66xx in DFU mode.
// A device in DFU mode does not tell which of the three models it is.
inline constexpr std::uint16_t kHubVendorId = 0x33C3;
inline constexpr std::uint8_t kHubRuntimeProductHigh = 0x13;
inline constexpr std::uint8_t kHubDfuProductHigh = 0x66;

// The hub's generic port word: the Tolbar Venna's port and a hub port that names no model carry it.
inline constexpr ScrambledWord kHubGenericPortWord{"qj hub"};

// The order in which the hub models' name words are tried; the first hit decides, so a name
// holding the Ruveta's word and a Pirodaxe word is a Ruveta.
inline constexpr std::array<DeviceKindCode, 3> kHubNameOrder{kKindRuveta, kKindTolbarVenna, kKindPirodaxe};

// DFU-family ports: words that only rank candidates (they name no model), and the name of the
// device's port that is not its link (never a candidate).
inline constexpr std::array<ModelWord, 4> kDfuFamilyRankWords{{{"pedal", 4}, {"audio", 4}, {"control", 2}, {"midi", 1}}};
inline constexpr ScrambledWord kDfuFamilySkipWord{"darnok firmware update agent"};

// The DFU family on USB while its application firmware runs; with a DFU runtime interface in its
// active configuration, such a device can be sent to its boot loader for an update.
inline constexpr std::array<UsbId, 8> kDfuFamilyRuntimeIds{{
    {0x2E3C, 0x5750},
    {0x2E3C, 0x3521},
    {0x2E3C, 0x3525},
    {0x2E3C, 0x5755},
    {0x2E3C, 0x5756},
    {0x2E3C, 0x5757},
    {0x2E3C, 0x5758},
    {0x20D1, 0x0022},
}};

}  // namespace oskelo

#endif  // OSKELO_DEVICE_TABLE_H
