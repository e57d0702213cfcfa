// The cached KT730 link, its connect probe and its transactions.
#include "kt730/link.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "discovery/matchers.h"
#include "platform/clock.h"
#include "platform/midi.h"

namespace oskelo::kt730 {
namespace {

using Clock = platform::Clock;

// What one input connection's callback owns: the reassembly buffer under its own lock, and the
// queue of complete messages that the waiting request reads.
struct InputSink {
  std::mutex assembly_mutex;
  // Real-time bytes inside a reply are dropped, a reply split over deliveries is joined, and
  // only complete messages with the KT730 header reach the queue.
  sysex::Assembler assembler{has_kt730_header};

  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  std::deque<Bytes> queue;

  void push(const Bytes& message) {
    {
      std::lock_guard lock(queue_mutex);
      queue.push_back(message);
    }
    queue_cv.notify_all();
  }

  void drain() {
    std::lock_guard lock(queue_mutex);
    queue.clear();
  }

  // The next message, or none once `deadline` has passed on the clock seam.
  std::optional<Bytes> next(Clock::time_point deadline) {
    std::unique_lock lock(queue_mutex);
    platform::clock().wait_until(lock, queue_cv, deadline, [&] { return !queue.empty(); });
    if (queue.empty()) return std::nullopt;
    Bytes m = std::move(queue.front());
    queue.pop_front();
    return m;
  }
};

// Called on the system's MIDI input thread.
void kt730_midi_input(InputSink& sink, ByteView bytes) {
  std::lock_guard lock(sink.assembly_mutex);
  sink.assembler.feed(bytes, [&](const Bytes& message) { sink.push(message); });
}

// Members are destroyed in reverse order: the input closes first, and once its destructor
// returns no callback runs. The callback holds the sink too, so it never outlives a delivery.
struct Link {
  std::shared_ptr<InputSink> sink;
  std::unique_ptr<platform::MidiOutput> out;
  std::unique_ptr<platform::MidiInput> in;
  std::string out_name;  // kept with the link for diagnosis
  std::string in_name;
};

// Process-wide, created on first use and never destroyed: a request on a detached thread may
// still run while the process exits.
struct LinkState {
  std::mutex lock;  // held by each request from connect to reply
  std::optional<Link> link;
  std::atomic<std::uint32_t> seq_counter{0};
};
LinkState& state() {
  static LinkState* s = new LinkState;
  return *s;
}

enum class Wait { kReply, kTimeout };

// Waits for the reply to (command, seq); undecodable messages and other replies are discarded.
Wait wait_for_reply(InputSink& sink, std::uint8_t command, std::uint8_t seq, std::chrono::milliseconds timeout,
                    Kt730Reply& reply) {
  const Clock::time_point deadline = platform::clock().now() + timeout;
  for (;;) {
    if (platform::clock().now() >= deadline) return Wait::kTimeout;
    std::optional<Bytes> message = sink.next(deadline);
    if (!message) return Wait::kTimeout;
    auto decoded = kt730_sysex_decode(*message);
    if (!decoded || decoded->cmd != command || decoded->seq != seq) continue;
    reply = std::move(*decoded);
    return Wait::kReply;
  }
}

// The controller's ports in the order the system lists them.
std::vector<platform::MidiPortInfo> kt730_ports(Result<std::vector<platform::MidiPortInfo>> listed) {
  std::vector<platform::MidiPortInfo> out;
  if (!listed) return out;
  for (auto& p : *listed) {
    if (p.name && is_kt730_port_name(*p.name)) out.push_back(std::move(p));
  }
  return out;
}

std::optional<Link> try_pair(const platform::MidiPortInfo& out_port, const platform::MidiPortInfo& in_port,
                             std::atomic<std::uint32_t>& counter) {
  platform::Midi& midi = platform::midi();
  auto sink = std::make_shared<InputSink>();
  auto in = midi.open_input(in_port, [sink](ByteView bytes) { kt730_midi_input(*sink, bytes); });
  if (!in) return std::nullopt;
  auto out = midi.open_output(out_port);
  if (!out) return std::nullopt;
  const std::uint8_t seq = kt730_next_seq(counter);
  if (!(*out)->send(kt730_sysex_encode(KT730_CMD_IDENTIFY, seq, {}))) return std::nullopt;
  Kt730Reply ignored;
  if (wait_for_reply(*sink, KT730_CMD_IDENTIFY, seq, kProbeTimeout, ignored) != Wait::kReply) return std::nullopt;
  Link link;
  link.sink = std::move(sink);
  link.out = std::move(*out);
  link.in = std::move(*in);
  link.out_name = *out_port.name;
  link.in_name = *in_port.name;
  return link;
}

Status connect(LinkState& s) {
  const auto outs = kt730_ports(platform::midi().list_outputs());
  const auto ins = kt730_ports(platform::midi().list_inputs());
  if (outs.empty() || ins.empty()) return err_e(ErrorKind::not_connected);
  for (const auto& o : outs) {
    for (const auto& i : ins) {
      if (auto link = try_pair(o, i, s.seq_counter)) {
        s.link.emplace(std::move(*link));
        return {};
      }
    }
  }
  return err_e(ErrorKind::not_connected);
}

}  // namespace

Result<Kt730Reply> kt730_request(std::uint8_t command, ByteView payload, std::chrono::milliseconds timeout) {
  LinkState& s = state();
  std::lock_guard lock(s.lock);
  if (!s.link) OSK_TRY_STATUS(connect(s));
  const std::uint8_t seq = kt730_next_seq(s.seq_counter);
  const Bytes frame = kt730_sysex_encode(command, seq, payload);
  // Replies of earlier requests that timed out must not answer this one.
  s.link->sink->drain();
  if (!s.link->out->send(frame)) {
    s.link.reset();
    return err_e(ErrorKind::transport_lost);
  }
  Kt730Reply reply;
  if (wait_for_reply(*s.link->sink, command & 0x7F, seq, timeout, reply) != Wait::kReply) {
    s.link.reset();
    return Error(ErrorKind::timeout, kt730_timeout_text(command & 0x7F, seq));
  }
  return reply;
}

const Requester& link_requester() {
  static const Requester* r = new Requester(kt730_request);
  return *r;
}

}  // namespace oskelo::kt730
