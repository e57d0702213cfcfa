// Readers, replies, the hex codec and the text helpers, below the exports.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "boundary/args.h"
#include "base/hex.h"
#include "base/json.h"
#include "boundary/replies.h"
#include "base/text.h"

namespace oskelo {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(OptionalText, TrimsAndTreatsBlankAsAbsent) {
  struct Case {
    const char* request;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"n":""})", std::nullopt},
      {R"({"n":"   "})", std::nullopt},
      {R"({"n":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"n":"  abc  "})", "abc"},
      {"{\"n\":\"\u3000x y\u00a0\"}", "x y"},
  };
  for (const Case& c : cases) {
    auto r = arg_opt_string(parse(c.request), "n");
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(*r, c.expected) << c.request;
  }
  EXPECT_FALSE(arg_opt_string(parse(R"({"n":1})"), "n"));
}

TEST(RequiredText, KeepsBlanksAtTheEnds) {
  auto r = arg_string(parse(R"({"p":"  /tmp/a b.nam "})"), "p");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "  /tmp/a b.nam ");
}

TEST(LooseReaders, CutToTheirWidthAndNeverFail) {
  const Json args = parse(R"({"a":257,"b":-1,"c":3.0,"d":"3","e":18446744073709551615,"t":true,"n":null})");
  EXPECT_EQ(loose_u8(args, "a"), std::uint8_t{1});
  EXPECT_EQ(loose_u8(args, "b"), std::nullopt);
  EXPECT_EQ(loose_u8(args, "c"), std::nullopt);
  EXPECT_EQ(loose_u8(args, "d"), std::nullopt);
  EXPECT_EQ(loose_u16(args, "e"), std::uint16_t{0xFFFF});
  EXPECT_EQ(loose_u32(args, "e"), std::uint32_t{0xFFFFFFFF});
  EXPECT_EQ(loose_u8(args, "missing"), std::nullopt);
  EXPECT_EQ(loose_bool(args, "t"), true);
  EXPECT_EQ(loose_bool(args, "a"), std::nullopt);
  EXPECT_EQ(loose_bool(args, "n"), std::nullopt);
  // Bus numbers accept only the signed 64-bit range, then keep the low byte.
  EXPECT_EQ(loose_bus_number(parse(R"({"b":300})"), "b"), std::uint8_t{44});
  EXPECT_EQ(loose_bus_number(parse(R"({"b":-2})"), "b"), std::nullopt);
  EXPECT_EQ(loose_bus_number(args, "e"), std::nullopt);
  EXPECT_EQ(loose_i64(parse(R"({"p":-9223372036854775808})"), "p"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(loose_i64(args, "e"), std::nullopt);
}

TEST(Envelope, BuildersPrintSortedCompactJson) {
  EXPECT_EQ(op_reply_ok(Json::object()), R"({"data":{},"success":true})");
  EXPECT_EQ(op_reply_ok_bool(false), R"({"data":false,"success":true})");
  EXPECT_EQ(op_reply_error("e"), R"({"error":"e","success":false})");
  EXPECT_EQ(op_reply_error("say \"hi\"\nnow"), R"({"error":"say \"hi\"\nnow","success":false})");
  EXPECT_EQ(op_reply_error(std::string("a\0b\x1f\x7f", 5)), "{\"error\":\"a\\u0000b\\u001f\x7f\",\"success\":false}");
  Json record = Json::object();
  json_put_str(record, "name", "x");
  json_put_u32(record, "index", 3);
  json_put_u32(record, "crc32", 7);
  json_put_u8(record, "Z", 1);
  EXPECT_EQ(op_reply_ok(record), R"({"data":{"Z":1,"crc32":7,"index":3,"name":"x"},"success":true})");
}

TEST(Envelope, ShowsOnlyTheOutermostMessage) {
  const Result<Json> failed = Error::wrap("Failed to read slot", Error("e"));
  EXPECT_EQ(op_reply_from_result(failed), R"({"error":"Failed to read slot","success":false})");
}

TEST(Envelope, InvalidUtf8FromADeviceIsReplacedNotThrown) {
  Json data = Json::object();
  json_put_str(data, "name", std::string("Amp\xFF\xC3", 5));
  EXPECT_EQ(op_reply_ok(data), "{\"data\":{\"name\":\"Amp\xEF\xBF\xBD\xEF\xBF\xBD\"},\"success\":true}");
}

TEST(FieldWriters, NumbersNullsAndLists) {
  Json obj = Json::object();
  const float params[] = {0.5f, std::numeric_limits<float>::infinity(), 0.1f, std::nanf("")};
  json_put_params(obj, params);
  json_put_active_slot(obj, std::nullopt);
  json_put_i8(obj, "pan", -20);
  json_put_color(obj, {0, 0, 0});
  json_put_opt_str(obj, "version", std::nullopt);
  json_put_u64(obj, "tickPos", 5000000000ULL);
  const std::uint8_t bytes[] = {1, 2};
  json_put_u8_list(obj, "fill", bytes);
  json_put_u16_list(obj, "songs", {});
  obj["whole"] = 1.0;
  obj["big"] = 1e300;
  EXPECT_EQ(print_json(obj),
            R"({"active_slot":null,"big":1e+300,"color":[0,0,0],"fill":[1,2],"pan":-20,)"
            R"("params":[0.5,null,0.10000000149011612,null],"songs":[],"tickPos":5000000000,)"
            R"("version":null,"whole":1.0})");
}

TEST(FieldWriters, MessageReplies) {
  EXPECT_EQ(write_message_reply(Status{}, "Preset saved"), R"({"data":{"message":"Preset saved"},"success":true})");
  EXPECT_EQ(write_message_reply(Status{Error("e")}, "Preset saved"), R"({"error":"e","success":false})");
}

TEST(Hex, DecodesEitherCaseAndNamesTheFault) {
  auto ok = decode_hex("0A1bFf");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF}));
  EXPECT_TRUE(decode_hex("")->empty());
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"0a 1", "Invalid character ' ' at position 2"},
      {"0a 1b", "Odd number of digits"},
      {"0a 11b", "Invalid character ' ' at position 2"},
      {"\n0", "Invalid character '\\n' at position 0"},
      {"0\x7f", "Invalid character '\\u{7f}' at position 1"},
      {"\xA0" "0", "Invalid character '\\u{a0}' at position 0"},
      {"\xC3\xA9", "Invalid character '\xC3\x83' at position 0"},
  };
  for (const Case& c : cases) {
    auto r = decode_hex(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(encode_hex(bytes), "00ab7f");
}

TEST(Text, Utf8AndWhiteSpace) {
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x8E\xB8"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));        // truncated
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE0\x80\xAF"));      // overlong
  EXPECT_EQ(trim_unicode_white_space("\x0B\x0C \xE2\x80\x8A" "a b\xC2\x85\xE3\x80\x80"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_white_space(" \xFF "), "\xFF");
}

TEST(Text, LossyDecoding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},                               // well-formed stays
      {"a\xE2\x82" "b", "a\xEF\xBF\xBD" "b"},                       // a cut sequence is one replacement
      {"\xC3", "\xEF\xBF\xBD"},                                   // cut at the end
      {"\xFF\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // bytes that begin nothing: one each
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong: no valid prefix
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // surrogate
      {"\xF0\x9F\x8E" "x", "\xEF\xBF\xBD" "x"},                    // three of four bytes
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

TEST(Text, LowerCasing) {
  EXPECT_EQ(unicode_lower("AbC \xC3\x84\xCE\xA3"), "abc \xC3\xA4\xCF\x83");
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(unicode_lower("\xFF" "A"), "\xFF" "a");
  EXPECT_EQ(ascii_lower("\xC3\x84" "Ab"), "\xC3\x84" "ab");
}

}  // namespace
}  // namespace oskelo
