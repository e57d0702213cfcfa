// Device descriptions, the built-in catalog and its registry.
#include <gtest/gtest.h>

#include "devsim/catalog.h"
#include "devsim/simulator.h"

namespace oskelo::devsim {
namespace {

TEST(DeviceDescription, KindModeAndOptions) {
  const auto s = parse_device_description("pirodaxe:other,pid=0x1310,product=Ruveta Max,address=7");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->kind, "pirodaxe");
  EXPECT_EQ(s->mode, "other");
  EXPECT_EQ(s->options.at("pid"), "0x1310");
  EXPECT_EQ(s->options.at("product"), "Ruveta Max");
  EXPECT_EQ(s->options.at("address"), "7");
  const auto plain = parse_device_description("kt730");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->mode, "");
  EXPECT_FALSE(parse_device_description("").ok());
  EXPECT_FALSE(parse_device_description(":dfu").ok());
  EXPECT_FALSE(parse_device_description("darnok,novalue").ok());
}

TEST(Catalog, RefusesWhatItDoesNotKnow) {
  Simulator sim;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--device", "nosuchkind"},
           {"--device", "darnok:flying"},
           {"--device", "darnok:dfu,pid=0x10000"},
           {"--device", "darnok:dfu,address=abc"},
           {"--device"},
           {"--speed", "fast"}}) {
    EXPECT_FALSE(add_from_arguments(sim, args).ok()) << args[0];
  }
}

TEST(Catalog, DfuModeDevicesAnswerTheModelAndInformationQueries) {
  for (const auto& [description, model] : {std::pair{"darnok:dfu", 1}, std::pair{"belsim:dfu", 2},
                                    std::pair{"fantur:dfu", 3}, std::pair{"gormel:dfu", 4},
                                    std::pair{"hestromid:dfu", 5}}) {
    auto d = make_device(*parse_device_description(description));
    ASSERT_TRUE(d.ok());
    const auto id = (*d)->usb_identity();
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(id->configuration.has_value());
    EXPECT_NE(platform::find_alt_setting(*id->configuration, 0xFE, 0x01, 0x02), nullptr);
    const auto answer = (*d)->on_control_in(UsbSetup{0xC0, 0xA0, 0, 0x0060, 8});
    ASSERT_TRUE(answer.ok());
    ASSERT_EQ(answer->size(), 8u);
    EXPECT_EQ((*answer)[0] | ((*answer)[1] << 8), model);
    const auto info = (*d)->on_control_in(UsbSetup{0xC0, 0xA0, 0, 0x0062, 80});
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->size(), 80u);
    EXPECT_EQ((*info)[2] | ((*info)[3] << 8), id->descriptor.product_id);
  }
}

TEST(Catalog, DeviceFaultsShapeTheAnswers) {
  auto pipe = make_device(*parse_device_description("darnok:dfu"));
  (*pipe)->add_fault(kFaultModelQueryPipe);
  const auto stalled = (*pipe)->on_control_in(UsbSetup{0xC0, 0xA0, 0, 0x0060, 8});
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(platform::usb_error_kind(stalled.error()), platform::UsbErrorKind::kPipe);
  auto short_answer = make_device(*parse_device_description("darnok:dfu"));
  (*short_answer)->add_fault(kFaultShortAnswer);
  EXPECT_LT((*short_answer)->on_control_in(UsbSetup{0xC0, 0xA0, 0, 0x0060, 8})->size(), 8u);
}

TEST(Catalog, AFamilyReplacesAKind) {
  struct Custom final : SimDevice {
    std::vector<std::optional<std::string>> midi_outputs() const override { return {"Custom"}; }
  };
  register_device_kind("custom-kind", "any", [](const DeviceDescription&) -> Result<std::shared_ptr<SimDevice>> {
    return std::shared_ptr<SimDevice>(std::make_shared<Custom>());
  });
  const auto d = make_device(*parse_device_description("custom-kind"));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ((*d)->midi_outputs().front(), "Custom");
  EXPECT_NE(catalog_help().find("custom-kind"), std::string::npos);
}

}  // namespace
}  // namespace oskelo::devsim
