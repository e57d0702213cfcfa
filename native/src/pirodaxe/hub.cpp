// The `pirodaxe_hub` thread: connection attempts and probes, one transaction at a time, resets,
// the input assembler, and the request calls that feed it through its channel.
#include "pirodaxe/hub.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <variant>

#include "pirodaxe/presence.h"
#include "discovery/matchers.h"
#include "pirodaxe/hub_channel.h"
#include "pirodaxe/runtime.h"
#include "sysex/assembler.h"
#include "platform/midi.h"
#include "platform/thread.h"

namespace oskelo::pirodaxe {
namespace {

using TimePoint = platform::Clock::time_point;
using ReplyOutcome = Result<HubReply>;

constexpr Duration kAttemptSpacing = 2s;
constexpr Duration kIdleWait = 200ms;
constexpr std::uint16_t kProbeSeq1 = 0xA501;
constexpr std::uint16_t kProbeSeq2 = 0xA502;
constexpr Duration kProbeWindow1 = 240ms;
constexpr Duration kProbeWindow2 = 360ms;
constexpr std::string_view kUnknownPortName = "<unknown>";

platform::Clock& clk() { return platform::clock(); }

struct HubRequest {
  Bytes frame;
  std::uint16_t seq = 0;
  std::uint16_t command = 0;
  Duration reply_timeout{};
  OneShotSender<ReplyOutcome> reply;
};

struct MidiItem {
  Bytes message;  // one complete SysEx message with the hub header
};

using HubMessage = std::variant<HubRequest, MidiItem>;
using HubChannel = Channel<HubMessage>;
using ProbeChannel = Channel<Bytes>;

struct HubState {
  std::shared_ptr<HubChannel> channel;
  std::atomic<std::uint32_t> seq_counter{1};
};

// Never destroyed: requesters on detached threads may still reach it during static destruction.
HubState& hub_state() {
  static HubState* s = new HubState;
  return *s;
}
std::once_flag g_init_once;

std::string hex4(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
  return buf;
}

// Shared by one input connection's callback: the assembler and where complete messages go.
struct InputSink {
  std::mutex mutex;
  sysex::Assembler assembler{&has_hub_header};
  std::shared_ptr<HubChannel> hub;
  std::shared_ptr<ProbeChannel> probe;
};

// The input callback, on the system's MIDI thread. A copy sent into a closed channel is dropped.
void hub_midi_input(InputSink& sink, ByteView bytes) {
  std::lock_guard lock(sink.mutex);
  sink.assembler.feed(bytes, [&](const Bytes& message) {
    sink.hub->send(MidiItem{message});
    sink.probe->send(message);
  });
}

std::string port_name(const platform::MidiPortInfo& p) {
  return p.name ? *p.name : std::string(kUnknownPortName);
}

// Whether a failed transaction means the link is gone and must be rebuilt: a broken transport,
// or a reply that never came. Info and snapshot reads are polled, so a device slow to answer
// them keeps its link.
bool failure_resets_transport(const Error& failure, std::uint16_t command) {
  switch (failure.kind) {
    case ErrorKind::transport_lost:
      return true;
    case ErrorKind::timeout:
      return command != HUB_CMD_AMP_SLOT_INFO && command != HUB_CMD_IR_SLOT_INFO &&
             command != HUB_CMD_RUNTIME_SNAPSHOT;
    default:
      return false;
  }
}

class HubThread {
 public:
  explicit HubThread(std::shared_ptr<HubChannel> channel)
      : channel_(std::move(channel)), last_attempt_(clk().now() - 10s) {}

  void run() {
    for (;;) {
      try {
        step();
      } catch (const std::exception&) {
        // Exhausted memory, or a seam that threw: the request in hand fails ("e", as its
        // sender closes) and the link is built afresh; the thread lives on.
        reset_transport();
      }
    }
  }

 private:
  void step() {
    if (!conn_ && clk().now() - last_attempt_ >= kAttemptSpacing) attempt_connection();
    if (conn_ && !pending_.empty()) {
      HubRequest next = std::move(pending_.front());
      pending_.pop_front();
      run_transaction(std::move(next));
      return;
    }
    auto item = channel_->receive_until(clk().now() + kIdleWait);
    if (!item) return;
    if (auto* midi = std::get_if<MidiItem>(&*item)) {
      hub_event_frame_decode(midi->message);
    } else if (conn_) {
      pending_.push_back(std::move(std::get<HubRequest>(*item)));
    } else {
      std::get<HubRequest>(*item).reply.complete(Error(ErrorKind::not_connected, std::string(kHubNotConnected)));
    }
  }

  struct Connection {
    std::unique_ptr<platform::MidiOutput> out;  // declared first: closed after the input
    std::unique_ptr<platform::MidiInput> in;
    std::string in_name;
    std::string out_name;
  };

  static platform::Midi& midi() { return platform::midi(); }

  void attempt_connection() {
    last_attempt_ = clk().now();
    auto present = pirodaxe_runtime_present();
    if (!present || !*present) return;
    auto outs = midi().list_outputs();
    auto ins = midi().list_inputs();
    if (!outs || !ins || outs->empty() || ins->empty()) return;
    for (const auto& [o, i] : candidate_pairs(*outs, *ins)) {
      if (try_pair((*outs)[o], (*ins)[i])) {
        start_effect_variant_query();
        return;
      }
    }
  }

  // The device's own ports first (i-th with i-th, then every other pair), then every pair of all
  // ports in the same manner; each pair once.
  static std::vector<std::pair<std::size_t, std::size_t>> candidate_pairs(
      const std::vector<platform::MidiPortInfo>& outs, const std::vector<platform::MidiPortInfo>& ins) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const auto add = [&](std::size_t o, std::size_t i) {
      for (const auto& p : pairs) {
        if (p.first == o && p.second == i) return;
      }
      pairs.emplace_back(o, i);
    };
    const auto add_group = [&](const std::vector<std::size_t>& os, const std::vector<std::size_t>& is) {
      for (std::size_t k = 0; k < os.size() && k < is.size(); ++k) add(os[k], is[k]);
      for (std::size_t o : os) {
        for (std::size_t i : is) add(o, i);
      }
    };
    const auto indexes = [](const std::vector<platform::MidiPortInfo>& ports, bool hub_only) {
      std::vector<std::size_t> out;
      for (std::size_t k = 0; k < ports.size(); ++k) {
        if (!hub_only || is_hub_port_name(port_name(ports[k]))) out.push_back(k);
      }
      return out;
    };
    add_group(indexes(outs, true), indexes(ins, true));
    add_group(indexes(outs, false), indexes(ins, false));
    return pairs;
  }

  bool try_pair(const platform::MidiPortInfo& out_port, const platform::MidiPortInfo& in_port) {
    auto sink = std::make_shared<InputSink>();
    sink->hub = channel_;
    sink->probe = std::make_shared<ProbeChannel>();
    auto in = midi().open_input(in_port, [sink](ByteView bytes) { hub_midi_input(*sink, bytes); });
    if (!in) return false;
    auto out = midi().open_output(out_port);
    if (!out) return false;  // the input closes as `in` goes out of scope
    // A probe that cannot be written ends the pair at once; only a silent first probe earns
    // the second.
    Probe outcome = probe(**out, *sink->probe, kProbeSeq1, kProbeWindow1);
    if (outcome == Probe::silent) outcome = probe(**out, *sink->probe, kProbeSeq2, kProbeWindow2);
    sink->probe->close();
    if (outcome != Probe::proven) return false;
    conn_ = Connection{std::move(*out), std::move(*in), port_name(in_port), port_name(out_port)};
    return true;
  }

  enum class Probe { proven, silent, unwritable };

  static Probe probe(platform::MidiOutput& out, ProbeChannel& replies, std::uint16_t seq, Duration window) {
    auto frame = hub_frame_encode(seq, HUB_CMD_WIRELESS_ENABLED, {});
    if (!frame || !out.send(*frame)) return Probe::unwritable;
    const TimePoint until = clk().now() + window;
    while (auto message = replies.receive_until(until)) {
      auto reply = hub_frame_decode(*message);
      if (reply && reply->seq == seq && reply->command == HUB_CMD_WIRELESS_ENABLED) return Probe::proven;
    }
    return Probe::silent;
  }

  void run_transaction(HubRequest req) {
    while (auto item = channel_->try_receive()) {
      if (auto* midi = std::get_if<MidiItem>(&*item)) {
        hub_event_frame_decode(midi->message);  // a reply that came before its request is never matched
      } else {
        pending_.push_back(std::move(std::get<HubRequest>(*item)));
      }
    }
    if (auto sent = conn_->out->send(req.frame); !sent) {
      // The write itself failed: whatever the seam's error, the link is gone.
      Error failure = std::move(sent).error();
      failure.kind = ErrorKind::transport_lost;
      const bool reset = failure_resets_transport(failure, req.command);
      req.reply.complete(std::move(failure));
      if (reset) reset_transport();
      return;
    }
    const TimePoint deadline = clk().now() + req.reply_timeout;
    for (;;) {
      auto item = channel_->receive_until(deadline);
      if (!item) break;
      if (auto* midi = std::get_if<MidiItem>(&*item)) {
        hub_event_frame_decode(midi->message);
        auto reply = hub_frame_decode(midi->message);
        if (reply && reply->seq == req.seq && reply->command == req.command) {
          req.reply.complete(std::move(*reply));
          return;
        }
      } else {
        pending_.push_back(std::move(std::get<HubRequest>(*item)));
      }
    }
    const std::string text = "Timed out waiting for MIDI response (op=0x" + hex4(req.command) + ", seq=0x" +
                             hex4(req.seq) + ", in='" + conn_->in_name + "', out='" + conn_->out_name + "')";
    Error failure(ErrorKind::timeout, text);
    const bool reset = failure_resets_transport(failure, req.command);
    req.reply.complete(std::move(failure));
    if (reset) reset_transport();
  }

  void reset_transport() {
    while (!pending_.empty()) {
      pending_.front().reply.complete(Error(ErrorKind::transport_lost, std::string(kHubTransportReset)));
      pending_.pop_front();
    }
    conn_.reset();
    last_attempt_ = clk().now() - 10s;
  }

  std::shared_ptr<HubChannel> channel_;
  std::optional<Connection> conn_;
  std::deque<HubRequest> pending_;
  TimePoint last_attempt_;
};

void hub_init() {
  auto channel = std::make_shared<HubChannel>();
  if (!hub_state().channel) hub_state().channel = channel;
  try {
    platform::start_thread("pirodaxe_hub", [channel] { HubThread(channel).run(); }).detach();
  } catch (const std::system_error&) {
    // No receiver: every request fails with "e" instead of waiting for a thread that never came.
    channel->close();
  }
}

}  // namespace

void hub_init_once() { std::call_once(g_init_once, hub_init); }

Result<HubReply> hub_request(std::uint16_t command, ByteView payload, Duration reply_timeout,
                             Duration queue_margin) {
  hub_init_once();
  const auto seq = static_cast<std::uint16_t>((hub_state().seq_counter.fetch_add(1) + 1) & 0xFFFF);
  OSK_TRY(Bytes frame, hub_frame_encode(seq, command, payload));
  auto path = std::make_shared<OneShot<ReplyOutcome>>();
  if (!hub_state().channel) return err_e();
  const TimePoint deadline = clk().now() + reply_timeout + queue_margin;
  if (!hub_state().channel->send(HubRequest{std::move(frame), seq, command, reply_timeout, OneShotSender(path)})) {
    return err_e();
  }
  std::unique_lock lock(path->mutex);
  clk().wait_until(lock, path->cv, deadline, [&] { return path->outcome.has_value() || path->closed; });
  if (path->outcome) return std::move(*path->outcome);
  if (path->closed) return err_e();
  // The request stays queued: the hub thread still carries it out and its outcome is discarded.
  return Error(ErrorKind::timeout,
               "Timed out waiting for hub response (op=0x" + hex4(command) + ", seq=0x" + hex4(seq) + ")");
}

Result<HubAnswer> hub_request_checked(std::uint8_t command, ByteView payload, Duration reply_timeout) {
  OSK_TRY(HubReply reply, hub_request(command, payload, reply_timeout, kHubQueueMargin));
  if (reply.command != command) return err_e();
  return HubAnswer{std::move(reply.payload), reply.status};
}

Status hub_request_ok(std::uint8_t command, ByteView payload, Duration reply_timeout) {
  OSK_TRY(const HubAnswer answer, hub_request_checked(command, payload, reply_timeout));
  if (answer.status == kHubStatusBusy) return err_e(ErrorKind::busy);
  if (answer.status != kHubStatusOk) return err_e(ErrorKind::refused);
  return {};
}

Result<HubAnswer> hub_request_retry(std::uint8_t command, ByteView payload, Duration reply_timeout,
                                    unsigned tries) {
  Duration delay = 120ms;
  unsigned busy_repeats = 0;
  unsigned timeout_repeats = 0;
  const auto wait_and_grow = [&] {
    clk().sleep_for(delay);
    delay = std::min<Duration>(delay * 2, 600ms);
  };
  for (;;) {
    auto answer = hub_request_checked(command, payload, reply_timeout);
    if (!answer) {
      // Only a reply that did not come in time is asked again; any other failure is final.
      if (answer.error().kind != ErrorKind::timeout || timeout_repeats >= 2) return answer;
      wait_and_grow();
      ++timeout_repeats;
      continue;
    }
    if (answer->status != kHubStatusBusy) return answer;
    if (busy_repeats >= tries) return err_e(ErrorKind::busy);
    wait_and_grow();
    ++busy_repeats;
  }
}

}  // namespace oskelo::pirodaxe
