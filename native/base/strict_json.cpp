// A SAX-driven DOM builder that refuses repeated keys and excessive nesting.
#include "base/strict_json.h"

#include <string>
#include <utility>
#include <vector>

namespace oskelo {
namespace {

class StrictDomBuilder {
 public:
  explicit StrictDomBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("malformed JSON: binary value"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    Json& object = *stack_.back();
    if (object.contains(k)) return fail("repeated key \"" + k + "\"");
    // std::map nodes never move, so the slot stays valid until its value arrives.
    slot_ = &object[k];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) {
    return fail("malformed JSON at byte " + std::to_string(position));
  }

  const std::string& failure() const { return failure_; }

 private:
  // Places a finished value where the parse stands and returns where it went. Only the
  // innermost container ever grows, so the pointers on the stack (to its ancestors) stay valid.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= kMaxJsonDepth) return fail("nesting deeper than 256 levels");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  bool fail(std::string text) {
    if (failure_.empty()) failure_ = std::move(text);
    return false;
  }

  Json& root_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  std::string failure_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  Json root;
  StrictDomBuilder builder(root);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) {
    return Error(builder.failure().empty() ? std::string("malformed JSON") : builder.failure());
  }
  return root;
}

}  // namespace oskelo
