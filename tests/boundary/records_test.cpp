// Exact reply texts of the slot, version and drum-machine record writers, the loader's version
// answer, the storage-mode status rule and the fill steps of the version query.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drums/drum_records.h"
#include "boundary/slot_records.h"
#include "dfu_family/version_records.h"
#include "nam/conversion_records.h"

namespace oskelo {
namespace {

// One row of a reply table. The writer call is held as a function and not as a finished text, so
// it runs inside the loop of expect_replies, where a failure already carries the row's name.
struct ReplyCase {
  const char* name;
  std::function<ReplyText()> reply;
  // A view, so it must refer to text that outlives the table. The rows pass string literals or
  // kErrorE, which live for the whole program; a std::string built inside a row would be gone
  // before the comparison.
  std::string_view expected;
};

// Runs a table of writer calls. The comparison takes the complete text, so key order, spacing,
// escapes and the way a number is printed all count, not just the parsed values.
void expect_replies(const std::vector<ReplyCase>& cases) {
  for (const ReplyCase& c : cases) {
    // Adds the row name to the failure output, since the line number of the shared EXPECT_EQ is
    // the same for all rows.
    SCOPED_TRACE(c.name);
    // EXPECT and not ASSERT: a row that differs is reported and the remaining rows still run.
    EXPECT_EQ(c.reply(), c.expected);
  }
}

// The complete reply for an error whose text is "e". There is no data key beside error and
// success, so a writer that also printed a half-filled record would not match.
constexpr std::string_view kErrorE = R"({"error":"e","success":false})";

// ---------------------------------------------------------------------------------------------
// Slot lists and slot content

AmpSlotEntry amp_entry() {
  // The values are picked to show conversion mistakes. Length 70000 does not fit 16 bits (it would
  // become 4464), crc32 0xFFFFFFFF has to print as 4294967295 and not -1, and the quotes in the
  // name have to come out escaped.
  return AmpSlotEntry{.index = 2,
                      .used = true,
                      .user_present = true,
                      .factory_present = false,
                      .effective_user = true,
                      .length = 70000,
                      .crc32 = 0xFFFFFFFF,
                      .name = "Crunch \"B\"",
                      .active = true,
                      .color = {26, 26, 0}};
}

// Covers the amp list, the IR list and the content of one slot. The expected texts have their keys
// in alphabetical order at every level, which differs from the order in which the fields are set
// here.
TEST(SlotRecords, RepliesAreExact) {
  expect_replies({
      {"amp list: key order of list and entry, every field its own value",
       [] {
         // The slots array has one entry although slot_count is 9: the count is printed as given
         // and not taken from the array's size. "mock" is not set here and comes out as false.
         return write_amp_slot_list_reply(AmpSlotList{
             .slot_count = 9, .slot_size = 131072, .active_slot = 2, .slots = {amp_entry()}});
       },
       R"({"data":{"active_slot":2,"mock":false,"slot_count":9,"slot_size":131072,"slots":[)"
       R"({"active":true,"color":[26,26,0],"crc32":4294967295,"effective_user":true,)"
       R"("factory_present":false,"index":2,"length":70000,"name":"Crunch \"B\"","used":true,)"
       R"("user_present":true}]},"success":true})"},
      {"amp list without entries and without an active slot",
       [] { return write_amp_slot_list_reply(AmpSlotList{}); },
       R"({"data":{"active_slot":null,"mock":false,"slot_count":0,"slot_size":0,"slots":[]},)"
       R"("success":true})"},
      {"amp list keeps the producer's entry order",
       [] {
         // Index 1 with name "B" stands before index 0 with name "A", so sorting by either index
         // or name would swap them and fail the row.
         AmpSlotEntry a{.index = 1, .name = "B"};
         AmpSlotEntry b{.index = 0, .name = "A"};
         // Active slot 0 has to print as 0, not null, because zero is a valid slot; only a missing
         // value gives null, as in the row before. The entry with index 0 still prints
         // "active":false, so the writer copies that flag and does not work it out from
         // active_slot.
         return write_amp_slot_list_reply(
             AmpSlotList{.slot_count = 2, .active_slot = 0, .slots = {a, b}});
       },
       R"({"data":{"active_slot":0,"mock":false,"slot_count":2,"slot_size":0,"slots":[)"
       R"({"active":false,"color":[0,0,0],"crc32":0,"effective_user":false,)"
       R"("factory_present":false,"index":1,"length":0,"name":"B","used":false,)"
       R"("user_present":false},)"
       R"({"active":false,"color":[0,0,0],"crc32":0,"effective_user":false,)"
       R"("factory_present":false,"index":0,"length":0,"name":"A","used":false,)"
       R"("user_present":false}]},"success":true})"},
      {"ir list: no mock key, taps between name and used, colour 0,0,0 written",
       [] {
         // The IR entry carries taps where the amp entry has length. The user and factory flags
         // are the reverse of those in amp_entry(), so between the two rows both values of these
         // flags are printed.
         IrSlotEntry e{.index = 0,
                       .used = true,
                       .user_present = false,
                       .factory_present = true,
                       .effective_user = false,
                       .taps = 2048,
                       .crc32 = 305419896,
                       .name = "Slot 1",
                       .active = false,
                       .color = {0, 0, 0}};
         // Empty braces leave active_slot without a value, which prints as null. Unlike the amp
         // list, the expected text goes straight from active_slot to slot_count, with no "mock"
         // key between them.
         return write_ir_slot_list_reply(
             IrSlotList{.slot_count = 9, .slot_size = 8192, .active_slot = {}, .slots = {e}});
       },
       R"({"data":{"active_slot":null,"slot_count":9,"slot_size":8192,"slots":[)"
       R"({"active":false,"color":[0,0,0],"crc32":305419896,"effective_user":false,)"
       R"("factory_present":true,"index":0,"name":"Slot 1","taps":2048,"used":true,)"
       R"("user_present":false}]},"success":true})"},
      {"ir list without entries", [] { return write_ir_slot_list_reply(IrSlotList{}); },
       R"({"data":{"active_slot":null,"slot_count":0,"slot_size":0,"slots":[]},"success":true})"},
      {"slot data",
       [] {
         // The crc32 is above 2147483647, so a signed 32-bit path would print a negative number.
         // The hex text is passed through as given: length 4 goes with eight digits, two for a
         // byte.
         return write_slot_data_reply(
             SlotData{.slot = 3, .length = 4, .crc32 = 3735928559, .dataHex = "51a0ff00"});
       },
       R"({"data":{"crc32":3735928559,"dataHex":"51a0ff00","length":4,"slot":3},"success":true})"},
  });
}

// ---------------------------------------------------------------------------------------------
// Version, firmware and conversion records

DfuVersionInfo loader_record() {
  // Shared by the writer rows and the version query rows. The numbers have a different value in
  // every byte, so a swapped byte order shows: 0x5751 prints as 22353, 0x01020304 as 16909060 and
  // 0x0A0B0C0D as 168496141.
  return DfuVersionInfo{.product_id = 0x5751,
                        .flags = 3,
                        .boot_fw_version = 0x01020304,
                        .boot_version = "boot 1.2",
                        .app_fw_version = 0x0A0B0C0D,
                        .app_version = "app 2.0.1"};
}

// Pins how absent parts are written. A missing runtime part, loader record or text keeps its key
// and gets null, so a reader of the reply finds the same keys in every success case.
TEST(VersionRecords, RepliesAreExact) {
  expect_replies({
      {"version info with both parts",
       [] {
         return write_version_info_reply(
             DeviceVersionInfo{.runtime = RuntimeVersionInfo{"1.4.0"}, .dfu = loader_record()});
       },
       R"({"data":{"dfu":{"app_fw_version":168496141,"app_version":"app 2.0.1",)"
       R"("boot_fw_version":16909060,"boot_version":"boot 1.2","flags":3,"product_id":22353},)"
       R"("runtime":{"version":"1.4.0"}},"success":true})"},
      {"loader record without version texts",
       [] {
         // Starts from the full record and drops only the two texts. The numbers beside them must
         // stay as they were, which shows that a missing text does not turn the whole dfu object
         // into null.
         DfuVersionInfo dfu = loader_record();
         dfu.boot_version.reset();
         dfu.app_version.reset();
         // The runtime part is left out of the initializer and so prints as null, the opposite of
         // the row that has only a runtime version.
         return write_version_info_reply(DeviceVersionInfo{.dfu = dfu});
       },
       R"({"data":{"dfu":{"app_fw_version":168496141,"app_version":null,)"
       R"("boot_fw_version":16909060,"boot_version":null,"flags":3,"product_id":22353},)"
       R"("runtime":null},"success":true})"},
      {"version info reached neither way",
       [] { return write_version_info_reply(DeviceVersionInfo{}); },
       R"({"data":{"dfu":null,"runtime":null},"success":true})"},
      {"firmware file with an empty image name",
       [] {
         // An empty version is written as null and not as "". The numbers are decimal: 0x00010203
         // is 65536 + 512 + 3 = 66051, and 0x3522 is 13602.
         return write_firmware_file_info_reply(
             FirmwareFileInfo{.version = {}, .fw_version = 0x00010203, .product_id = 0x3522});
       },
       R"({"data":{"fw_version":66051,"product_id":13602,"version":null},"success":true})"},
      {"firmware file with an image name",
       [] {
         return write_firmware_file_info_reply(
             FirmwareFileInfo{.version = "DK-2.3", .fw_version = 7, .product_id = 1});
       },
       R"({"data":{"fw_version":7,"product_id":1,"version":"DK-2.3"},"success":true})"},
      {"update completed with a firmware version",
       [] {
         // The message is set from the shared constant but spelled out in the expected text, so a
         // change to the constant's wording fails here.
         return write_update_outcome_reply(FirmwareUpdateOutcome{
             .message = std::string(kFirmwareUpdateCompleted), .firmware_version = "2.3.1"});
       },
       R"({"data":{"firmware_version":"2.3.1","message":"Firmware update completed"},)"
       R"("success":true})"},
      {"update completed without a firmware version",
       [] {
         // With no firmware version given, the key stays in the reply as null and the message is
         // unchanged; the update still counts as a success.
         return write_update_outcome_reply(
             FirmwareUpdateOutcome{.message = std::string(kFirmwareUpdateCompleted)});
       },
       R"({"data":{"firmware_version":null,"message":"Firmware update completed"},)"
       R"("success":true})"},
      {"conversion: profile_bytes is an integer, also above 32 bits",
       [] {
         // 5000000000 is above 4294967295, the largest 32-bit value. Cut to 32 bits it would print
         // as 705032704, and as a floating-point number it could gain a decimal point or an
         // exponent.
         return write_convert_reply(ModelConversionResult{.output_path = "/tmp/out/model.bin",
                                                          .profile_bytes = 5000000000ULL});
       },
       R"({"data":{"output_path":"/tmp/out/model.bin","profile_bytes":5000000000},)"
       R"("success":true})"},
  });
}

// The loader's 80-byte version answer, built field by field.
struct LoaderAnswer {
  // Zero-filled at the start, so a text that a case does not set has length 0 and is read as
  // absent. The layout used here is a 16-byte head, the boot text from 16 to 47 and the app text
  // from 48 to 79.
  std::array<std::uint8_t, kDfuVersionAnswerSize> bytes{};

  // Fills the numeric head that the cases share. The bytes marked as not read hold 0xEE instead of
  // zero, so a parser that mixed one of them into a number would change the printed result.
  LoaderAnswer() {
    bytes[0] = 0xEE;                   // not read
    // The top bit is set on purpose: the byte has to print as 129, while a signed reading would
    // give -127.
    bytes[1] = 0x81;                   // flags
    bytes[2] = 0x51, bytes[3] = 0x57;  // product id 0x5751
    // Lowest byte first, so these four give 0x01020304, printed as 16909060. Read the other way
    // round they would be 0x04030201.
    bytes[4] = 0x04, bytes[5] = 0x03, bytes[6] = 0x02, bytes[7] = 0x01;
    // Gives 0xFA0B0C0D, printed as 4195027981. The high byte 0xFA sets bit 31, so widening through
    // a signed 32-bit integer would make the number negative.
    bytes[8] = 0x0D, bytes[9] = 0x0C, bytes[10] = 0x0B, bytes[11] = 0xFA;
    bytes[14] = 0xEE, bytes[15] = 0xEE;  // not read
  }
  // Takes the length byte apart from the text, so a case can state a length that does not match
  // it: 0 over "junk", or 40 over 32 characters. The length goes to byte 12 and the text starts at
  // 16.
  LoaderAnswer& boot(std::string_view text, std::uint8_t length) {
    return put(12, 16, text, length);
  }
  // Same as boot(), with the length at byte 13 and the text from 48, the last 32 bytes of the
  // answer.
  LoaderAnswer& app(std::string_view text, std::uint8_t length) {
    return put(13, 48, text, length);
  }

 private:
  // Writes one length byte and the raw characters, with no terminator and no clearing of what was
  // there before. It returns the object itself so that boot() and app() can be chained.
  LoaderAnswer& put(std::size_t length_at, std::size_t text_at, std::string_view text,
                    std::uint8_t length) {
    bytes[length_at] = length;
    // The limit is the end of the whole answer, not of one field. A boot text longer than 32
    // characters would run on into the app text at 48, so cases keep their texts to 32 or fewer.
    for (std::size_t i = 0; i < text.size() && text_at + i < bytes.size(); ++i)
      bytes[text_at + i] = static_cast<std::uint8_t>(text[i]);
    return *this;
  }
};

// Turns either outcome into one string, so good and rejected answers fit the same table. A record
// becomes its JSON without the data and success envelope, and a rejected answer becomes "error "
// followed by the message.
std::string parsed(std::span<const std::uint8_t> answer) {
  const Result<DfuVersionInfo> info = parse_dfu_version_info(answer);
  return info ? print_json(to_json(*info)) : "error " + info.error().message;
}

// Covers the places of the fields, the length rules and the rejections. Invalid text in either
// field rejects the whole answer; it is not replaced by null or repaired.
TEST(VersionRecords, LoaderVersionAnswer) {
  const std::string full32(32, 'x');  // fills its field exactly
  struct Case {
    const char* name;
    LoaderAnswer answer;
    // How many bytes of the answer the parser is given. Only the 79-byte case goes below 80, to
    // show that one missing byte is enough for an error even though the head and the boot text are
    // complete.
    std::size_t size;
    // An owning string, unlike the views in the other tables, because one expected text is joined
    // at run time from the 32-character fields.
    std::string expected;
  };
  // In the case with lengths 255 and 40 both fields are full. Reading 40 bytes of boot text would
  // add eight 'y' from the app field, and 255 bytes of app text would pass the end of the answer.
  // In the UTF-8 cases, C3 needs a following byte from 80 to BF: 28 is not one, and length 1 cuts
  // off the A9 that would complete it.
  const std::vector<Case> cases = {
      {"fixed places, little-endian numbers, both texts",
       LoaderAnswer().boot("B1.0", 4).app("A2.5", 4), 80,
       R"({"app_fw_version":4195027981,"app_version":"A2.5","boot_fw_version":16909060,)"
       R"("boot_version":"B1.0","flags":129,"product_id":22353})"},
      {"length 0 gives no text, whatever the field holds",
       LoaderAnswer().boot("junk", 0).app("ok", 2), 80,
       R"({"app_fw_version":4195027981,"app_version":"ok","boot_fw_version":16909060,)"
       R"("boot_version":null,"flags":129,"product_id":22353})"},
      {"length above 32 counts as 32, never reaching the next field",
       LoaderAnswer().app(std::string(32, 'y'), 255).boot(full32, 40), 80,
       R"({"app_fw_version":4195027981,"app_version":")" + std::string(32, 'y') +
           R"(","boot_fw_version":16909060,"boot_version":")" + full32 +
           R"(","flags":129,"product_id":22353})"},
      {"79 bytes", LoaderAnswer().boot("B", 1), 79, "error e"},
      {"invalid UTF-8 in the boot text", LoaderAnswer().boot("\xC3\x28", 2), 80, "error e"},
      {"invalid UTF-8 in the app text", LoaderAnswer().app("ab\xFF", 3), 80, "error e"},
      {"a text cut inside a multi-byte character", LoaderAnswer().app("\xC3\xA9", 1), 80,
       "error e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // first() requires a size no larger than the span, so a case may shorten the 80-byte answer
    // but not ask for more.
    EXPECT_EQ(parsed(std::span(c.answer.bytes).first(c.size)), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Fill steps of the version query

// Answers of the four queries, and the order they were asked in.
struct FakeDevice {
  // The default 4 stands for no model found: with it the runtime version is not asked for. Kinds 0
  // to 3 do lead to that query, so a case sets one of them to make the device reachable over MIDI.
  Result<std::uint8_t> midi_kind = std::uint8_t{4};
  // Already a good answer, so a case that only changes midi_kind gets version 1.0.0 without
  // setting it.
  Result<std::string> runtime_version = std::string("1.0.0");
  Result<bool> in_dfu_mode = false;
  // Holds a successful result with an empty optional inside. That means the loader gave no answer,
  // which leaves dfu null, while an Error in the same place ends the operation with a failure
  // reply.
  Result<std::optional<DfuVersionInfo>> dfu_info = std::optional<DfuVersionInfo>{};
  // Filled by log() in the order of the calls. It shows which queries were skipped, which the
  // reply text alone cannot tell.
  std::vector<std::string> calls;

  // The functions capture this, so the device must stay alive and in place while they are used.
  // They read the answers when called, so setup may change them at any time before that.
  VersionQueries queries() {
    return VersionQueries{
        .list_dfu_family_midi_devices = [this] { return log("midi", midi_kind); },
        .query_dfu_family_runtime_version = [this] { return log("runtime", runtime_version); },
        .open_dfu_family_dfu_device = [this] { return log("usb", in_dfu_mode); },
        .query_dfu_family_dfu_info = [this] { return log("loader", dfu_info); },
    };
  }

 private:
  template <class T>
  T log(const char* what, const T& answer) {
    // Noted before the answer is returned, and whatever the answer is, so a query that fails still
    // appears in the list.
    calls.emplace_back(what);
    // Returns a copy typed after the stored answer, which lets one helper serve all four result
    // types and leaves the fake's own answer unchanged.
    return answer;
  }
};

// Joins the labels with commas for comparison with one literal: "midi" and "usb" give "midi,usb",
// and no calls give an empty text.
std::string calls_text(const std::vector<std::string>& calls) {
  std::string text;
  // The comma depends on whether anything has been written yet, so there is none at the start or
  // the end.
  for (const std::string& c : calls) text += (text.empty() ? "" : ",") + c;
  return text;
}

// Pins the steps and what their failures mean. The MIDI check comes first, then the runtime
// version if a model was found, then the USB check, then the loader if the device is in DFU mode.
// An error in either check counts as absent, while an error in either version query ends the
// operation.
TEST(VersionQuery, FillSteps) {
  struct Case {
    const char* name;
    // Changes only the answers that matter to the case; the rest keep the defaults, which describe
    // a device that is not reachable.
    std::function<void(FakeDevice&)> setup;
    std::string_view reply;
    std::string_view calls;
  };
  const std::vector<Case> cases = {
      {"nothing reachable", [](FakeDevice&) {},
       R"({"data":{"dfu":null,"runtime":null},"success":true})", "midi,usb"},
      {"reachable over MIDI only",
       [](FakeDevice& d) {
         // Kind 0 is a real model and not a sign of absence, so the runtime query must follow.
         // Together with the case for kind 3 this covers both ends of the accepted range.
         d.midi_kind = std::uint8_t{0};
         d.runtime_version = std::string("1.4.0");
       },
       R"({"data":{"dfu":null,"runtime":{"version":"1.4.0"}},"success":true})", "midi,runtime,usb"},
      {"the last model kind still asks for the runtime version",
       [](FakeDevice& d) { d.midi_kind = std::uint8_t{3}; },
       R"({"data":{"dfu":null,"runtime":{"version":"1.0.0"}},"success":true})", "midi,runtime,usb"},
      {"in DFU mode only",
       [](FakeDevice& d) {
         // midi_kind keeps its default 4, so the runtime query is skipped and its part stays null
         // although the loader part is filled.
         d.in_dfu_mode = true;
         d.dfu_info = std::optional<DfuVersionInfo>(loader_record());
       },
       R"({"data":{"dfu":{"app_fw_version":168496141,"app_version":"app 2.0.1",)"
       R"("boot_fw_version":16909060,"boot_version":"boot 1.2","flags":3,"product_id":22353},)"
       R"("runtime":null},"success":true})",
       "midi,usb,loader"},
      {"both ways",
       [](FakeDevice& d) {
         // Both parts are filled in one reply: being found over MIDI does not stop the USB check
         // and the loader query.
         d.midi_kind = std::uint8_t{1};
         d.in_dfu_mode = true;
         // Built without the two texts, which therefore print as null, while flags 0 prints as 0
         // and not as a missing value.
         DfuVersionInfo bare{
             .product_id = 1, .flags = 0, .boot_fw_version = 2, .app_fw_version = 3};
         d.dfu_info = std::optional<DfuVersionInfo>(bare);
       },
       R"({"data":{"dfu":{"app_fw_version":3,"app_version":null,"boot_fw_version":2,)"
       R"("boot_version":null,"flags":0,"product_id":1},"runtime":{"version":"1.0.0"}},)"
       R"("success":true})",
       "midi,runtime,usb,loader"},
      {"failing presence checks count as absent",
       [](FakeDevice& d) {
         // Neither error text reaches the reply, which is the same success with two nulls as when
         // nothing is reachable. The failed MIDI check does not stop the USB check either.
         d.midi_kind = Error("MIDI unavailable");
         d.in_dfu_mode = Error("Input/Output Error");
       },
       R"({"data":{"dfu":null,"runtime":null},"success":true})", "midi,usb"},
      {"a loader that does not answer leaves dfu none", [](FakeDevice& d) { d.in_dfu_mode = true; },
       R"({"data":{"dfu":null,"runtime":null},"success":true})", "midi,usb,loader"},
      {"runtime query failure ends the operation before any USB query, DFU device present",
       [](FakeDevice& d) {
         // A complete DFU answer is ready, yet "usb" and "loader" are missing from the expected
         // calls: the failed runtime query returns at once and no partial data is given.
         d.midi_kind = std::uint8_t{2};
         d.runtime_version = err_e();
         d.in_dfu_mode = true;
         d.dfu_info = std::optional<DfuVersionInfo>(loader_record());
       },
       R"({"error":"Failed to query runtime version: e","success":false})", "midi,runtime"},
      {"runtime query failure keeps the link's own text",
       [](FakeDevice& d) {
         // The query puts its own prefix in front of the cause's text, so both are readable in the
         // one error string.
         d.midi_kind = std::uint8_t{0};
         d.runtime_version = Error("Failed to open MIDI output");
       },
       R"({"error":"Failed to query runtime version: Failed to open MIDI output",)"
       R"("success":false})",
       "midi,runtime"},
      {"loader query failure",
       [](FakeDevice& d) {
         // The runtime version was already read successfully, but the reply holds only the error:
         // a loader failure drops what was collected before it.
         d.midi_kind = std::uint8_t{0};
         d.in_dfu_mode = true;
         d.dfu_info = Error("Input/Output Error");
       },
       R"({"error":"Failed to query DFU version: Input/Output Error","success":false})",
       "midi,runtime,usb,loader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case, so neither the call list nor a changed answer carries over to
    // the next one.
    FakeDevice device;
    c.setup(device);
    // This line runs the query and so fills device.calls; the check of the calls has to come after
    // it.
    EXPECT_EQ(write_version_info_reply(query_version_info(device.queries())), c.reply);
    EXPECT_EQ(calls_text(device.calls), c.calls);
  }
}

// ---------------------------------------------------------------------------------------------
// Drum-machine records

TEST(DrumRecords, StateCarries38TopLevelKeysWithDefaults) {
  // size() of a JSON object is its number of top-level keys.
  const Json state = to_json(DrumState{});
  EXPECT_EQ(state.size(), 38u);
  for (const auto& [key, value] : state.items()) {
    SCOPED_TRACE(key);
    // Rejects booleans, negative-capable integers, texts and null. On/off fields such as playing
    // or muted therefore have to be written as 0 and not false.
    EXPECT_TRUE(value.is_number_unsigned());
  }
}

// The drum records use the field names as keys unchanged. As in the other tables, the keys of the
// expected texts are in alphabetical order and not in the order of the fields.
TEST(DrumRecords, RepliesAreExact) {
  expect_replies({
      {"capabilities: switch-like values print as numbers",
       [] {
         // allowMute 1 and allowPreview 0 must not turn into true and false, and cueTransition 2
         // and cueOutro 3 keep their number. 4294967295 is the largest 32-bit value and has to
         // print unsigned.
         return write_drum_capabilities_reply(DrumCapabilities{.version = 2,
                                                               .visibleSongs = 300,
                                                               .visibleKits = 64,
                                                               .visibleParts = 8,
                                                               .visibleFills = 4,
                                                               .maxParts = 16,
                                                               .maxFills = 8,
                                                               .allowMute = 1,
                                                               .allowPreview = 0,
                                                               .ppqn = 480,
                                                               .cueFill = 1,
                                                               .cueTransition = 2,
                                                               .cueOutro = 3,
                                                               .maxEventsPerSection = 1024,
                                                               .maxSampleMemoryBytes = 4294967295,
                                                               .fillSelectMode = 5,
                                                               .liveHitQueueCount = 6,
                                                               .maxActiveVoices = 32,
                                                               .kitSampleInfoMax = 7,
                                                               .kitMixFlags = 9,
                                                               .partTransitionInfoMax = 10});
       },
       R"({"data":{"allowMute":1,"allowPreview":0,"cueFill":1,"cueOutro":3,"cueTransition":2,)"
       R"("fillSelectMode":5,"kitMixFlags":9,"kitSampleInfoMax":7,"liveHitQueueCount":6,)"
       R"("maxActiveVoices":32,"maxEventsPerSection":1024,"maxFills":8,"maxParts":16,)"
       R"("maxSampleMemoryBytes":4294967295,"partTransitionInfoMax":10,"ppqn":480,"version":2,)"
       R"("visibleFills":4,"visibleKits":64,"visibleParts":8,"visibleSongs":300},"success":true})"},
      {"state defaults: no loaded slot (65535) and 4/4",
       [] { return write_drum_state_reply(DrumState{}); },
       R"({"data":{"activeExternalPort":0,"barIndex":0,"beatIndex":0,"beatUnit":4,)"
       R"("beatsPerBar":4,"bpmX100":0,"clockOutMode":0,"clockSource":0,"cueActive":0,)"
       R"("cueFillIndex":0,"cuePartIndex":0,"cueSection":0,"cueType":0,"externalLocked":0,)"
       R"("fillActive":0,"fillIndex":0,"kitLoaded":0,"kitLoading":0,"kitSlot":0,)"
       R"("liveHitOverflowCount":0,"liveHitPendingCount":0,"loadedKitSlot":65535,)"
       R"("loadedSongSlot":65535,"muted":0,"partIndex":0,"pendingPartIndex":0,"playing":0,)"
       R"("playingPartIndex":0,"section":0,"selectedPartIndex":0,"songLoaded":0,)"
       R"("songLoading":0,"songSaveError":0,"songSaving":0,"songSlot":0,"tickInBar":0,)"
       R"("tickPos":0,"transitionHoldActive":0},"success":true})"},
      {"state: every field under its own key, tickPos above 2^32 in full",
       [] {
         // Every field has a value of its own, so two swapped keys cannot cancel out. playing is 2
         // to show that it is not reduced to 0 or 1. tickPos is 2^32 + 5, which would print as 5
         // if cut to 32 bits. The initializers have to follow the order of the declaration, a
         // C++20 rule.
         return write_drum_state_reply(DrumState{.bpmX100 = 12050,
                                                 .playing = 2,
                                                 .clockSource = 3,
                                                 .externalLocked = 4,
                                                 .activeExternalPort = 5,
                                                 .clockOutMode = 6,
                                                 .songSlot = 7,
                                                 .kitSlot = 8,
                                                 .partIndex = 9,
                                                 .fillIndex = 10,
                                                 .fillActive = 11,
                                                 .muted = 12,
                                                 .section = 13,
                                                 .pendingPartIndex = 14,
                                                 .songLoaded = 15,
                                                 .cueActive = 16,
                                                 .cueType = 17,
                                                 .cueSection = 18,
                                                 .cuePartIndex = 19,
                                                 .cueFillIndex = 20,
                                                 .kitLoaded = 21,
                                                 .songLoading = 22,
                                                 .kitLoading = 23,
                                                 .loadedSongSlot = 24,
                                                 .loadedKitSlot = 25,
                                                 .songSaving = 26,
                                                 .songSaveError = 27,
                                                 .selectedPartIndex = 28,
                                                 .playingPartIndex = 29,
                                                 .transitionHoldActive = 30,
                                                 .beatsPerBar = 31,
                                                 .beatUnit = 32,
                                                 .tickPos = 4294967301ULL,
                                                 .tickInBar = 34,
                                                 .barIndex = 35,
                                                 .beatIndex = 36,
                                                 .liveHitOverflowCount = 37,
                                                 .liveHitPendingCount = 38});
       },
       R"({"data":{"activeExternalPort":5,"barIndex":35,"beatIndex":36,"beatUnit":32,)"
       R"("beatsPerBar":31,"bpmX100":12050,"clockOutMode":6,"clockSource":3,"cueActive":16,)"
       R"("cueFillIndex":20,"cuePartIndex":19,"cueSection":18,"cueType":17,"externalLocked":4,)"
       R"("fillActive":11,"fillIndex":10,"kitLoaded":21,"kitLoading":23,"kitSlot":8,)"
       R"("liveHitOverflowCount":37,"liveHitPendingCount":38,"loadedKitSlot":25,)"
       R"("loadedSongSlot":24,"muted":12,"partIndex":9,"pendingPartIndex":14,"playing":2,)"
       R"("playingPartIndex":29,"section":13,"selectedPartIndex":28,"songLoaded":15,)"
       R"("songLoading":22,"songSaveError":27,"songSaving":26,"songSlot":7,"tickInBar":34,)"
       R"("tickPos":4294967301,"transitionHoldActive":30},"success":true})"},
      {"pattern page without events",
       [] { return write_pattern_events_reply(PatternEventsPage{.section = 1, .total = 0}); },
       R"({"data":{"dropped":0,"events":[],"flags":0,"lengthTicks":0,"section":1,"start":0,)"
       R"("total":0},"success":true})"},
      {"pattern page with events in reply order",
       [] {
         // The event at tick 960 comes before the one at tick 0, so the writer must not sort by
         // time. total 40 and start 8 are printed as given, although this page holds only two
         // events.
         return write_pattern_events_reply(
             PatternEventsPage{.section = 2,
                               .total = 40,
                               .start = 8,
                               .flags = 1,
                               .dropped = 3,
                               .lengthTicks = 7680,
                               .events = {{.tick = 960, .note = 36, .velocity = 100},
                                          {.tick = 0, .note = 38, .velocity = 127}}});
       },
       R"({"data":{"dropped":3,"events":[{"note":36,"tick":960,"velocity":100},)"
       R"({"note":38,"tick":0,"velocity":127}],"flags":1,"lengthTicks":7680,"section":2,)"
       R"("start":8,"total":40},"success":true})"},
      {"section info",
       [] {
         // A section without its events: total and dropped are plain counts here, and loop prints
         // as 1, not true.
         return write_section_reply(DrumSectionInfo{
             .section = 4, .lengthTicks = 3840, .total = 12, .dropped = 1, .flags = 2, .loop = 1});
       },
       R"({"data":{"dropped":1,"flags":2,"lengthTicks":3840,"loop":1,"section":4,"total":12},)"
       R"("success":true})"},
      {"slot name",
       [] {
         // Slot 513 is 0x0201 and needs more than one byte; cut to 8 bits it would print as 1.
         return write_slot_name_reply(
             DrumSlotName{.kind = 1, .slot = 513, .flags = 3, .name = "Funk Kit"});
       },
       R"({"data":{"flags":3,"kind":1,"name":"Funk Kit","slot":513},"success":true})"},
      {"kit records: pan byte 0xF6 prints -10",
       [] {
         // bit_cast keeps the eight bits and reads them as signed: 0xF6 is 246, and 246 - 256 =
         // -10. The second record sets only sampleId and pan, so its other fields print as 0, and
         // 127 is the highest pan a signed byte can hold.
         return write_kit_records_reply(
             KitRecordsPage{.loadedKitSlot = 5,
                            .total = 2,
                            .start = 0,
                            .records = {{.sampleId = 11,
                                         .layerIndex = 1,
                                         .velocityMin = 0,
                                         .velocityMax = 127,
                                         .gain = 200,
                                         .pan = std::bit_cast<std::int8_t>(std::uint8_t{0xF6}),
                                         .chokeGroup = 2,
                                         .polyphonyLimit = 4,
                                         .flags = 128},
                                        {.sampleId = 12, .pan = 127}}});
       },
       R"({"data":{"loadedKitSlot":5,"records":[{"chokeGroup":2,"flags":128,"gain":200,)"
       R"("layerIndex":1,"pan":-10,"polyphonyLimit":4,"sampleId":11,"velocityMax":127,)"
       R"("velocityMin":0},{"chokeGroup":0,"flags":0,"gain":0,"layerIndex":0,"pan":127,)"
       R"("polyphonyLimit":0,"sampleId":12,"velocityMax":0,"velocityMin":0}],"start":0,)"
       R"("total":2},"success":true})"},
      {"kit records page without records",
       [] { return write_kit_records_reply(KitRecordsPage{.loadedKitSlot = 65535}); },
       R"({"data":{"loadedKitSlot":65535,"records":[],"start":0,"total":0},"success":true})"},
      {"arrangement",
       [] {
         // fillSections is a list of plain numbers, while transitions is a list of objects with
         // their own sorted keys. The next row leaves both empty, and they then print as [] and
         // not as null.
         return write_arrangement_reply(
             DrumArrangement{.loadedSongSlot = 300,
                             .totalParts = 4,
                             .visibleParts = 3,
                             .partIndex = 1,
                             .introSection = 5,
                             .outroSection = 6,
                             .arrangementFlags = 7,
                             .mainSection = 8,
                             .fillCount = 2,
                             .defaultTransitionSection = 9,
                             .accentNote = 49,
                             .partFlags = 10,
                             .fillSections = {11, 12},
                             .transitionStart = 0,
                             .transitionTotal = 1,
                             .transitions = {{.targetPart = 2, .section = 13, .flags = 1}}});
       },
       R"({"data":{"accentNote":49,"arrangementFlags":7,"defaultTransitionSection":9,)"
       R"("fillCount":2,"fillSections":[11,12],"introSection":5,"loadedSongSlot":300,)"
       R"("mainSection":8,"outroSection":6,"partFlags":10,"partIndex":1,"totalParts":4,)"
       R"("transitionStart":0,"transitionTotal":1,"transitions":[{"flags":1,"section":13,)"
       R"("targetPart":2}],"visibleParts":3},"success":true})"},
      {"arrangement with empty lists", [] { return write_arrangement_reply(DrumArrangement{}); },
       R"({"data":{"accentNote":0,"arrangementFlags":0,"defaultTransitionSection":0,)"
       R"("fillCount":0,"fillSections":[],"introSection":0,"loadedSongSlot":0,)"
       R"("mainSection":0,"outroSection":0,"partFlags":0,"partIndex":0,"totalParts":0,)"
       R"("transitionStart":0,"transitionTotal":0,"transitions":[],"visibleParts":0},)"
       R"("success":true})"},
      {"song status",
       [] {
         // kitSlot 65535 passes through as a number and is not turned into null. songSaveError is
         // 5 while songSaving is 0: the writer prints both as they are and does not hide one
         // because of the other.
         return write_song_status_reply(DrumSongStatus{.loadedSongSlot = 12,
                                                       .loaded = 1,
                                                       .flags = 2,
                                                       .bpmX100 = 9000,
                                                       .beatsPerBar = 3,
                                                       .beatUnit = 8,
                                                       .songSaving = 0,
                                                       .songSaveError = 5,
                                                       .kitSlot = 65535});
       },
       R"({"data":{"beatUnit":8,"beatsPerBar":3,"bpmX100":9000,"flags":2,"kitSlot":65535,)"
       R"("loaded":1,"loadedSongSlot":12,"songSaveError":5,"songSaving":0},"success":true})"},
      {"pattern transfer status",
       [] {
         // maxBytes uses the full unsigned 32-bit range. allowed and active are numbers in the
         // reply, unlike mscSupported in the storage job, which is a real boolean.
         return write_pattern_transfer_reply(PatternTransferStatus{.version = 1,
                                                                   .allowed = 1,
                                                                   .active = 0,
                                                                   .section = 3,
                                                                   .maxBytes = 4294967295,
                                                                   .totalLen = 4096,
                                                                   .received = 1024,
                                                                   .maxEvents = 512});
       },
       R"({"data":{"active":0,"allowed":1,"maxBytes":4294967295,"maxEvents":512,)"
       R"("received":1024,"section":3,"totalLen":4096,"version":1},"success":true})"},
      {"storage job that wrote nothing",
       [] { return write_storage_reply(DrumStorageResult{.root = "/media/DRUMS/"}); },
       R"({"data":{"kits":[],"mscSupported":false,"root":"/media/DRUMS/","songs":[]},)"
       R"("success":true})"},
      {"storage job with slots in job order",
       [] {
         return write_storage_reply(DrumStorageResult{
             .root = "E:\\", .songs = {3, 1, 300}, .kits = {65535}, .mscSupported = true});
       },
       R"({"data":{"kits":[65535],"mscSupported":true,"root":"E:\\","songs":[3,1,300]},)"
       R"("success":true})"},
  });
}

// Goes from the status and payload of a device reply to the printed record. Status 0 means
// supported, 0x7E means the device has no storage mode and is still a success, and the other
// statuses tried, 0x01 and 0x7F, give an error.
TEST(DrumRecords, StorageModeStatusFromReply) {
  struct Case {
    const char* name;
    std::uint8_t status;
    // Only the first byte counts, as the extra 0xFF in the first case shows. In it 0x05 sets bits
    // 0 and 2, which give requested and hostActive; 0x0A sets bits 1 and 3, which give enumerated
    // and reconfiguring. 0xF0 has none of these four bits and shows up only as raw 240.
    std::vector<std::uint8_t> payload;
    std::string_view reply;
  };
  const std::vector<Case> cases = {
      {"supported, raw 5: requested and host active",
       0,
       {0x05, 0xFF},
       R"({"data":{"enumerated":false,"hostActive":true,"raw":5,"reconfiguring":false,)"
       R"("requested":true,"supported":true},"success":true})"},
      {"supported, the other two bits",
       0,
       {0x0A},
       R"({"data":{"enumerated":true,"hostActive":false,"raw":10,"reconfiguring":true,)"
       R"("requested":false,"supported":true},"success":true})"},
      {"supported, bits above 3 stay in raw only",
       0,
       {0xF0},
       R"({"data":{"enumerated":false,"hostActive":false,"raw":240,"reconfiguring":false,)"
       R"("requested":false,"supported":true},"success":true})"},
      {"supported with an empty payload",
       0,
       {},
       R"({"data":{"enumerated":false,"hostActive":false,"raw":0,"reconfiguring":false,)"
       R"("requested":false,"supported":true},"success":true})"},
      {"no storage mode: all false, raw 0 whatever the payload",
       0x7E,
       {0x05},
       R"({"data":{"enumerated":false,"hostActive":false,"raw":0,"reconfiguring":false,)"
       R"("requested":false,"supported":false},"success":true})"},
      {"another status", 0x01, {0x05}, kErrorE},
      {"status 0x7F", 0x7F, {}, kErrorE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result of the status rule goes straight into the writer, so a rejected status appears as
    // a failure reply without an extra step here.
    EXPECT_EQ(write_storage_mode_reply(usb_storage_status_from_reply(c.status, c.payload)),
              c.reply);
  }
}

// ---------------------------------------------------------------------------------------------
// Errors through every writer

template <class T>
Result<T> failed(std::string text = "e") {
  // Makes a failed result of the record type a writer expects. The type has to be named by the
  // caller, as in failed<SlotData>(), because no argument could reveal it.
  return Error(std::move(text));
}

// A writer that gets an error must print the failure envelope and nothing of the record. The last
// two rows check the text: a code such as E_3010 is passed on as it is, without translation.
TEST(RecordWriters, HandlerErrorGivesFailureEnvelopeOnly) {
  expect_replies({
      {"amp list", [] { return write_amp_slot_list_reply(failed<AmpSlotList>()); }, kErrorE},
      {"ir list", [] { return write_ir_slot_list_reply(failed<IrSlotList>()); }, kErrorE},
      {"slot data", [] { return write_slot_data_reply(failed<SlotData>()); }, kErrorE},
      {"firmware file", [] { return write_firmware_file_info_reply(failed<FirmwareFileInfo>()); },
       kErrorE},
      {"update outcome", [] { return write_update_outcome_reply(failed<FirmwareUpdateOutcome>()); },
       kErrorE},
      {"conversion", [] { return write_convert_reply(failed<ModelConversionResult>()); }, kErrorE},
      {"capabilities", [] { return write_drum_capabilities_reply(failed<DrumCapabilities>()); },
       kErrorE},
      {"state", [] { return write_drum_state_reply(failed<DrumState>()); }, kErrorE},
      {"pattern events", [] { return write_pattern_events_reply(failed<PatternEventsPage>()); },
       kErrorE},
      {"section", [] { return write_section_reply(failed<DrumSectionInfo>()); }, kErrorE},
      {"slot name", [] { return write_slot_name_reply(failed<DrumSlotName>()); }, kErrorE},
      {"kit records", [] { return write_kit_records_reply(failed<KitRecordsPage>()); }, kErrorE},
      {"arrangement", [] { return write_arrangement_reply(failed<DrumArrangement>()); }, kErrorE},
      {"song status", [] { return write_song_status_reply(failed<DrumSongStatus>()); }, kErrorE},
      {"storage mode", [] { return write_storage_mode_reply(failed<UsbStorageStatus>()); },
       kErrorE},
      {"pattern transfer",
       [] { return write_pattern_transfer_reply(failed<PatternTransferStatus>()); }, kErrorE},
      {"storage", [] { return write_storage_reply(failed<DrumStorageResult>()); }, kErrorE},
      {"a code passes unchanged", [] { return write_slot_data_reply(failed<SlotData>("E_3010")); },
       R"({"error":"E_3010","success":false})"},
      {"a wrapping error shows its own text only",
       [] {
         // The inner error stays out of the reply, since the writer prints only the outermost
         // text. This differs from the version query, which joins its prefix and the cause into
         // one message before the writer sees it.
         return write_amp_slot_list_reply(
             Error::wrap("Failed to open DFU-family link", Error("Input/Output Error")));
       },
       R"({"error":"Failed to open DFU-family link","success":false})"},
  });
}

}  // namespace
}  // namespace oskelo
