// Request decoding and the jump from operation number to operation row.
#include "dispatcher.h"

#include <array>
#include <cstring>
#include <exception>
#include <string_view>

#include "ops/ops.h"
#include "text.h"

namespace oskelo {
namespace {

using Row = ReplyText (*)(const OpArgs&);

constexpr std::array<Row, 99> make_table() {
  std::array<Row, 99> table{};
#define OSKELO_TABLE_ROW(number, name, fn) table[number] = &ops::fn;
  OSKELO_OPERATIONS(OSKELO_TABLE_ROW)
#undef OSKELO_TABLE_ROW
  return table;
}

constexpr std::array<Row, 99> kRows = make_table();

ReplyText bad_request() { return op_reply_error("E_4001"); }

}  // namespace

namespace ops {
ReplyText unknown_op() { return op_reply_error("Unknown op"); }
}  // namespace ops

ReplyText dispatch(std::uint32_t op, const OpArgs& args) {
  const Row row = op < kRows.size() ? kRows[op] : nullptr;
  if (row == nullptr) return ops::unknown_op();
  try {
    return row(args);
  } catch (const std::exception& e) {
    // A broken invariant inside a row (or exhausted memory): a failure reply, never an
    // exception unwinding into the caller.
    return op_reply_error(std::string("Internal error: ") + e.what());
  } catch (...) {
    return op_reply_error("Internal error");
  }
}

ReplyText handle_request(std::uint32_t op, const char* request) {
  if (request == nullptr) return dispatch(op, Json::object());

  // The caller's buffer is read once, up to its first NUL; nothing keeps a pointer into it.
  const std::string_view text(request, std::strlen(request));
  if (!is_valid_utf8(text)) return bad_request();
  if (trim_unicode_white_space(text).empty()) return dispatch(op, Json::object());

  // The parser itself allows only blank, tab, line feed and carriage return around the value,
  // so other white space (form feed, vertical tab, no-break space) before "{}" is an error.
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) return bad_request();
  return dispatch(op, args);
}

}  // namespace oskelo
