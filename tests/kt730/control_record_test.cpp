// The control message record's JSON reader and writer, and the label check.
#include <gtest/gtest.h>

#include "kt730/control_record.h"

namespace oskelo::kt730 {
namespace {

// A valid record that the tests copy and alter one field at a time, so a refusal has a single
// cause. The same nine values are followed from JSON into bytes, from there into a message
// payload, and from a reply back into JSON. Their order is fixed throughout, from type to sysex,
// and the array form depends on it because it has no names.
const Json kRecord = Json::parse(
    R"({"type":0,"channel":1,"data1":7,"min":0,"max":127,"default":0,"behavior":0,"outputs":15,"sysex":0})");

// Wraps the value the way a request carries it, under "fields".
Result<AssignmentFields> read(const Json& fields) { return assignment_fields_from_json(Json{{"fields", fields}}); }

TEST(Kt730ControlRecord, ReadsTheObjectAndTheArrayForm) {
  Json with_extra = kRecord;
  with_extra["extra"] = 5;
  const std::array<std::uint8_t, 9> expected{0, 1, 7, 0, 127, 0, 0, 15, 0};
  // An unknown key is ignored in the object form, whereas the array form must have exactly nine
  // entries.
  for (const Json& fields : {kRecord, with_extra, Json::parse("[0,1,7,0,127,0,0,15,0]")}) {
    auto r = read(fields);
    ASSERT_TRUE(r) << fields;
    EXPECT_EQ(r->bytes, expected) << fields;
  }
}

TEST(Kt730ControlRecord, RefusesEveryBadRecordWithE) {
  const auto with = [](const char* key, Json value) {
    Json j = kRecord;
    j[key] = std::move(value);
    return j;
  };
  Json no_sysex = kRecord;
  no_sysex.erase("sysex");
  // Values must be JSON integers from 0 to 255. 7.0 is refused although it is whole, because it
  // parses as a floating-point number.
  const Json cases[] = {
      no_sysex,
      with("max", 256),
      with("min", -1),
      with("data1", 1.5),
      with("data1", 7.0),
      with("channel", "1"),
      with("outputs", nullptr),
      Json::parse("[0,1,7,0,127,0,0,15]"),
      Json::parse("[0,1,7,0,127,0,0,15,0,0]"),
      Json::parse("[0,1,7,0,300,0,0,15,0]"),
      Json(5),
      Json("fields"),
      Json(nullptr),
  };
  for (const Json& fields : cases) {
    auto r = read(fields);
    ASSERT_FALSE(r) << fields;
    EXPECT_EQ(r.error().message, "e") << fields;
  }
  EXPECT_FALSE(assignment_fields_from_json(Json::object()));
}

TEST(Kt730ControlRecord, TravelsMaskedToSevenBits) {
  // The reader accepts up to 255; the mask applies only when the record is appended: 200 & 127 is
  // 72, and 255 becomes 127.
  auto r = read(Json::parse("[200,1,2,3,4,5,6,7,255]"));
  ASSERT_TRUE(r);
  Bytes payload{9};
  append_assignment(payload, *r);
  EXPECT_EQ(payload, (Bytes{9, 72, 1, 2, 3, 4, 5, 6, 7, 127}));
}

TEST(Kt730ControlRecord, ReplySliceFillsMissingBytesWithZero) {
  const Bytes d{9, 9, 1, 2, 3, 4, 5};
  // Reading starts at offset 2, past both nines. Five bytes remain for type to max, and the last
  // four fields become zero.
  const Json j = kt730_control_to_json(d, 2);
  EXPECT_EQ(j, Json::parse(
                   R"({"type":1,"channel":2,"data1":3,"min":4,"max":5,"default":0,"behavior":0,"outputs":0,"sysex":0})"));
  // An offset beyond the end acts like an empty reply and gives a record of zeros.
  EXPECT_EQ(kt730_control_to_json(d, 20), kt730_control_to_json({}, 0));
}

TEST(Kt730ControlRecord, LabelsArePrintableAsciiUpToTheirMaximum) {
  // Space and ~ are the two ends of the accepted range. Length counts bytes: 8 fit a preset label,
  // 9 do not. The empty label is valid.
  struct Case {
    const char* text;
    std::size_t max;
    bool ok;
  } cases[] = {
      {"", kPresetLabelMax, true},         {"ABCDEFGH", kPresetLabelMax, true},
      {"ABCDEFGHI", kPresetLabelMax, false}, {"ABCDEFGHIJ", kActionLabelMax, true},
      {"A\tB", kPresetLabelMax, false},      {"caf\xC3\xA9", kPresetLabelMax, false},
      {" ~", kPresetLabelMax, true},        {"\x7F", kPresetLabelMax, false},
  };
  for (const Case& c : cases) {
    auto r = kt730_label_bytes(c.text, c.max);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r) {
      // The bytes come back as typed, without padding or terminator.
      EXPECT_EQ(std::string(r->begin(), r->end()), c.text);
    }
  }
}

}  // namespace
}  // namespace oskelo::kt730
