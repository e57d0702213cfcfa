// The reply envelope, its builders and the typed field writers of the reply records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace oskelo {

// A reply as printed JSON text (handed to the caller of a2 as a C text).
using ReplyText = std::string;

ReplyText op_reply_ok(const Json& data);        // {"data":data,"success":true}
ReplyText op_reply_ok_bool(bool value);          // {"data":value,"success":true}
ReplyText op_reply_error(std::string_view text);  // {"error":text,"success":false}
// The value as data, or the error's own message (never the messages of what it wraps).
ReplyText op_reply_from_result(const Result<Json>& result);

// Writes a record through `to_json` on success, or the error's message on failure.
template <class T, class ToJson>
ReplyText write_record_reply(const Result<T>& result, ToJson&& to_json) {
  if (!result) return op_reply_error(result.error().message);
  return op_reply_ok(to_json(*result));
}

// {"message": text} on success (operations 19, 22 and 23), the error otherwise.
ReplyText write_message_reply(const Status& result, std::string_view message);

// Field writers: each inserts one key into `obj` (replacing a present one).
void json_put_u8(Json& obj, std::string_view key, std::uint8_t v);
void json_put_u16(Json& obj, std::string_view key, std::uint16_t v);
void json_put_u32(Json& obj, std::string_view key, std::uint32_t v);
void json_put_u64(Json& obj, std::string_view key, std::uint64_t v);
void json_put_i8(Json& obj, std::string_view key, std::int8_t v);
void json_put_bool(Json& obj, std::string_view key, bool v);
void json_put_str(Json& obj, std::string_view key, std::string_view v);
void json_put_opt_str(Json& obj, std::string_view key, const std::optional<std::string>& v);
void json_put_u8_list(Json& obj, std::string_view key, std::span<const std::uint8_t> v);
void json_put_u16_list(Json& obj, std::string_view key, std::span<const std::uint16_t> v);
void json_put_active_slot(Json& obj, std::optional<std::uint32_t> v);  // "active_slot", null when none
// "params": each float widened to double; a non-finite one becomes null.
void json_put_params(Json& obj, std::span<const float> v);
// "color": [red, green, blue].
void json_put_color(Json& obj, const std::array<std::uint8_t, 3>& rgb);

// A double as JSON, with null in place of a value that is not finite.
Json json_number_or_null(double v);

}  // namespace oskelo
