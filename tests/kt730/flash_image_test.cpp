// The raw image checks and rules of the flash update that need no device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kt730/flash_image.h"
#include "kt730/flash_update.h"
#include "kt730/loader_image.h"

namespace oskelo::kt730 {
namespace {

std::vector<std::uint8_t> image(std::size_t n) {
  std::vector<std::uint8_t> b(n, 0x00);
  const char model[] = "AC632N";
  if (n >= 22) std::copy(model, model + 6, b.begin() + 16);
  return b;
}

TEST(Kt730FlashImage, RequestChecksComeInOrder) {
  const FlashOptions raw{true, true, true, true};
  struct Case {
    const char* path;
    FlashOptions options;
    const char* error;  // nullptr: passes
  } cases[] = {
      {"x.fw", FlashOptions{}, "KT730 package flashing is not implemented yet; pass rawImage=true only for a "
                               "known-good raw flash image"},
      {"/a/b/x.FW", raw, "KT730 .fw/.ufw packages are JL package files, not raw flash images"},
      {"x.ufw", raw, "KT730 .fw/.ufw packages are JL package files, not raw flash images"},
      {"x.hex", raw, "KT730 raw flash image must be a .bin file"},
      {"noext", raw, "KT730 raw flash image must be a .bin file"},
      {"/dir.bin/.bin", raw, "KT730 raw flash image must be a .bin file"},
      {"image.BiN", raw, nullptr},
  };
  for (const Case& c : cases) {
    const Status s = check_flash_request(c.path, c.options);
    if (c.error == nullptr) {
      EXPECT_TRUE(s) << c.path;
    } else {
      ASSERT_FALSE(s) << c.path;
      EXPECT_EQ(s.error().message, c.error) << c.path;
    }
  }
}

TEST(Kt730FlashImage, ByteChecks) {
  const char* header = "KT730 raw flash image header is not recognized. Use cpu/bd19/tools/download/data_trans/"
                       "jl_isd.bin from the JL packer, not app.bin, .fw, or .ufw";
  auto wrong_model = image(100);
  wrong_model[21] = 'M';
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"empty", {}, "KT730 raw flash image is empty"},
      {"largest", image(524288), ""},
      {"one_more", image(524289), "KT730 raw flash image is too large: 524289 bytes > 524288 bytes"},
      {"shortest", image(22), ""},
      {"too_short_for_model", std::vector<std::uint8_t>(21, 0), header},
      {"other_model", wrong_model, header},
  };
  for (const Case& c : cases) {
    const Status s = check_image_bytes(c.bytes, c.bytes.size());
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.name;
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().message, c.error) << c.name;
    }
  }
}

TEST(Kt730FlashImage, ErasePlanUsesBlocksOnlyWhereAWholeBlockRemains) {
  EXPECT_EQ(erase_length(0x11800), 0x12000u);
  EXPECT_EQ(erase_length(0x1000), 0x1000u);
  const auto plan = erase_plan(erase_length(0x11800));
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_TRUE(plan[0].block);
  EXPECT_EQ(plan[0].address, 0u);
  EXPECT_FALSE(plan[1].block);
  EXPECT_EQ(plan[1].address, 0x10000u);
  EXPECT_FALSE(plan[2].block);
  EXPECT_EQ(plan[2].address, 0x11000u);
  // Less than a block: sectors only.
  const auto small = erase_plan(0xF000);
  EXPECT_EQ(small.size(), 15u);
  EXPECT_TRUE(std::none_of(small.begin(), small.end(), [](const EraseStep& s) { return s.block; }));
}

TEST(Kt730FlashImage, FlashSizeFromIdAndTheFitCheck) {
  EXPECT_EQ(flash_size_from_id(0x00854013), 524288u);
  EXPECT_EQ(flash_size_from_id(0x10), 65536u);
  EXPECT_EQ(flash_size_from_id(0x25), std::nullopt);
  EXPECT_TRUE(check_image_fits(0x80000, std::nullopt));
  const Status s = check_image_fits(0x20001, 0x20000);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "KT730 image does not fit flash: end=0x20001, flash=0x20000");
}

TEST(Kt730FlashImage, FooterRules) {
  auto img = image(64);
  EXPECT_FALSE(has_blank_footer(img));
  std::fill(img.end() - 16, img.end(), 0xFF);
  EXPECT_TRUE(has_blank_footer(img));
  std::vector<std::uint8_t> footer(16, 0);
  footer[0] = 'I', footer[1] = 'S', footer[2] = 'D', footer[3] = 'U';
  EXPECT_TRUE(is_device_footer(footer));
  footer[3] = 'X';
  EXPECT_FALSE(is_device_footer(footer));
  EXPECT_FALSE(is_device_footer(std::vector<std::uint8_t>{'I', 'S', 'D', 'U'}));
}

TEST(Kt730FlashImage, FailureTextsAndProgressNumbers) {
  EXPECT_EQ(block_erase_failed_text(0, 3), "KT730 flash block erase failed at 0x000000 (result=0x03)");
  EXPECT_EQ(verify_mismatch_text(0x1A2B), "KT730 flash verify mismatch at 0x001A2B");
  EXPECT_EQ(print_json(flash_progress_event("Detaching", 0.04, 0, 100)),
            R"({"bytesTransferred":0,"phase":"Detaching","progress":0.04,"totalBytes":100})");
  EXPECT_EQ(flash_progress_event("x", 1.5, 0, 0)["progress"], 1.0);
  EXPECT_EQ(flash_progress_event("x", -1, 0, 0)["progress"], 0.0);
}

TEST(Kt730FlashImage, Sha256IsLowerCaseHex) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Kt730FlashImage, LoaderImageMustBeConfiguredAndWhole) {
  const std::string dir = std::filesystem::temp_directory_path() / ("oskelo-loader-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file_of = [&](const char* name, std::size_t n) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(n, 'L');
    return path;
  };
  const std::string whole = file_of("whole.bin", 23040), short_one = file_of("short.bin", 100),
                    long_one = file_of("long.bin", 23041);
  auto ok = read_loader_image(whole);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 23040u);
  EXPECT_EQ(read_loader_image(short_one).error().message, "KT730 loader image " + short_one + " has 100 bytes, not 23040");
  EXPECT_EQ(read_loader_image(long_one).error().message, "KT730 loader image " + long_one + " has 23041 bytes, not 23040");
  EXPECT_EQ(read_loader_image(dir + "/none.bin").error().message,
            "KT730 loader image " + dir + "/none.bin cannot be read: No such file or directory");
  EXPECT_EQ(read_loader_image(std::nullopt).error().message,
            "KT730 loader image is not configured: set OSKELO_KT730_LOADER to the path of the 23040-byte loader file");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oskelo::kt730
