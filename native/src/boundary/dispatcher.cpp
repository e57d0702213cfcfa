// Request decoding and the jump from operation number to operation row.
#include "boundary/dispatcher.h"

#include <array>
#include <cstring>
#include <exception>
#include <string_view>

#include "boundary/rows.h"
#include "base/text.h"

namespace oskelo {
namespace {

using Row = ReplyText (*)(const OpArgs&);

using Table = std::array<Row, op::kLastOperation + 1>;

constexpr Table make_table() {
  Table table{};
#define OSKELO_TABLE_ROW(number, name, fn) table[number] = &rows::fn;
  OSKELO_OPERATIONS(OSKELO_TABLE_ROW)
#undef OSKELO_TABLE_ROW
  return table;
}

constexpr Table kRows = make_table();

ReplyText bad_request() { return op_reply_error("E_4001"); }

}  // namespace

namespace rows {
ReplyText unknown_op() { return op_reply_error("Unknown op"); }
}  // namespace rows

bool has_row(std::uint32_t op) { return op < kRows.size() && kRows[op] != nullptr; }

ReplyText dispatch(std::uint32_t op, const OpArgs& args) {
  const Row row = op < kRows.size() ? kRows[op] : nullptr;
  if (row == nullptr) return rows::unknown_op();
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
  // So is a byte-order mark, which the JSON parser would otherwise skip silently.
  if (text.starts_with("\xEF\xBB\xBF")) return bad_request();
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) return bad_request();
  return dispatch(op, args);
}

}  // namespace oskelo
