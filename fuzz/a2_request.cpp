// The library's front door: any operation number with any request text, as a2 takes them. The
// first byte picks the operation (numbers past the last one are unknown operations); the rest
// is the request, cut at its first NUL as a2 reads it. Devices are out of reach: the devsim
// seam points at a socket nobody serves, so every device step fails at once.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "boundary/dispatcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Operations that write files are given names by the fuzzer: keep them in a folder of their own.
  char tmpl[] = "/tmp/oskelo-fuzz-a2-XXXXXX";
  if (::mkdtemp(tmpl) != nullptr && ::chdir(tmpl) == 0) {
    setenv("OSKELO_DEVSIM", (std::string(tmpl) + "/nobody.sock").c_str(), 1);
  } else {
    setenv("OSKELO_DEVSIM", "/nonexistent/oskelo-fuzz.sock", 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t op = data[0];
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  const oskelo::ReplyText reply = oskelo::handle_request(op, request.c_str());
  // Every reply is an envelope; an exception that reached the dispatcher is a fault of ours.
  const oskelo::Json parsed = oskelo::Json::parse(reply, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("success") || !parsed["success"].is_boolean()) __builtin_trap();
  if (reply.find("Internal error") != std::string::npos) __builtin_trap();
  return 0;
}
