// AMP and IR slot lists, selection and content reads through a2 against the simulated Pirodaxe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "base/crc.h"
#include "base/hex.h"
#include "hub_harness.h"
#include "pirodaxe/hub_protocol.h"
#include "seal/sealed_frame.h"

namespace oskelo::pirodaxe::testing {
namespace {

using Fault = devsim::PirodaxeDevice::Fault;
using Slots = devsim::PirodaxeSlots;
using DevBytes = devsim::PirodaxeDevice::Bytes;

// Builds the complete expected entry, so comparing against it also catches a missing or additional
// key. IR entries carry "taps" in place of "length"; the caller passes the key and must give the
// matching unit, so 4096 bytes of IR content are 1024 taps.
Json entry(std::uint32_t index, bool used, std::uint32_t length, std::uint32_t crc, const std::string& name,
           bool active, std::array<std::uint8_t, 3> color, const char* length_key = "length") {
  return Json{{"active", active},
              {"color", {color[0], color[1], color[2]}},
              {"crc32", crc},
              {"effective_user", false},
              {"factory_present", false},
              {"index", index},
              {length_key, length},
              {"name", name},
              {"used", used},
              {"user_present", false}};
}

// The entry shown for an unused slot or one without usable info. Indexes start at 0 but the names
// at 1, so index 2 is called "Slot 3".
Json plain_amp(std::uint32_t index, bool active = false) {
  return entry(index, false, 0, 0, "Slot " + std::to_string(index + 1), active, {26, 26, 0});
}

std::uint32_t crc_of(const DevBytes& b) { return crc32_of(b); }

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  // The value is in place until the end of the enclosing block, also when an ASSERT leaves the
  // test early. The destructor removes the variable and does not bring back an earlier value.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }
  // A copy would remove the variable a second time, possibly while the original still relies on
  // it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
};

using HubSlots = HubTest;

// Checks that the list takes its counts from one reply and each entry from a separate info query,
// whose payload is the slot index in one byte.
TEST_F(HubSlots, ListsWithEveryEntryFromItsInfo) {
  const Json amp = call(4, {{"k", "pirodaxe"}});
  ASSERT_TRUE(amp["success"]) << amp;
  const Json& a = amp["data"];
  EXPECT_EQ(a["slot_count"], 38);
  EXPECT_EQ(a["slot_size"], 16384);
  EXPECT_EQ(a["active_slot"], 0);
  EXPECT_EQ(a["mock"], false);
  ASSERT_EQ(a["slots"].size(), 38u);
  EXPECT_EQ(a["slots"][0], entry(0, true, 450, crc_of(Slots::factory_amp_content(0)), "Clean", true, {32, 128, 255}));
  EXPECT_EQ(a["slots"][1], entry(1, true, 450, crc_of(Slots::factory_amp_content(1)), "Crunch", false, {26, 26, 0}));
  EXPECT_EQ(a["slots"][2], plain_amp(2));  // cleared: its leftover name and colour are not shown
  EXPECT_EQ(a["slots"][3], entry(3, true, 450, crc_of(Slots::factory_amp_content(3)), "Lead", false, {0, 0, 0}));
  EXPECT_EQ(a["slots"][37], plain_amp(37));
  const auto infos = sent(0x36);
  ASSERT_EQ(infos.size(), 38u);
  EXPECT_EQ(infos[37], DevBytes{37});

  const Json ir = call(9, {{"k", "pirodaxe"}});
  ASSERT_TRUE(ir["success"]) << ir;
  // Only the AMP list carries the "mock" key.
  EXPECT_FALSE(ir["data"].contains("mock"));
  EXPECT_EQ(ir["data"]["slot_size"], 4096);
  ASSERT_EQ(ir["data"]["slots"].size(), 30u);
  EXPECT_EQ(ir["data"]["slots"][0],
            entry(0, true, 1024, crc_of(Slots::factory_ir_content()), "Room", true, {26, 0, 26}, "taps"));
  EXPECT_EQ(ir["data"]["slots"][29]["name"], "Slot 30");
}

// A failed list query falls back to the built-in counts, 38 AMP slots of 16384 bytes or 30 IR
// slots of 4096, with a null active slot, and the infos are still requested. Slot 0's info works
// as a probe: if it fails, no further slot is asked and every entry is plain. A later failure
// affects its own entry only.
TEST_F(HubSlots, ListsNeverFailBecauseOfTheDevice) {
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    std::uint32_t op;
    std::size_t entries;
    std::size_t infos;   // info commands sent
    Json slot_size;
    Json active_slot;
    std::string first_name;  // entry 0
  };
  DevBytes short_list(19, 0);
  DevBytes short_info(29, 0);
  const Case cases[] = {
      {"silent AMP list", {Fault::silence(1, 0x30)}, 4, 38, 38, 16384, nullptr, "Clean"},
      {"refused IR list", {Fault::refuse(1, 0x50)}, 9, 30, 30, 4096, nullptr, "Room"},
      {"short list reply", {Fault::reply(0x30, 0, short_list)}, 4, 38, 38, 16384, nullptr, "Clean"},
      {"list of another command", {Fault::other_command(1, 0x30)}, 4, 38, 38, 16384, nullptr, "Clean"},
      {"slot 0's info refused", {Fault::refuse(1, 0x36)}, 4, 38, 1, 16384, 0, "Slot 1"},
      {"slot 0's info short", {Fault::reply(0x36, 0, short_info)}, 4, 38, 1, 16384, 0, "Slot 1"},
      {"slot 1's info refused", {Fault::refuse(1, 0x36, 1, 1)}, 4, 38, 38, 16384, 0, "Clean"},
  };
  for (const Case& c : cases) {
    device().reset();
    device().clear_received();
    for (const Fault& f : c.faults) device().add_fault(f);
    const Json r = call(c.op, {{"k", "pirodaxe"}});
    ASSERT_TRUE(r["success"]) << c.what << r;
    EXPECT_EQ(r["data"]["slots"].size(), c.entries) << c.what;
    EXPECT_EQ(r["data"]["slot_count"], c.entries) << c.what;
    EXPECT_EQ(r["data"]["slot_size"], c.slot_size) << c.what;
    EXPECT_EQ(r["data"]["active_slot"], c.active_slot) << c.what;
    EXPECT_EQ(r["data"]["slots"][0]["name"], c.first_name) << c.what;
    EXPECT_EQ(sent(c.op == 4 ? 0x36 : 0x56).size(), c.infos) << c.what;
  }
  // Without an active slot in the reply, no entry is active.
  device().add_fault(Fault::silence(1, 0x30));
  const Json without_active = call(4, {{"k", "pirodaxe"}});
  for (const Json& e : without_active["data"]["slots"]) EXPECT_FALSE(e["active"]);
  // One failed info makes that one entry plain.
  device().add_fault(Fault::refuse(1, 0x36, 1, 1));
  EXPECT_EQ(call(4, {{"k", "pirodaxe"}})["data"]["slots"][1], plain_amp(1));
}

// The value is trimmed and compared without regard to case, so "  OFF  " turns the queries off,
// while an unknown word leaves them on.
TEST_F(HubSlots, InfoQueriesCanBeTurnedOff) {
  {
    const ScopedEnv off("PX_SLOT_INFO", "  OFF  ");
    const Json r = call(4, {{"k", "pirodaxe"}});
    // The active flag comes from the list reply, so it survives without the infos.
    EXPECT_EQ(r["data"]["slots"][0], plain_amp(0, true));
    EXPECT_TRUE(sent(0x36).empty());
  }
  {
    const ScopedEnv maybe("PX_SLOT_INFO", "maybe");
    EXPECT_EQ(call(4, {{"k", "pirodaxe"}})["data"]["slots"][0]["name"], "Clean");
    // The log is not cleared between the two blocks; 38 is exact because the first block sent no
    // info at all.
    EXPECT_EQ(sent(0x36).size(), 38u);
  }
}

// An info query names its slot in one byte, so indexes above 255 cannot be asked. The entries stop
// at 256 while slot_count still passes on the device's own number, even 0xFFFFFFFF, and callers
// must not take it for the length of the array.
TEST_F(HubSlots, DeviceCountsBuildAtMost256Entries) {
  struct Case {
    std::uint32_t count;
    std::size_t entries;
  };
  for (const Case c : {Case{0, 0}, Case{300, 256}, Case{0xFFFFFFFFu, 256}}) {
    device().with_slots([&](Slots& s) { s.amp().reported_count = c.count; });
    device().clear_received();
    const Json r = call(4, {{"k", "pirodaxe"}});
    ASSERT_TRUE(r["success"]) << c.count;
    EXPECT_EQ(r["data"]["slot_count"], c.count);
    ASSERT_EQ(r["data"]["slots"].size(), c.entries) << c.count;
    EXPECT_EQ(sent(0x36).size(), c.entries) << c.count;  // no slot past 255 is asked
    if (c.entries == 0) continue;
    EXPECT_EQ(r["data"]["slots"][255], plain_amp(255));  // the device has no slot 255
    EXPECT_EQ(r["data"]["slots"][0]["name"], "Clean");
  }
}

// A selection answers with the new list, so its effect can be checked in the same reply: the
// active flag has to move from slot 0 to slot 3.
TEST_F(HubSlots, SelectMakesTheSlotActive) {
  const Json amp = call(5, {{"s", 3}, {"k", "pirodaxe"}});
  ASSERT_TRUE(amp["success"]) << amp;
  EXPECT_EQ(amp["data"]["active_slot"], 3);
  EXPECT_TRUE(amp["data"]["slots"][3]["active"]);
  EXPECT_FALSE(amp["data"]["slots"][0]["active"]);
  EXPECT_EQ(sent(0x37), std::vector<DevBytes>{{3}});

  const Json ir = call(10, {{"s", 7}, {"k", "pirodaxe"}});
  ASSERT_TRUE(ir["success"]) << ir;
  EXPECT_EQ(ir["data"]["active_slot"], 7);
  // Reads the simulated device's own state, which shows that the selection arrived there and not
  // only in the reply.
  EXPECT_EQ(device().with_slots([](Slots& s) { return s.ir().active; }), 7);
}

TEST_F(HubSlots, SelectRefusals) {
  struct Case {
    const char* what;
    std::uint32_t op;
    std::uint32_t slot;
    std::uint32_t count;
    std::optional<Fault> fault;
  };
  const Case cases[] = {
      {"slot equal to the count", 5, 38, 38, {}},
      {"slot 300", 5, 300, 38, {}},
      {"slot 256 of 300", 5, 256, 300, {}},
      {"IR slot equal to the count", 10, 30, 38, {}},
      {"list refused", 5, 1, 38, Fault::refuse(1, 0x30)},
      {"select refused", 10, 1, 38, Fault::refuse(1, 0x57)},
  };
  for (const Case& c : cases) {
    device().reset();
    // The count applies to the AMP list only; the IR rows work with the device's usual 30 slots.
    device().with_slots([&](Slots& s) { s.amp().reported_count = c.count; });
    device().clear_received();
    if (c.fault) device().add_fault(*c.fault);
    EXPECT_EQ(call(c.op, {{"s", c.slot}, {"k", "pirodaxe"}}), fail("e")) << c.what;
    // Only the refused select gets as far as the device. All the other rows have to stop before
    // the select command is sent.
    const bool refused_by_device = c.fault && c.fault->command == 0x57;
    EXPECT_EQ(sent(c.op == 5 ? 0x37 : 0x57).size(), refused_by_device ? 1u : 0u) << c.what;
    EXPECT_TRUE(sent(0x36).empty() && sent(0x56).empty()) << c.what;  // no list after a failure
  }
}

// One info query supplies the length and CRC-32, then the content is read in pieces of up to 200
// bytes and sealed. The reported length and CRC-32 describe the plain 450 bytes, not the 510 bytes
// of the frame in dataHex.
TEST_F(HubSlots, AmpContentLeavesSealed) {
  const DevBytes content = Slots::factory_amp_content(0);
  const Json r = call(29, {{"s", 0}});
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["data"]["slot"], 0);
  EXPECT_EQ(r["data"]["length"], 450);
  EXPECT_EQ(r["data"]["crc32"], crc_of(content));
  auto frame = decode_hex(r["data"]["dataHex"].get<std::string>());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), 450u + 60u);
  EXPECT_EQ(seal::check_frame(*frame), seal::SealStatus::ok);
  seal::Bytes opened;
  ASSERT_EQ(seal::open_frame(*frame, opened), seal::SealStatus::ok);
  EXPECT_EQ(opened, content);
  // Reads of 200, 200 and 50 bytes at offsets 0, 200 and 400.
  EXPECT_EQ(sent(0x39), (std::vector<DevBytes>{{0, 0, 0, 200}, {0, 200, 0, 200}, {0, 0x90, 1, 50}}));
  EXPECT_EQ(sent(0x36), std::vector<DevBytes>{{0}});
  // A new nonce each time.
  EXPECT_NE(call(29, {{"s", 0}})["data"]["dataHex"], r["data"]["dataHex"]);
}

TEST_F(HubSlots, IrContentLeavesPlain) {
  const Json r = call(30, {{"s", 0}});
  ASSERT_TRUE(r["success"]) << r;
  // Comparing the whole object shows that IR content is returned as plain hex, without the 60
  // bytes that sealing adds.
  EXPECT_EQ(r["data"], Json({{"crc32", crc_of(Slots::factory_ir_content())},
                             {"dataHex", encode_hex(Slots::factory_ir_content())},
                             {"length", 4096},
                             {"slot", 0}}));
  EXPECT_EQ(sent(0x59).size(), 21u);  // 20 reads of 200 bytes and one of 96
}

// The reads column shows how far each request got: 0 when the list or the info already rules it
// out, otherwise the number of the read whose reply was refused.
TEST_F(HubSlots, ContentReadRefusals) {
  struct Case {
    const char* what;
    std::uint32_t op;
    std::uint32_t slot;
    std::function<void(Slots&)> setup;
    std::optional<Fault> fault;
    std::size_t reads;  // read commands sent
  };
  const auto nothing = [](Slots&) {};
  // A read reply starts with the slot, the 16-bit offset and the 16-bit total, here 0xC2, 1 for
  // 450. Sent in answer to the second read, this one repeats offset 0 where 200 was asked for.
  DevBytes echoes_offset_0{0, 0, 0, 0xC2, 1};
  echoes_offset_0.resize(205, 7);
  const Case cases[] = {
      {"slot equal to the count", 29, 38, nothing, {}, 0},
      {"IR slot equal to the count", 30, 30, nothing, {}, 0},
      {"slot 300 of 300", 29, 300, [](Slots& s) { s.amp().reported_count = 301; }, {}, 0},
      {"unused slot", 29, 2, nothing, {}, 0},
      {"used with length 0", 29, 4, [](Slots& s) { s.amp().slots[4].used = true; }, {}, 0},
      {"used with 70000 bytes", 29, 4,
       [](Slots& s) {
         s.amp().slots[4].used = true;
         // 70000 is more than the 16-bit offset and total of a read can express.
         s.amp().slots[4].content.assign(70000, 1);
       },
       {}, 0},
      {"a CRC-32 that disagrees", 29, 0, [](Slots& s) { s.amp().misreport_info = 1; }, {}, 3},
      {"a reply for another offset", 29, 0, nothing, Fault::reply(0x39, 0, echoes_offset_0, 1), 2},
      {"a refused read", 30, 0, nothing, Fault::refuse(1, 0x59, 3, 2), 3},
      {"no data before the end", 29, 0, nothing, Fault::reply(0x39, 0, {0, 200, 0, 0xC2, 1}, 1), 2},
      {"more data than the content", 29, 0, nothing, Fault::reply(0x39, 0, [] {
         DevBytes p{0, 0x90, 1, 0xC2, 1};
         // At offset 400 only 50 of the 450 bytes are left, so 51 data bytes after the five-byte
         // header run one past the end.
         p.resize(5 + 51, 0);
         return p;
       }(), 2), 3},
      {"list refused", 30, 0, nothing, Fault::refuse(1, 0x50), 0},
  };
  for (const Case& c : cases) {
    device().reset();
    device().with_slots(c.setup);
    device().clear_received();
    // The fault is added last, after the reset and the setup, so it meets the commands of this
    // request.
    if (c.fault) device().add_fault(*c.fault);
    EXPECT_EQ(call(c.op, {{"s", c.slot}}), fail("e")) << c.what;
    EXPECT_EQ(sent(c.op == 29 ? 0x39 : 0x59).size(), c.reads) << c.what;
  }
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing
