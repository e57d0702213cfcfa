// The sealed-frame codec with the built-in keys: the input checked and opened as a frame, and
// sealed as a payload, whose frame must check and open back to it.
#include <cstdint>

#include "seal/sealed_frame.h"

using namespace oskelo;
using namespace oskelo::seal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  (void)is_sealed_frame(input);
  const SealStatus checked = check_frame(input);
  Bytes payload;
  const SealStatus opened = open_frame(input, payload);
  if (opened != checked) __builtin_trap();
  if (opened != SealStatus::ok && !payload.empty()) __builtin_trap();

  Bytes frame;
  if (seal_frame(input, frame) != SealStatus::ok) return 0;
  if (frame.size() != input.size() + kOverhead || !is_sealed_frame(frame)) __builtin_trap();
  Bytes back;
  if (open_frame(frame, back) != SealStatus::ok || back != Bytes(input.begin(), input.end())) __builtin_trap();
  return 0;
}
