// The SysEx assembler as a MIDI input feeds it: the input is cut into deliveries of the sizes
// its bytes choose, assembled with the hub's and the KT730's header tests, and every complete
// message is decoded as the hub, the KT730 and the DFU-family links decode them. The assembler never holds more
// than its cap, and every message it hands on is whole.
#include <cstdint>

#include "fuzz_input.h"
#include "dfu_family/frame.h"
#include "kt730/frame.h"
#include "pirodaxe/hub_protocol.h"
#include "sysex/assembler.h"

using namespace oskelo;

namespace {

bool any_header(ByteView m) { return m.size() >= 2; }

void check_whole(ByteView m, std::size_t cap) {
  if (m.size() < 2 || m.size() > cap || m.front() != sysex::kSysexStart || m.back() != sysex::kSysexEnd) {
    __builtin_trap();
  }
  for (std::size_t i = 1; i + 1 < m.size(); ++i) {
    if (m[i] >= 0x80) __builtin_trap();  // a status byte inside a message would have ended it
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // A small cap now and then, so the fuzzer reaches it with short inputs.
  const std::size_t cap = (in.byte() & 1) ? 64 : sysex::kMaxMessageBytes;
  sysex::Assembler hub(&pirodaxe::has_hub_header, cap);
  sysex::Assembler kt730(&kt730::has_kt730_header, cap);
  sysex::Assembler dfu(&dfu_family::has_dfu_family_header, cap);
  sysex::Assembler all(&any_header, cap);
  while (!in.empty()) {
    const std::size_t n = 1 + in.byte() % 32;
    const ByteView delivery = in.take(n);
    hub.feed(delivery, [&](const Bytes& m) {
      check_whole(m, cap);
      (void)pirodaxe::hub_frame_decode(m);
      (void)pirodaxe::hub_event_message_decode(m);
    });
    kt730.feed(delivery, [&](const Bytes& m) {
      check_whole(m, cap);
      (void)kt730::kt730_sysex_decode(m);
    });
    dfu.feed(delivery, [&](const Bytes& m) {
      check_whole(m, cap);
      if (m.size() > 4) (void)dfu_family::match_dfu_family_reply(m, m[4]);
    });
    all.feed(delivery, [&](const Bytes& m) { check_whole(m, cap); });
    if (hub.pending() > cap || kt730.pending() > cap || dfu.pending() > cap || all.pending() > cap) {
      __builtin_trap();
    }
  }
  return 0;
}
