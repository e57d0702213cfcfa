// The library's three exports.
#include "oskelo.h"

#include <cstdlib>
#include <cstring>

extern "C" {
// Answers every a2 call with the same error text in malloc memory, or null when the allocation
// fails; a0 frees such a reply and accepts null.
OSKELO_API void a0(char* reply) {
  if (reply == nullptr) return;
  reply[0] = '\0';
  std::free(reply);
}
OSKELO_API void a1(const OskeloHostApi*) {}
OSKELO_API char* a2(uint32_t, const char*) {
  static const char kReply[] = "{\"error\":\"Unknown op\",\"success\":false}";
  char* out = static_cast<char*>(std::malloc(sizeof kReply));
  if (out != nullptr) std::memcpy(out, kReply, sizeof kReply);
  return out;
}
}
