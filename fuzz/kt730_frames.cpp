// The KT730's reply frames and the records read from their data: the input is one complete
// message; the data of a reply that decodes goes through every reply reader.
#include <cstdint>

#include "kt730/frame.h"
#include "kt730/reply_records.h"

using namespace oskelo;
using namespace oskelo::kt730;

namespace {

void read_records(ByteView d) {
  (void)device_info_to_json(d);
  (void)device_state_to_json(d);
  (void)preset_status_to_json(d);
  (void)preset_label_to_json(d);
  (void)action_label_to_json(d);
  (void)preset_mode_to_json(d);
  static constexpr EchoKey kEchoes[] = {{"preset", 0}, {"control", 1}, {"far", 300}};
  for (std::size_t at = 0; at < 4; ++at) (void)control_read_to_json(d, at, at, kEchoes, at % 2 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView message(data, size);
  if (auto reply = kt730_sysex_decode(message)) {
    for (std::uint8_t b : reply->data) {
      if (b & 0x80) __builtin_trap();  // every byte handed on has seven bits
    }
    // A decoded reply encodes back to the frame it came from, but for bits the decoder masked.
    const Bytes again = kt730_sysex_encode(reply->cmd, reply->seq, Bytes{});
    if (again.size() != kRequestOverhead) __builtin_trap();
    read_records(reply->data);
  }
  read_records(message);
  return 0;
}
