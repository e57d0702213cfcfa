// Reply envelopes and field writers.
#include "boundary/replies.h"

#include <cmath>

namespace oskelo {

ReplyText op_reply_ok(const Json& data) {
  Json reply = Json::object();
  reply["success"] = true;
  reply["data"] = data;
  return print_json(reply);
}

ReplyText op_reply_ok_bool(bool value) { return op_reply_ok(Json(value)); }

ReplyText op_reply_error(std::string_view text) {
  Json reply = Json::object();
  reply["success"] = false;
  reply["error"] = std::string(text);
  return print_json(reply);
}

ReplyText op_reply_from_result(const Result<Json>& result) {
  return result ? op_reply_ok(*result) : op_reply_error(result.error().message);
}

ReplyText write_message_reply(const Status& result, std::string_view message) {
  if (!result) return op_reply_error(result.error().message);
  Json data = Json::object();
  json_put_str(data, "message", message);
  return op_reply_ok(data);
}

void json_put_u8(Json& obj, std::string_view key, std::uint8_t v) { obj[std::string(key)] = v; }
void json_put_u16(Json& obj, std::string_view key, std::uint16_t v) { obj[std::string(key)] = v; }
void json_put_u32(Json& obj, std::string_view key, std::uint32_t v) { obj[std::string(key)] = v; }
void json_put_u64(Json& obj, std::string_view key, std::uint64_t v) { obj[std::string(key)] = v; }
void json_put_i8(Json& obj, std::string_view key, std::int8_t v) {
  obj[std::string(key)] = static_cast<std::int64_t>(v);
}
void json_put_bool(Json& obj, std::string_view key, bool v) { obj[std::string(key)] = v; }
void json_put_str(Json& obj, std::string_view key, std::string_view v) {
  obj[std::string(key)] = std::string(v);
}
void json_put_opt_str(Json& obj, std::string_view key, const std::optional<std::string>& v) {
  obj[std::string(key)] = v ? Json(*v) : Json(nullptr);
}
void json_put_u8_list(Json& obj, std::string_view key, std::span<const std::uint8_t> v) {
  Json list = Json::array();
  for (std::uint8_t x : v) list.push_back(x);
  obj[std::string(key)] = std::move(list);
}
void json_put_u16_list(Json& obj, std::string_view key, std::span<const std::uint16_t> v) {
  Json list = Json::array();
  for (std::uint16_t x : v) list.push_back(x);
  obj[std::string(key)] = std::move(list);
}
void json_put_active_slot(Json& obj, std::optional<std::uint32_t> v) {
  obj["active_slot"] = v ? Json(*v) : Json(nullptr);
}
void json_put_params(Json& obj, std::span<const float> v) {
  Json list = Json::array();
  for (float x : v) list.push_back(json_number_or_null(static_cast<double>(x)));
  obj["params"] = std::move(list);
}
void json_put_color(Json& obj, const std::array<std::uint8_t, 3>& rgb) {
  obj["color"] = Json::array({rgb[0], rgb[1], rgb[2]});
}

Json json_number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace oskelo
