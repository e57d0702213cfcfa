// The library's end of the devsim protocol (docs/devsim-protocol.md): one connection to a
// simulator's Unix-domain socket, request lines answered by reply lines, event lines handed to
// subscribers. The devsim seam backends are built on it.
//
// Failure model: a simulator that closes the connection or dies fails every pending call at
// once with a clear error; a simulator that stops answering fails the call after the reply
// guard (real time: it guards the transport, it is no device time-out) and is then taken for
// dead: calls fail at once, without a new connection, until the silence hold-off has passed.
// Otherwise the next call connects afresh, so a restarted simulator is picked up; handles from
// the old connection stay dead. A line that breaks the protocol (a field of the wrong type, no
// id) is dropped, or fails the request it answers, and is counted; no thread of the connection
// ever ends by an exception.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace oskelo::platform {

class DevsimConnection {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Options {
    std::filesystem::path socket;
    // How long a call waits for its reply beyond the call's own time-out; the handshake waits
    // as long.
    std::chrono::milliseconds reply_guard{5000};
    // After a request or a handshake went unanswered, calls fail at once for this long instead
    // of connecting again to a simulator that is there but silent.
    std::chrono::milliseconds silence_holdoff{10000};
    // Events for a handle that has no subscriber yet are kept, oldest dropped first, up to this
    // many bytes of event lines in all, each for at most `parked_age`.
    std::size_t parked_bytes{1u << 20};
    std::chrono::milliseconds parked_age{2000};
    // The clock of the hold-off and of the parked events' age (tests give their own).
    std::function<TimePoint()> now = [] { return std::chrono::steady_clock::now(); };
  };
  explicit DevsimConnection(Options options);
  ~DevsimConnection();
  DevsimConnection(const DevsimConnection&) = delete;
  DevsimConnection& operator=(const DevsimConnection&) = delete;

  // The connection generation a handle belongs to; bumps with every new connection.
  using Generation = std::uint64_t;

  struct Reply {
    Json body;  // the reply object (with "ok": true)
    Generation generation = 0;
  };
  // Sends {"op": op, ...args} and waits for the reply. `call_timeout` is the time-out the call
  // itself carries (a USB transfer's), added to the reply guard. With `generation` set the call
  // is refused unless the current connection is that one (a handle's calls). Errors: transport
  // failures, or the reply's error with Error::code set to the USB error kind it names.
  Result<Reply> call(std::string_view op, Json args,
                     std::chrono::milliseconds call_timeout = std::chrono::milliseconds(0),
                     std::optional<Generation> generation = std::nullopt);

  // Handlers for event lines {"event": name, "handle": h, ...}, run on one dispatcher thread of
  // this connection, never on the socket reader. A lost connection sends every subscriber of
  // that generation the event {"event": "connection.lost"}. A handler that throws loses that
  // event only.
  using EventHandler = std::function<void(const Json& event)>;

  // A call whose reply hands out a handle ({"handle": H}) with `handler` subscribed to it as
  // the reply line is read, before any later line: no event of the new handle can overtake its
  // subscription.
  Result<Reply> open(std::string_view op, Json args, EventHandler handler);

  void subscribe(Generation generation, std::int64_t handle, EventHandler handler);
  // After this returns the handler is not running and will not run again (unless called from
  // the handler itself, which then finishes its own run).
  void unsubscribe(Generation generation, std::int64_t handle);

  // A barrier over the transport: returns once every event line that the simulator sent before
  // it answered a "sync" request has reached its handler and the handler has returned (or has
  // been set aside for a handle not subscribed yet). Makes no connection: without one it only
  // waits for the events already received. A test clock calls it before it moves virtual time,
  // so MIDI input on its way is never overtaken by a time-out. Handlers must never wait on the
  // clock, or this waits for them.
  void settle();

  const std::filesystem::path& socket_path() const { return options_.socket; }

  // Lines that broke the protocol and were dropped (or failed their request), and what the
  // last one did wrong.
  struct ProtocolFaults {
    std::uint64_t count = 0;
    std::string last;
  };
  ProtocolFaults protocol_faults() const;
  // Bytes of event lines kept for handles not subscribed yet.
  std::size_t parked_bytes() const;

 private:
  struct Pending {
    bool done = false;
    Result<Json> result = Error("no reply");
    EventHandler on_handle;  // open(): subscribed to the reply's handle by the reader
  };
  using Key = std::pair<Generation, std::int64_t>;
  struct Parked {
    Key key;
    Json event;
    std::size_t bytes = 0;
    TimePoint since;
  };

  Result<Reply> request(std::string_view op, Json args, std::chrono::milliseconds call_timeout,
                        std::optional<Generation> generation, EventHandler on_handle);
  Status connect_locked();
  void reader_loop(int fd, Generation gen, std::string buffered, std::atomic<bool>& done);
  void handle_line(std::string_view line, Generation gen);
  void protocol_fault(std::string what);
  void lose(Generation gen, const std::string& why);
  void dispatcher_loop();
  // Under ev_mu_: the handler for `key`, and the events parked for it moved to the queue.
  void subscribe_locked(const Key& key, EventHandler handler);
  void park_locked(Key key, Json event, std::size_t bytes);
  void drop_stale_parked_locked(TimePoint now);
  Error lost_error() const;
  Error silent_error() const;
  static bool send_all(int fd, const std::string& line);

  const Options options_;
  // Lock order: write_mu_ before mu_. write_mu_ serialises writers and the reader's close of
  // its descriptor, so a descriptor number is never written after it was closed and reused.
  std::mutex write_mu_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int fd_ = -1;
  bool connected_ = false;
  Generation generation_ = 0;
  std::string lost_reason_;
  // Set when a request or handshake went unanswered: no new connection before then.
  std::optional<TimePoint> silent_until_;
  std::string silent_reason_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  // One reader per connection made; each ends with its connection and is joined at the next
  // connect once it has said it is done.
  struct Reader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Reader> readers_;

  // Events
  mutable std::mutex ev_mu_;
  std::condition_variable ev_cv_;
  std::deque<std::pair<Key, Json>> events_;
  std::map<Key, EventHandler> handlers_;
  // In arrival order. Strays (events of handles never opened, or closed) age out or give way
  // to newer events, so they never hold the room that early events of new handles need.
  std::deque<Parked> parked_;
  std::size_t parked_total_ = 0;
  std::optional<Key> running_;
  ProtocolFaults faults_;  // under ev_mu_
  std::thread::id dispatcher_id_;
  bool stopping_ = false;
  std::thread dispatcher_;
};

}  // namespace oskelo::platform
