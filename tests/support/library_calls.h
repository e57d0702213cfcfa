// Calling the library as the application does: a2 with a printed request, the reply read and
// handed back to a0. Through the exports this program links (the library built in), or through
// a shared library loaded by path.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "oskelo.h"

namespace oskelo::testing {

class Library {
 public:
  // The a0, a1 and a2 this program links.
  static Library linked();
  // The shared library at `path`, loaded with dlopen and never closed; check loaded().
  static Library load(const char* path);

  bool loaded() const { return a0_ != nullptr && a1_ != nullptr && a2_ != nullptr; }

  // One call: the reply text ("<null>" for a null reply), handed back to a0. A null request
  // sends none.
  std::string call_text(std::uint32_t op, const char* request) const;
  std::string call_text(std::uint32_t op, const std::string& request) const { return call_text(op, request.c_str()); }
  // One call with `request` printed compactly; the reply parsed (a reply that is not JSON
  // becomes {"unparsed": text}).
  Json call(std::uint32_t op, const Json& request = Json::object()) const;

  void set_host(const OskeloHostApi* host) const { a1_(host); }
  char* a2(std::uint32_t op, const char* request) const { return a2_(op, request); }
  void a0(char* reply) const { a0_(reply); }

 private:
  void (*a0_)(char*) = nullptr;
  void (*a1_)(const OskeloHostApi*) = nullptr;
  char* (*a2_)(std::uint32_t, const char*) = nullptr;
};

// Reply envelopes as a2 gives them, to compare replies against.
Json ok(const Json& data);
Json fail(const std::string& error);

// Library::linked().call_text / call: for programs that link the library.
std::string call_text(std::uint32_t op, const char* request);
Json call(std::uint32_t op, const Json& request = Json::object());

}  // namespace oskelo::testing
