// Calls through a0 and a2, and loading the shared library by path.
#include "library_calls.h"

#include <dlfcn.h>

namespace oskelo::testing {

Library Library::load(const char* path) {
  Library lib;
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return lib;
  lib.a0_ = reinterpret_cast<decltype(lib.a0_)>(dlsym(handle, "a0"));
  lib.a1_ = reinterpret_cast<decltype(lib.a1_)>(dlsym(handle, "a1"));
  lib.a2_ = reinterpret_cast<decltype(lib.a2_)>(dlsym(handle, "a2"));
  return lib;
}

std::string Library::call_text(std::uint32_t op, const char* request) const {
  char* reply = a2_(op, request);
  if (reply == nullptr) return "<null>";
  std::string text(reply);
  a0_(reply);
  return text;
}

Json Library::call(std::uint32_t op, const Json& request) const {
  const std::string text = call_text(op, print_json(request).c_str());
  Json reply = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return reply.is_discarded() ? Json{{"unparsed", text}} : reply;
}

Json ok(const Json& data) { return Json{{"data", data}, {"success", true}}; }
Json fail(const std::string& error) { return Json{{"error", error}, {"success", false}}; }

}  // namespace oskelo::testing
