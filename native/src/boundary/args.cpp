// Argument readers over the decoded request object.
#include "boundary/args.h"

#include <limits>

#include "base/text.h"

namespace oskelo {
namespace {

// A JSON integer within the signed 64-bit range (unsigned values above it do not count).
std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A non-negative JSON integer, any size up to 2^64-1.
std::optional<std::uint64_t> as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> loose_unsigned(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  return v != nullptr ? as_u64(*v) : std::nullopt;
}

}  // namespace

const Json* arg_find(const OpArgs& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

Result<std::int64_t> arg_int(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr) return err_e();
  const auto i = as_i64(*v);
  if (!i) return err_e();
  return *i;
}

Result<std::uint8_t> arg_u8(const OpArgs& args, std::string_view key) {
  OSK_TRY(const std::int64_t i, arg_int(args, key));
  if (i < 0 || i > 255) return err_e();
  return static_cast<std::uint8_t>(i);
}

Result<std::uint32_t> arg_slot(const OpArgs& args) {
  OSK_TRY(const std::int64_t i, arg_int(args, "s"));
  if (i < 0 || i > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return err_e();
  return static_cast<std::uint32_t>(i);
}

Result<std::string> arg_string(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr || !v->is_string()) return err_e();
  return v->get<std::string>();
}

Result<std::optional<std::string>> arg_opt_string(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return err_e();
  const std::string_view trimmed = trim_unicode_white_space(v->get_ref<const std::string&>());
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(trimmed)};
}

Result<std::optional<bool>> arg_opt_bool(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return err_e();
  return std::optional<bool>{v->get<bool>()};
}

Result<std::optional<std::int32_t>> arg_opt_i32(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr || v->is_null()) return std::optional<std::int32_t>{};
  const auto i = as_i64(*v);
  if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) {
    return err_e();
  }
  return std::optional<std::int32_t>{static_cast<std::int32_t>(*i)};
}

std::optional<std::uint8_t> loose_u8(const OpArgs& args, std::string_view key) {
  const auto u = loose_unsigned(args, key);
  return u ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*u)) : std::nullopt;
}

std::optional<std::uint16_t> loose_u16(const OpArgs& args, std::string_view key) {
  const auto u = loose_unsigned(args, key);
  return u ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*u)) : std::nullopt;
}

std::optional<std::uint32_t> loose_u32(const OpArgs& args, std::string_view key) {
  const auto u = loose_unsigned(args, key);
  return u ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*u)) : std::nullopt;
}

std::optional<bool> loose_bool(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::uint8_t> loose_bus_number(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  if (v == nullptr) return std::nullopt;
  const auto i = as_i64(*v);
  if (!i || *i < 0) return std::nullopt;
  return static_cast<std::uint8_t>(*i);
}

std::optional<std::int64_t> loose_i64(const OpArgs& args, std::string_view key) {
  const Json* v = arg_find(args, key);
  return v != nullptr ? as_i64(*v) : std::nullopt;
}

}  // namespace oskelo
