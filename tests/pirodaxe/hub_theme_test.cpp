// The theme upload through a2 against the simulated Pirodaxe: chunks, commit, progress on the
// theme port, and the upload's failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/crc.h"
#include "hub_harness.h"
#include "pirodaxe/hub_protocol.h"

namespace oskelo::pirodaxe::testing {
namespace {

using Fault = devsim::PirodaxeDevice::Fault;
using Slots = devsim::PirodaxeSlots;
using DevBytes = devsim::PirodaxeDevice::Bytes;

constexpr std::int64_t kThemePort = 18;
constexpr std::int64_t kUploadPort = 15;
const Json kDone = Json{{"data", {{"message", "Theme update complete"}}}, {"success", true}};

DevBytes theme_bytes(std::size_t n) {
  DevBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

std::vector<std::string> theme_progress() {
  std::vector<std::string> out;
  for (const auto& p : bench().events().posts()) {
    EXPECT_EQ(p.port, kThemePort) << p.text;
    out.push_back(p.text);
  }
  return out;
}

std::string progress(const char* number) { return std::string(R"({"phase":"Uploading","progress":)") + number + "}"; }

Json upload(const DevBytes& file) { return call(19, {{"p", write_test_file("theme.bin", file)}}); }

class HubTheme : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    call(18, {{"p", kThemePort}});
    call(15, {{"p", kUploadPort}});
    bench().events().clear();
  }
};

TEST_F(HubTheme, ChunksCommitAndProgress) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> chunks;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {64, {64}, {progress("0.0"), progress("1.0")}},
      {65, {64, 1}, {progress("0.0"), progress("0.9846153846153847"), progress("1.0")}},
      {200, {64, 64, 64, 8}, {progress("0.0"), progress("0.32"), progress("0.64"), progress("0.96"), progress("1.0")}},
  };
  for (const Case& c : cases) {
    device().reset();
    device().clear_received();
    bench().events().clear();
    const DevBytes file = theme_bytes(c.length);
    EXPECT_EQ(upload(file), kDone) << c.length;

    std::vector<std::uint16_t> order;
    for (const auto& r : device().received()) order.push_back(r.command);
    std::vector<std::uint16_t> expect{0x20, 0x21};
    expect.insert(expect.end(), c.chunks.size(), 0x22);
    expect.push_back(0x23);
    EXPECT_EQ(order, expect) << c.length;
    EXPECT_EQ(sent(0x21), (std::vector<DevBytes>{{static_cast<std::uint8_t>(c.length), 0, 0, 0}}));
    const auto chunks = sent(0x22);
    ASSERT_EQ(chunks.size(), c.chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].size(), 4 + c.chunks[i]) << c.length << " chunk " << i;
      EXPECT_EQ(chunks[i][0], static_cast<std::uint8_t>(64 * i)) << c.length << " chunk " << i;
    }
    const std::uint32_t crc = crc32_of(file);
    EXPECT_EQ(sent(0x23), (std::vector<DevBytes>{{static_cast<std::uint8_t>(c.length), 0, 0, 0,
                                                  static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                                  static_cast<std::uint8_t>(crc >> 16),
                                                  static_cast<std::uint8_t>(crc >> 24)}}));
    EXPECT_EQ(theme_progress(), c.progress) << c.length;
    device().with_slots([&](Slots& s) { EXPECT_EQ(s.theme().data, file) << c.length; });
  }
}

TEST_F(HubTheme, Failures) {
  struct Case {
    const char* what;
    std::optional<Fault> fault;
    std::vector<std::uint16_t> order;
  };
  const Case cases[] = {
      {"busy chunk", Fault::busy(1, 0x22).skipping(1), {0x20, 0x21, 0x22, 0x22, 0x24}},
      {"refused begin", Fault::refuse(1, 0x21), {0x20, 0x21}},
      {"refused commit", Fault::refuse(1, 0x23), {0x20, 0x21, 0x22, 0x22, 0x22, 0x22, 0x23}},
  };
  for (const Case& c : cases) {
    device().reset();
    device().clear_received();
    if (c.fault) device().add_fault(*c.fault);
    EXPECT_EQ(upload(theme_bytes(200)), fail("e")) << c.what;
    std::vector<std::uint16_t> order;
    for (const auto& r : device().received()) order.push_back(r.command);
    EXPECT_EQ(order, c.order) << c.what;
    device().with_slots([&](Slots& s) { EXPECT_EQ(s.theme().commits, 0u) << c.what; });
  }
}

TEST_F(HubTheme, ASilentStatusCommandIsPassedOver) {
  device().add_fault(Fault::silence(1, 0x20));
  EXPECT_EQ(upload(theme_bytes(10)), kDone);
  device().add_fault(Fault::refuse(1, 0x20, 9));
  EXPECT_EQ(upload(theme_bytes(10)), kDone);
}

TEST_F(HubTheme, RefusedBeforeTheHubIsTouched) {
  EXPECT_EQ(upload({}), fail("e"));
  EXPECT_EQ(call(19, {{"p", (bench().folder() / "missing.bin").string()}}), fail("No such file or directory"));
  // The length and offset fields are 32 bits: a sparse file of 4 GiB is refused unread.
  const std::string huge = write_test_file("huge.bin", {});
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{1} << 32), 0);
  EXPECT_EQ(call(19, {{"p", huge}}), fail("Theme files of 4 GiB or more do not fit the upload format"));
  EXPECT_EQ(call(19, {{"p", huge}, {"k", "darnok"}}), fail("E_4009"));
  ::unlink(huge.c_str());
  EXPECT_TRUE(device().received().empty());
  EXPECT_TRUE(bench().events().posts().empty());
}

TEST_F(HubTheme, WithoutAThemePortNothingIsPosted) {
  call(18, {{"p", 0}});
  EXPECT_EQ(call(19, {{"p", write_test_file("t.bin", theme_bytes(100))}, {"k", "Pirodaxe"}}), kDone);
  EXPECT_TRUE(bench().events().posts().empty());
  device().with_slots([&](Slots& s) { EXPECT_EQ(s.theme().data, theme_bytes(100)); });
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing
