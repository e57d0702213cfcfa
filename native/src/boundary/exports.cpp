// The library's three exports: a2 runs an operation, a0 frees its reply, a1 connects posting.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "boundary/dispatcher.h"
#include "oskelo.h"
#include "boundary/ports.h"

namespace {

// The reply as a C text from the C allocator, which a0 gives back. A text holding a NUL byte
// cannot be handed over as a C text; the printer escapes NUL, so this is a last guard.
char* to_c_text(const std::string& reply) {
  static constexpr char kStringError[] = "string-error";
  const bool has_nul = reply.find('\0') != std::string::npos;
  const char* src = has_nul ? kStringError : reply.c_str();
  const std::size_t len = has_nul ? sizeof kStringError - 1 : reply.size();
  char* out = static_cast<char*>(std::malloc(len + 1));
  // The reply is never null; without memory for a few bytes there is nothing sensible left.
  if (out == nullptr) std::abort();
  std::memcpy(out, src, len);
  out[len] = '\0';
  return out;
}

}  // namespace

extern "C" {

OSKELO_API void a0(char* reply) {
  if (reply == nullptr) return;
  reply[0] = '\0';
  std::free(reply);
}

OSKELO_API void a1(const OskeloHostApi* host) { oskelo::set_host_api(host); }

OSKELO_API char* a2(uint32_t op, const char* request) {
  try {
    return to_c_text(oskelo::handle_request(op, request));
  } catch (...) {
    // Only exhausted memory gets here (decoding or printing); answer without building JSON.
    return to_c_text("{\"error\":\"Internal error\",\"success\":false}");
  }
}

}  // extern "C"
