// Uses the library and its seams against whatever simulator OSKELO_DEVSIM names, printing one
// line per check for the simulator's test to compare.
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "base/hex.h"
#include "library_calls.h"
#include "platform/drives.h"
#include "platform/midi.h"
#include "platform/pipes.h"
#include "platform/usb.h"

namespace {

using namespace oskelo;
using namespace std::chrono_literals;

std::string call(std::uint32_t op) { return oskelo::testing::call_text(op, ""); }

std::string midi_echo() {
  auto& midi = platform::midi();
  const auto outs = midi.list_outputs();
  const auto ins = midi.list_inputs();
  if (!outs || !ins) return "no port lists";
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::uint8_t> got;
  for (const auto& in_port : *ins) {
    if (in_port.name != "Ruveta MIDI") continue;
    auto in = midi.open_input(in_port, [&](std::span<const std::uint8_t> b) {
      std::lock_guard lock(mu);
      got.assign(b.begin(), b.end());
      cv.notify_all();
    });
    if (!in) return in.error().message;
    auto out = midi.open_output((*outs)[in_port.index]);
    if (!out) return out.error().message;
    const std::vector<std::uint8_t> msg{0xF0, 0x01, 0x02, 0x03, 0xF7};
    if (auto s = (*out)->send(msg); !s) return s.error().message;
    std::unique_lock lock(mu);
    cv.wait_for(lock, 10s, [&] { return !got.empty(); });
    return encode_hex(got);
  }
  return "no port";
}

std::string product_string() {
  const auto devices = platform::usb().list_devices();
  if (!devices) return devices.error().message;
  for (const auto& d : *devices) {
    const auto desc = d->device_descriptor();
    if (!desc || desc->product_id != 0x1377) continue;
    auto h = d->open();
    if (!h) return h.error().message;
    const auto text = platform::read_string_descriptor_utf8(**h, desc->product_index, 100ms);
    return text ? *text : text.error().message;
  }
  return "no device";
}

std::string drive() {
  const auto list = platform::drives().list_removable();
  if (!list || list->empty()) return "no drive";
  std::ifstream f(list->front().root / "hello.txt");
  std::string word;
  f >> word;
  return list->front().label + " " + word;
}

std::string pipe() {
  auto reader = platform::pipes().create("doc-check");
  if (!reader) return reader.error().message;
  {
    auto writer = platform::pipes().connect("doc-check");
    if (!writer) return writer.error().message;
    if (auto s = (*writer)->write(std::vector<std::uint8_t>{'h', 'i'}); !s) return s.error().message;
  }
  std::vector<std::uint8_t> all;
  for (;;) {
    auto chunk = (*reader)->read(64, 10000ms);
    if (!chunk) return chunk.error().message;
    if (chunk->empty()) break;
    all.insert(all.end(), chunk->begin(), chunk->end());
  }
  return encode_hex(all);
}

}  // namespace

int main() {
  std::cout << "op16 " << call(16) << "\n";
  std::cout << "op3 " << call(3) << "\n";
  std::cout << "midi " << midi_echo() << "\n";
  std::cout << "product " << product_string() << "\n";
  std::cout << "drive " << drive() << "\n";
  std::cout << "pipe " << pipe() << "\n";
  return 0;
}
