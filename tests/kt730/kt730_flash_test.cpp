// Operation 98 through a2 against the simulated KT730 and its loader disk: a whole flash, the
// footer rule, the progress on operation 97's port, the file checks that send nothing, and each
// device answer that ends the flash.
#include "kt730/flash_update.h"
#include "kt730_bench.h"

namespace oskelo::kt730::testing {
namespace {

using namespace std::chrono_literals;
using Kt730Flash = Kt730Test;

constexpr std::int64_t kPort = 97;
constexpr std::size_t kImageBytes = 0x11800;  // 71,680: one 64 KiB block and two 4 KiB sectors to erase

DevBytes image(std::size_t n, bool blank_footer) {
  DevBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + i / 251) & 0xFF);
  const std::string model = "AC632N";
  if (n >= 22) std::copy(model.begin(), model.end(), b.begin() + 16);
  if (blank_footer && n >= 16) std::fill(b.end() - 16, b.end(), 0xFF);
  return b;
}

DevBytes isdu_footer() {
  DevBytes f{'I', 'S', 'D', 'U', 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
  return f;
}

void put_on_flash(std::uint32_t address, const DevBytes& bytes) {
  std::lock_guard lock(sim().state_mutex());
  sim().loader().write_flash(address, bytes);
}

template <class F>
void with_loader(F&& f) {
  std::lock_guard lock(sim().state_mutex());
  f(sim().loader());
}

// The loader commands since the test began whose first bytes are one of `prefixes`.
std::vector<std::string> loader_commands(std::initializer_list<std::string_view> prefixes) {
  std::lock_guard lock(sim().state_mutex());
  std::vector<std::string> out;
  for (const std::string& c : sim().loader().commands()) {
    for (std::string_view p : prefixes) {
      if (c.rfind(p, 0) == 0) out.push_back(c);
    }
  }
  return out;
}

Json flash(const std::string& path, Json flags = {{"rawImage", true}}) {
  flags["p"] = path;
  return call(98, flags);
}

std::vector<std::string> phases() {
  std::vector<std::string> out;
  for (const Json& e : events_on(kPort)) out.push_back(e["phase"]);
  return out;
}

// Disks of other devices: a USB stick that answers INQUIRY and a card reader that refuses it.
class OtherDisks final : public devsim::SimDevice {
 public:
  std::vector<devsim::SimDisk> disks() const override {
    return {{"devsim:stick", "Generic", "Flash Disk", "1.00", true}, {"devsim:reader", "Generic", "Card Reader", "1.00", true}};
  }
  Result<platform::ScsiResult> on_scsi(const std::string& path, const platform::ScsiCommand& c) override {
    if (path != "devsim:stick" || c.cdb[0] != 0x12) return SimDevice::on_scsi(path, c);
    platform::ScsiResult r;
    r.data_in.assign(36, ' ');
    const std::string vendor = "Generic", product = "Flash Disk";
    std::copy(vendor.begin(), vendor.end(), r.data_in.begin() + 8);
    std::copy(product.begin(), product.end(), r.data_in.begin() + 16);
    return r;
  }
};

class Kt730FlashWithOtherDisks : public Kt730Flash {
 protected:
  void SetUp() override {
    Kt730Flash::SetUp();
    bench().simulator().add(others_);
  }
  void TearDown() override { bench().simulator().remove(others_); }
  std::shared_ptr<OtherDisks> others_ = std::make_shared<OtherDisks>();
};

TEST_F(Kt730Flash, AWholeFlashWritesTheImageKeepsTheDevicesFooterAndRunsIt) {
  ASSERT_EQ(call(97, {{"p", kPort}}), ok(Json::object()));
  const DevBytes file = image(kImageBytes, true);
  const std::string path = write_file("image.bin", file);
  put_on_flash(kImageBytes - 16, isdu_footer());
  DevBytes written = file;
  const DevBytes footer = isdu_footer();
  std::copy(footer.begin(), footer.end(), written.end() - 16);

  const Json r = flash(path);
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["data"], Json({{"updated", true},
                             {"imagePath", path},
                             {"imageBytes", kImageBytes},
                             {"sourceImageSha256", sha256_hex(file)},
                             {"imageSha256", sha256_hex(written)},
                             {"isduFooterPreserved", true},
                             {"isduFooter", "4953445501020304a0b1c2d3e4f50617"},
                             {"address", 0},
                             {"erasedBytes", 73728},
                             {"verified", true},
                             {"ranApp", true},
                             {"inquiry", "QJ UBOOT"},
                             {"deviceType", 7},
                             {"flashId", "854013"},
                             {"flashSize", 524288},
                             {"loaderBytes", 23040},
                             {"usbBuffer", 0x800},
                             {"ioSize", 0x1000},
                             {"postJumpDisks", {"UDISK"}}}));

  const DevBytes on_flash = sim().flash();
  EXPECT_TRUE(std::equal(written.begin(), written.end(), on_flash.begin())) << "the flash holds the image";
  EXPECT_TRUE(std::all_of(on_flash.begin() + 0x12000, on_flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
  with_loader([&](devsim::Kt730Loader& l) {
    EXPECT_EQ(l.ram_written(), kt730().loader.size());
    EXPECT_TRUE(std::equal(kt730().loader.begin(), kt730().loader.end(), l.ram().begin()));
  });
  EXPECT_EQ(loader_commands({"FB00", "FB01"}), (std::vector<std::string>{"FB00@000000", "FB01@010000", "FB01@011000"}));
  EXPECT_EQ(loader_commands({"FB04"}).size(), 18u);
  EXPECT_EQ(loader_commands({"FB06"}).size(), 45u) << "the loader in 512-byte chunks";
  EXPECT_EQ(loader_commands({"FC0C"}).size(), 1u);

  // The device is back on MIDI, and the next request connects to it again.
  EXPECT_EQ(sim().mode(), devsim::Kt730Sim::Mode::kRuntime);
  EXPECT_TRUE(call(61)["success"]);

  const auto events = events_on(kPort);
  std::vector<std::string> expected{"Preparing", "Detaching", "Waiting for UBOOT", "Loader ready"};
  expected.insert(expected.end(), 3, "Erasing");
  expected.insert(expected.end(), 18, "Writing");
  expected.insert(expected.end(), 18, "Verifying");
  expected.insert(expected.end(), {"Rebooting", "Done"});
  EXPECT_EQ(phases(), expected);
  ASSERT_EQ(events.size(), expected.size());
  const auto at = [&](std::size_t i) { return print_json(events[i]); };
  EXPECT_EQ(at(0), R"({"bytesTransferred":0,"phase":"Preparing","progress":0.0,"totalBytes":71680})");
  EXPECT_EQ(at(1), R"({"bytesTransferred":0,"phase":"Detaching","progress":0.04,"totalBytes":71680})");
  EXPECT_EQ(at(2), R"({"bytesTransferred":0,"phase":"Waiting for UBOOT","progress":0.1,"totalBytes":71680})");
  EXPECT_EQ(at(3), R"({"bytesTransferred":0,"phase":"Loader ready","progress":0.22,"totalBytes":71680})");
  EXPECT_EQ(at(4), R"({"bytesTransferred":65536,"phase":"Erasing","progress":0.38222224,"totalBytes":73728})");
  EXPECT_EQ(at(6), R"({"bytesTransferred":73728,"phase":"Erasing","progress":0.4,"totalBytes":73728})");
  EXPECT_EQ(at(7), R"({"bytesTransferred":4096,"phase":"Writing","progress":0.41714287,"totalBytes":71680})");
  EXPECT_EQ(at(24), R"({"bytesTransferred":71680,"phase":"Writing","progress":0.7,"totalBytes":71680})");
  EXPECT_EQ(at(42), R"({"bytesTransferred":71680,"phase":"Verifying","progress":0.95,"totalBytes":71680})");
  EXPECT_EQ(at(43), R"({"bytesTransferred":71680,"phase":"Rebooting","progress":0.98,"totalBytes":71680})");
  EXPECT_EQ(at(44), R"({"bytesTransferred":71680,"phase":"Done","progress":1.0,"totalBytes":71680})");
}

TEST_F(Kt730Flash, TheImageStaysAsItIsUnlessItsFooterIsBlankAndTheDevicesIsOne) {
  struct Case {
    const char* name;
    bool blank_footer;
    bool device_footer;
  } cases[] = {{"image_has_its_own", false, true}, {"device_has_none", true, false}};
  for (const Case& c : cases) {
    sim().reset();
    put_on_flash(0, DevBytes(0x20000, 0xFF));
    if (c.device_footer) put_on_flash(0x3000 - 16, isdu_footer());
    const DevBytes file = image(0x3000, c.blank_footer);
    const Json r = flash(write_file("footer.bin", file), {{"rawImage", true}});
    ASSERT_TRUE(r["success"]) << c.name << r;
    EXPECT_EQ(r["data"]["isduFooterPreserved"], false) << c.name;
    EXPECT_EQ(r["data"]["isduFooter"], nullptr) << c.name;
    EXPECT_EQ(r["data"]["imageSha256"], r["data"]["sourceImageSha256"]) << c.name;
    const DevBytes on_flash = sim().flash();
    EXPECT_TRUE(std::equal(file.begin(), file.end(), on_flash.begin())) << c.name;
    EXPECT_EQ(loader_commands({"FD05@002FF0"}).size(), c.blank_footer ? 1u : 0u) << c.name;
  }
}

TEST_F(Kt730Flash, WithoutDetachVerifyAndRunTheLoaderAlreadyShowingIsFlashed) {
  ASSERT_EQ(call(97, {{"p", kPort}}), ok(Json::object()));
  ASSERT_EQ(call(95), ok({{"detached", true}}));
  bench().events().clear();
  with_loader([](devsim::Kt730Loader& l) {
    l.options().reenumerate_on_jump = false;
    l.options().flash_id = 0x00000025;  // says nothing of its size: 512 KiB is assumed
  });
  const DevBytes file = image(0x2100, false);
  const Json r = flash(write_file("quiet.bin", file), {{"rawImage", true}, {"detach", false}, {"verify", false}, {"runApp", false}});
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["data"]["postJumpDisks"], Json::array()) << "the loader answered on the disk it was loaded through";
  EXPECT_EQ(r["data"]["flashId"], "000025");
  EXPECT_EQ(r["data"]["flashSize"], nullptr);
  EXPECT_EQ(r["data"]["verified"], false);
  EXPECT_EQ(r["data"]["ranApp"], false);
  EXPECT_EQ(r["data"]["erasedBytes"], 0x3000);
  EXPECT_EQ(phases(), (std::vector<std::string>{"Preparing", "Waiting for UBOOT", "Loader ready", "Erasing", "Erasing",
                                                "Erasing", "Writing", "Writing", "Writing", "Done"}));
  EXPECT_EQ(sim().mode(), devsim::Kt730Sim::Mode::kLoader) << "the application was not started";
  EXPECT_TRUE(loader_commands({"FD05"}).empty());
  const DevBytes on_flash = sim().flash();
  EXPECT_TRUE(std::equal(file.begin(), file.end(), on_flash.begin()));
}

TEST_F(Kt730Flash, BadFilesAreRefusedBeforeTheDeviceIsTouched) {
  const DevBytes good = image(64, false);
  DevBytes other_chip = good;
  other_chip[16] = 'X';
  std::filesystem::create_directories(bench().folder() / "folder.bin");
  const std::string header =
      "KT730 raw flash image header is not recognized. Use cpu/bd19/tools/download/data_trans/jl_isd.bin from the JL "
      "packer, not app.bin, .fw, or .ufw";
  struct Case {
    std::string path;
    Json flags;
    std::string error;
  } cases[] = {
      {write_file("a.bin", good), Json::object(),
       "KT730 package flashing is not implemented yet; pass rawImage=true only for a known-good raw flash image"},
      {write_file("a.FW", good), {{"rawImage", true}}, "KT730 .fw/.ufw packages are JL package files, not raw flash images"},
      {write_file("a.ufw", good), {{"rawImage", true}}, "KT730 .fw/.ufw packages are JL package files, not raw flash images"},
      {write_file("a.hex", good), {{"rawImage", true}}, "KT730 raw flash image must be a .bin file"},
      {(bench().folder() / "absent.bin").string(), {{"rawImage", true}}, "No such file or directory"},
      {(bench().folder() / "folder.bin").string(), {{"rawImage", true}}, "Is a directory"},
      {write_file("empty.bin", {}), {{"rawImage", true}}, "KT730 raw flash image is empty"},
      {write_file("big.bin", image(524289, false)), {{"rawImage", true}},
       "KT730 raw flash image is too large: 524289 bytes > 524288 bytes"},
      {write_file("chip.bin", other_chip), {{"rawImage", true}}, header},
      {write_file("short.bin", DevBytes(21, 0)), {{"rawImage", true}}, header},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flash(c.path, c.flags), fail(c.error)) << c.path;
    EXPECT_TRUE(device().received().empty()) << c.path;
    EXPECT_EQ(sim().mode(), devsim::Kt730Sim::Mode::kRuntime) << c.path;
  }
}

TEST_F(Kt730FlashWithOtherDisks, NoLoaderDiskEndsTheWaitNamingTheDisksSeen) {
  struct Case {
    const char* name;
    bool detach;
    std::chrono::seconds limit;
  } cases[] = {{"after_detach", true, 20s}, {"without_detach", false, 3s}};
  for (const Case& c : cases) {
    sim().reset();
    with_loader([](devsim::Kt730Loader& l) { l.faults().no_disk = true; });
    const auto before = bench().clock().now();
    EXPECT_EQ(flash(write_file("x.bin", image(64, false)), {{"rawImage", true}, {"detach", c.detach}}),
              fail(R"(No KT730 UBOOT device found (seen SCSI products: ["Flash Disk"]))"))
        << c.name;
    const auto waited = bench().clock().now() - before;
    EXPECT_GE(waited, c.limit) << c.name;
    EXPECT_LT(waited, c.limit + 1s) << c.name;
    EXPECT_EQ(device().received_count(0x7E), c.detach ? 1u : 0u) << c.name;
  }
}

TEST_F(Kt730Flash, DeviceAnswersThatEndTheFlash) {
  struct Case {
    const char* name;
    std::function<void(devsim::Kt730Loader&)> fault;
    std::size_t length;
    std::string error;
  } cases[] = {
      {"block_erase_status", [](devsim::Kt730Loader& l) { l.faults().erase_status = 3; }, kImageBytes,
       "KT730 flash block erase failed at 0x000000 (result=0x03)"},
      {"verify_mismatch", [](devsim::Kt730Loader& l) { l.faults().corrupt_reads = 0x1000; }, kImageBytes,
       "KT730 flash verify mismatch at 0x001000"},
      {"loader_never_answers", [](devsim::Kt730Loader& l) { l.faults().dead_loader = true; }, kImageBytes,
       R"(loader did not answer after jump (post-jump disks: ["UBOOT"]))"},
      {"image_beyond_flash", [](devsim::Kt730Loader& l) { l.options().flash_id = 0x11; }, 0x20001,
       "KT730 image does not fit flash: end=0x20001, flash=0x20000"},
  };
  for (const Case& c : cases) {
    sim().reset();
    with_loader(c.fault);
    EXPECT_EQ(flash(write_file("fail.bin", image(c.length, false))), fail(c.error)) << c.name;
  }
  EXPECT_TRUE(loader_commands({"FB00", "FB01", "FB04"}).empty()) << "an image too large for the flash erases nothing";
}

}  // namespace
}  // namespace oskelo::kt730::testing
