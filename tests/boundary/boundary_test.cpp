// The library as the application sees it: loaded by path, reached through a0, a1 and a2 only.
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "library_calls.h"

namespace {

using oskelo::testing::Library;

const Library& lib() {
  static const Library library = Library::load(OSKELO_LIBRARY_PATH);
  return library;
}

constexpr const char* kUnknownOp = R"({"error":"Unknown op","success":false})";
constexpr const char* kBadRequest = R"({"error":"E_4001","success":false})";
constexpr const char* kArgError = R"({"error":"e","success":false})";
// The direct path with no DFU-family port listed: the link finds nothing to open.
constexpr const char* kNoDfuFamilyDevice = R"({"error":"e","success":false})";
constexpr const char* kEmptyOk = R"({"data":{},"success":true})";
constexpr const char* kTrue = R"({"data":true,"success":true})";
constexpr const char* kFalse = R"({"data":false,"success":true})";

std::string failure(const std::string& text) { return R"({"error":")" + text + R"(","success":false})"; }

struct Case {
  const char* name;
  std::uint32_t op;
  std::optional<std::string> request;  // none: a null pointer
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Replies : public testing::TestWithParam<Case> {};

TEST_P(Replies, AreExactToTheByte) {
  ASSERT_TRUE(lib().loaded()) << dlerror();
  const Case& c = GetParam();
  const std::string reply = c.request ? lib().call_text(c.op, *c.request) : lib().call_text(c.op, nullptr);
  EXPECT_EQ(reply, c.expected);
}

// Requests: how a request text becomes the argument object, before any row runs.
INSTANTIATE_TEST_SUITE_P(RequestDecoding, Replies, testing::Values(
    Case{"null_pointer_is_no_arguments", 34, std::nullopt, kFalse},
    Case{"null_pointer_then_missing_slot", 21, std::nullopt, kArgError},
    Case{"empty_text", 34, "", kFalse},
    Case{"blanks_only", 21, "   ", kArgError},
    Case{"form_feeds_and_vertical_tabs_only", 34, "\f\v\f", kFalse},
    Case{"unicode_white_space_only", 34, "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", kFalse},
    Case{"form_feed_before_object", 34, "\f{}", kBadRequest},
    Case{"no_break_space_before_object", 34, "\xC2\xA0{}", kBadRequest},
    Case{"json_white_space_around_object", 34, " \t\r\n{}\n ", kFalse},
    Case{"array", 34, "[]", kBadRequest},
    Case{"null", 34, "null", kBadRequest},
    Case{"number", 34, "5", kBadRequest},
    Case{"text", 34, "\"{}\"", kBadRequest},
    Case{"not_json", 34, "{", kBadRequest},
    Case{"trailing_garbage", 34, "{} x", kBadRequest},
    Case{"byte_order_mark", 33, "\xEF\xBB\xBF{\"p\":7}", kBadRequest},
    Case{"invalid_utf8", 34, "{\"p\":\"\xFF\"}", kBadRequest},
    Case{"overlong_utf8", 34, "{\"p\":\"\xC0\xAF\"}", kBadRequest},
    Case{"surrogate_utf8", 34, "{\"p\":\"\xED\xA0\x80\"}", kBadRequest},
    Case{"op_0", 0, "{}", kUnknownOp},
    Case{"op_96", 96, "{}", kUnknownOp},
    Case{"op_99", 99, "{}", kUnknownOp},
    Case{"op_max", 0xFFFFFFFFu, "", kUnknownOp},
    Case{"bad_request_before_unknown_op", 96, "[1]", kBadRequest},
    Case{"duplicate_key_last_wins", 33, R"({"p":"x","p":7})", kTrue},
    Case{"duplicate_key_last_wins_bad", 33, R"({"p":7,"p":"x"})", kArgError},
    Case{"keys_are_case_sensitive", 1, R"({"P":5})", kArgError}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Operations that the dispatcher completes itself, and the readers as rows use them.
INSTANTIATE_TEST_SUITE_P(DispatcherRows, Replies, testing::Values(
    Case{"reserved_34_ignores_arguments", 34, R"({"p":"x"})", kFalse},
    Case{"reserved_35", 35, "{}", kFalse},
    Case{"acknowledge_port", 33, R"({"p":7})", kTrue},
    Case{"acknowledge_port_missing", 33, "{}", kArgError},
    Case{"acknowledge_negative_port", 33, R"({"p":-5})", kTrue},
    Case{"acknowledge_max_int64", 33, R"({"p":9223372036854775807})", kTrue},
    Case{"acknowledge_above_int64", 33, R"({"p":9223372036854775808})", kArgError},
    Case{"acknowledge_whole_float", 33, R"({"p":7.0})", kArgError},
    Case{"hub_option_negative", 38, R"({"e":-1})", kEmptyOk},
    Case{"hub_option_zero", 38, R"({"e":0})", kEmptyOk},
    Case{"hub_option_bool", 38, R"({"e":true})", kArgError},
    Case{"port_text_refused", 2, R"({"p":"5"})", kArgError},
    Case{"port_zero", 1, R"({"p":0})", kEmptyOk},
    Case{"port_negative", 15, R"({"p":-3})", kEmptyOk},
    Case{"port_null", 18, R"({"p":null})", kArgError},
    Case{"drum_port", 60, R"({"p":9})", kEmptyOk},
    Case{"kt730_flash_port", 97, R"({"p":9})", kEmptyOk},
    Case{"runtime_port_zero", 24, R"({"p":0})", kEmptyOk},
    Case{"device_list_empty", 16, "", R"({"data":{"devices":[]},"success":true})"},
    Case{"dfu_probe_nothing", 3, "", R"({"data":{"dfu":false,"midi":false},"success":true})"},
    Case{"slot_max", 29, R"({"s":4294967295})", R"x({"error":"Pirodaxe MIDI is not connected (hub not ready)","success":false})x"},
    Case{"slot_too_big", 29, R"({"s":4294967296})", kArgError},
    Case{"slot_negative", 29, R"({"s":-1})", kArgError},
    Case{"slot_float", 29, R"({"s":1.0})", kArgError},
    // 255 reads as a byte; the save refuses a slot above 63 before any hub traffic.
    Case{"byte_255", 23, R"({"s":255})", kArgError},
    Case{"byte_256", 23, R"({"s":256})", kArgError},
    Case{"byte_negative", 23, R"({"s":-1})", kArgError},
    Case{"opt_i32_too_big", 28, R"({"inputGainDb":2147483648})", kArgError},
    Case{"opt_i32_fraction", 28, R"({"usbVolume":1.5})", kArgError},
    Case{"opt_i32_null", 28, R"({"btVolume":null,"midiChannel":-2147483648})",
         R"x({"error":"Pirodaxe MIDI is not connected (hub not ready)","success":false})x"},
    Case{"opt_bool_number", 28, R"({"wirelessEnabled":0})", kArgError},
    Case{"opt_bool_text", 28, R"({"loopbackEnabled":"true"})", kArgError},
    Case{"text_argument_missing", 14, "{}", kArgError},
    Case{"opt_text_wrong_type", 7, R"({"s":0,"p":"a.nam","n":5})", kArgError}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Each row's own refusals, in its reading order.
INSTANTIATE_TEST_SUITE_P(RowRefusals, Replies, testing::Values(
    Case{"amp_color_bad_byte_before_route", 6, R"({"s":1,"r":300,"g":0,"b":0,"k":"pirodaxe"})", kArgError},
    Case{"amp_color_missing_byte_before_route", 6, R"({"s":1,"r":3,"g":0,"k":"pirodaxe"})", kArgError},
    Case{"amp_color_hub", 6, R"({"s":1,"r":3,"g":0,"b":0,"k":"pirodaxe"})", failure("E_4006")},
    Case{"amp_color_hub_upper_case", 6, R"({"s":1,"r":3,"g":0,"b":0,"k":"PiroDaxe"})", failure("E_4006")},
    Case{"amp_color_direct", 6, R"({"s":1,"r":3,"g":0,"b":0,"k":"darnok"})", kNoDfuFamilyDevice},
    Case{"ir_color_hub", 11, R"({"s":1,"r":3,"g":0,"b":0,"k":"ruveta"})", failure("E_4010")},
    Case{"restore_amp_hub", 36, R"({"s":2,"k":"tolbarvenna"})", failure("E_4011")},
    Case{"restore_ir_hub", 37, R"({"s":2,"k":"pirodaxe"})", failure("E_4011")},
    Case{"restore_bad_slot_before_route", 36, R"({"s":"2","k":"pirodaxe"})", kArgError},
    Case{"restore_padded_key_uses_device_list", 36, R"({"s":2,"k":" pirodaxe"})", kNoDfuFamilyDevice},
    Case{"restore_wisko_uses_device_list", 37, R"({"s":2,"k":"wisko"})", kNoDfuFamilyDevice},
    Case{"restore_numeric_key_uses_device_list", 37, R"({"s":2,"k":5})", kNoDfuFamilyDevice},
    Case{"version_query_hub", 42, R"({"k":"pirodaxe"})", failure("Pedal version query is not supported on this device")},
    Case{"theme_numeric_key_skips_check", 19, R"({"p":"t.bin","k":5})", failure("No such file or directory")},
    Case{"theme_direct_kind_refused", 19, R"({"p":"t.bin","k":"darnok"})", failure("E_4009")},
    Case{"theme_unknown_kind_refused", 19, R"({"p":"t.bin","k":"wisko"})", failure("E_4009")},
    Case{"theme_path_first", 19, R"({"k":"darnok"})", kArgError},
    Case{"apply_preset_without_preset", 22, R"({"s":3})", failure("E_4004")},
    Case{"apply_preset_bad_slot_first", 22, R"({"s":300})", kArgError},
    Case{"wireless_bad_byte", 26, R"({"e":2.5})", kArgError},
    Case{"amp_data_bad_hex", 31, R"({"s":0,"h":"0g"})", failure("E_4002")},
    Case{"amp_data_odd_hex", 31, R"({"s":0,"h":"abc"})", failure("E_4002")},
    Case{"amp_data_inner_blank", 31, R"({"s":0,"h":"0a 1b"})", failure("E_4002")},
    Case{"amp_data_bad_name_before_hex", 31, R"({"s":0,"h":"0g","n":1})", kArgError},
    Case{"amp_data_trimmed_hex", 31, R"({"s":0,"h":"  0A1b\n"})", R"x({"error":"Pirodaxe MIDI is not connected (hub not ready)","success":false})x"},
    Case{"ir_data_bad_hex", 32, R"({"s":0,"h":"zz"})", failure("E_4003")},
    Case{"import_override_fraction", 8, R"({"s":0,"p":"m.nam","e":1.5})", kArgError},
    Case{"import_missing_path", 8, R"({"s":0})", kArgError},
    Case{"convert_bad_input_path", 41, R"({"p":"m.nam","d":[]})", kArgError},
    // A folder reads as no model file for either runner, not as an exception.
    Case{"convert_folder", 41, R"({"p":"/"})", failure("E_2035")},
    Case{"update_path_required", 13, R"({"b":300})", kArgError},
    Case{"update_over_dfu_path_required", 17, R"({"k":"pirodaxe"})", kArgError},
    Case{"clock_bpm_negative", 48, R"({"source":0,"outMode":0,"bpmX100":-1})", failure("Missing field 'bpmX100'")},
    Case{"clock_bpm_fraction", 48, R"({"source":0,"outMode":0,"bpmX100":120.5})", failure("Missing field 'bpmX100'")},
    Case{"clock_source_first", 48, R"({"outMode":0})", kArgError},
    Case{"clock_ok", 48, R"({"source":0,"outMode":0,"bpmX100":12000,"beats":4})", failure("Pirodaxe MIDI is not connected (hub not ready)")},
    Case{"edit_note_op_required", 49, R"({"section":1})", kArgError},
    Case{"pattern_section_required", 50, R"({"all":true})", kArgError},
    Case{"section_set_needs_length", 51, R"({"section":0,"op":257})", failure("Missing field 'lengthTicks'")},
    Case{"section_read", 51, R"({"section":0,"op":2})", failure("Pirodaxe MIDI is not connected (hub not ready)")},
    Case{"slot_name_needs_slot", 52, R"({"kind":1,"slot":-4})", failure("Missing field 'slot'")},
    Case{"slot_name_kind_first", 52, R"({"slot":1})", kArgError},
    Case{"transfer_odd_hex", 57, R"({"sub":1,"section":2,"dataHex":" abc "})", failure("Invalid dataHex: Odd number of digits")},
    Case{"transfer_bad_digit", 57, R"({"sub":257,"section":2,"dataHex":"0x"})",
         failure("Invalid dataHex: Invalid character 'x' at position 1")},
    Case{"transfer_quote_digit", 57, R"({"sub":1,"section":2,"dataHex":"0'"})",
         failure("Invalid dataHex: Invalid character '\\\\'' at position 1")},
    Case{"transfer_missing_hex", 57, R"({"sub":1,"section":2})", kArgError},
    Case{"transfer_status", 57, R"({"sub":"1"})", failure("Pirodaxe MIDI is not connected (hub not ready)")},
    Case{"songs_null", 58, R"({"songs":null})", failure("invalid songs: invalid type: null, expected a sequence")},
    Case{"songs_type_before_missing_field", 58, R"({"songs":[{"slot":"x","name":"a"}]})",
         failure(R"(invalid songs: invalid type: string \"x\", expected u16)")},
    Case{"songs_missing_field", 58, R"({"songs":[{"slot":1,"name":"a"}]})", failure("invalid songs: missing field `srcDir`")},
    Case{"songs_slot_too_big", 58, R"({"songs":[[70000,"a","b"]]})",
         failure("invalid songs: invalid value: integer `70000`, expected u16")},
    Case{"kits_short_array", 59, R"({"songs":[],"kits":[[1,"a"]]})",
         failure("invalid kits: invalid length 2, expected struct KitJob with 3 elements")},
    Case{"kits_not_record", 59, R"({"kits":["a"]})", failure(R"(invalid kits: invalid type: string \"a\", expected struct KitJob)")},
    Case{"songs_before_kits", 58, R"({"songs":5,"kits":5})", failure("invalid songs: invalid type: integer `5`, expected a sequence")},
    Case{"jobs_ok", 59, R"({"songs":[{"slot":1,"name":"a","srcDir":"d","x":0}],"kits":[[2,"k","d"]]})", failure("e")},
    Case{"template_body_missing", 92, R"({"preset":0,"slot":0,"valueIndex":0})", failure("Missing field 'body'")},
    Case{"template_body_null", 94, R"({"preset":0,"slot":0,"valueIndex":0,"body":null})",
         failure("Invalid 'body': invalid type: null, expected a sequence")},
    Case{"template_body_big_byte", 92, R"({"preset":0,"slot":0,"valueIndex":0,"body":[1,256]})",
         failure("Invalid 'body': invalid value: integer `256`, expected u8")},
    Case{"template_value_index_first", 92, R"({"preset":0,"slot":0,"body":[1]})", kArgError},
    Case{"kt730_label_must_be_text", 66, R"({"preset":1,"label":3})", kArgError},
    Case{"kt730_set_play_order", 88, R"({"preset":1,"action":2,"label":"x"})", kArgError},
    Case{"kt730_save_without_controller", 67, R"({"preset":"x"})", kArgError},
    Case{"kt730_flash_needs_path", 98, "{}", kArgError},
    Case{"kt730_flash_bad_flag", 98, R"({"p":"f.bin","verify":1})", kArgError},
    // A null flag takes its default; rawImage's is false, which the first check refuses.
    Case{"kt730_flash_null_flag", 98, R"({"p":"f.bin","verify":null})",
         failure("KT730 package flashing is not implemented yet; pass rawImage=true only for a known-good raw "
                 "flash image")}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// "p" counts as present whatever it holds, null included.
TEST(ApplyPreset, NullPresetIsPresent) {
  ASSERT_TRUE(lib().loaded());
  EXPECT_NE(lib().call_text(22, R"({"s":3,"p":null})"), failure("E_4004"));
}

TEST(Exports, FreeingNullIsHarmless) {
  ASSERT_TRUE(lib().loaded());
  lib().a0(nullptr);
}

TEST(Exports, ConcurrentCallersEachGetTheirOwnReply) {
  ASSERT_TRUE(lib().loaded());
  struct Call {
    std::uint32_t op;
    const char* request;
    const char* expected;
  };
  static const Call kCalls[] = {
      {33, R"({"p":1})", kTrue},
      {34, "", kFalse},
      {21, "{}", kArgError},
      {96, "{}", kUnknownOp},
      {34, "[", kBadRequest},
      {16, "", R"({"data":{"devices":[]},"success":true})"},
  };
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 300; ++i) {
        const Call& c = kCalls[static_cast<std::size_t>(t + i) % std::size(kCalls)];
        if (lib().call_text(c.op, c.request) != c.expected) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
