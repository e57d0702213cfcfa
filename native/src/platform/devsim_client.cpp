// The devsim protocol connection: request and reply lines over a Unix-domain socket, event
// lines handed to a dispatcher thread.
#include "platform/devsim_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/devsim_wire.h"
#include "platform/usb.h"

namespace oskelo::platform {
namespace {

namespace wire = devsim_wire;

// A reply line longer than this is a broken simulator.
constexpr std::size_t kMaxLine = 64u << 20;

Error reply_error(std::string_view op, const Json& reply) {
  const std::string name = wire::string_or(reply, "error", "");
  const std::string message = wire::string_or(reply, "message", "failed");
  const std::string what = "devsim " + std::string(op) + ": " + message;
  const UsbErrorKind kind = usb_error_from_name(name);
  if (kind != UsbErrorKind::kOther || name == "OTHER") return usb_error(kind, what);
  return Error(what + " (" + (name.empty() ? std::string("no error name") : name) + ")");
}

}  // namespace

DevsimConnection::DevsimConnection(Options options) : options_(std::move(options)) {
  dispatcher_ = std::thread([this] { dispatcher_loop(); });
}

DevsimConnection::~DevsimConnection() {
  {
    std::lock_guard lock(mu_);
    if (connected_) ::shutdown(fd_, SHUT_RDWR);
    connected_ = false;
  }
  for (Reader& r : readers_) r.thread.join();
  {
    std::lock_guard lock(ev_mu_);
    stopping_ = true;
  }
  ev_cv_.notify_all();
  dispatcher_.join();
}

bool DevsimConnection::send_all(int fd, const std::string& line) {
  std::size_t off = 0;
  while (off < line.size()) {
    const ssize_t n = ::send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

Error DevsimConnection::lost_error() const {
  return usb_error(UsbErrorKind::kNoDevice,
                   "devsim: connection to the simulator at " + options_.socket.string() +
                       " lost (" + lost_reason_ + ")");
}

Error DevsimConnection::silent_error() const {
  return usb_error(UsbErrorKind::kNoDevice,
                   "devsim: the simulator at " + options_.socket.string() + " stopped answering (" +
                       silent_reason_ + "); no new connection for " +
                       std::to_string(options_.silence_holdoff.count()) + " ms");
}

DevsimConnection::ProtocolFaults DevsimConnection::protocol_faults() const {
  std::lock_guard lock(ev_mu_);
  return faults_;
}

std::size_t DevsimConnection::parked_bytes() const {
  std::lock_guard lock(ev_mu_);
  return parked_total_;
}

void DevsimConnection::protocol_fault(std::string what) {
  std::lock_guard lock(ev_mu_);
  ++faults_.count;
  faults_.last = std::move(what);
}

Status DevsimConnection::connect_locked() {
  const std::string path = options_.socket.string();
  const auto fail = [&](const std::string& why) {
    return usb_error(UsbErrorKind::kNoDevice,
                     "devsim: cannot reach the simulator at " + path + ": " + why);
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return fail("bad socket path");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  // The version handshake, read here with a deadline before the reader thread exists.
  const std::string hello =
      print_json(Json{{"id", 0}, {"op", "hello"}, {"version", devsim_wire::kProtocolVersion}}) +
      "\n";
  if (!send_all(fd, hello)) {
    ::close(fd);
    return fail("the simulator closed the connection");
  }
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + options_.reply_guard;
  std::size_t nl = std::string::npos;
  while ((nl = buffer.find('\n')) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int r = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (r < 0 && errno == EINTR) continue;
    char chunk[4096];
    const ssize_t n = r > 0 ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
    if (r == 0) {
      ::close(fd);
      silent_until_ = options_.now() + options_.silence_holdoff;
      silent_reason_ = "no answer to the version handshake";
      return fail(silent_reason_);
    }
    if (n <= 0 || buffer.size() > kMaxLine) {
      ::close(fd);
      return fail(n <= 0 ? "the simulator closed the connection" : "handshake line too long");
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const Json reply = Json::parse(std::string_view(buffer).substr(0, nl), nullptr, false);
  if (wire::bool_at(reply, "ok") != true ||
      wire::int_at(reply, "version") != std::int64_t{devsim_wire::kProtocolVersion}) {
    ::close(fd);
    return fail("the simulator does not speak protocol version " +
                std::to_string(devsim_wire::kProtocolVersion));
  }
  fd_ = fd;
  connected_ = true;
  ++generation_;
  // Readers of earlier connections that have finished: their last step was to say so, so the
  // join returns at once.
  std::erase_if(readers_, [](Reader& r) {
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  readers_.push_back(Reader{std::thread([this, fd, gen = generation_, rest = buffer.substr(nl + 1),
                                         done]() mutable { reader_loop(fd, gen, std::move(rest), *done); }),
                            done});
  return {};
}

Result<DevsimConnection::Reply> DevsimConnection::call(std::string_view op, Json args,
                                                       std::chrono::milliseconds call_timeout,
                                                       std::optional<Generation> generation) {
  return request(op, std::move(args), call_timeout, generation, nullptr);
}

Result<DevsimConnection::Reply> DevsimConnection::open(std::string_view op, Json args,
                                                       EventHandler handler) {
  return request(op, std::move(args), std::chrono::milliseconds(0), std::nullopt, std::move(handler));
}

Result<DevsimConnection::Reply> DevsimConnection::request(std::string_view op, Json args,
                                                          std::chrono::milliseconds call_timeout,
                                                          std::optional<Generation> generation,
                                                          EventHandler on_handle) {
  if (!args.is_object()) args = Json::object();
  args["op"] = op;
  for (int attempt = 0;; ++attempt) {
    auto pending = std::make_shared<Pending>();
    pending->on_handle = on_handle;
    std::int64_t id = 0;
    Generation gen = 0;
    int fd = -1;
    {
      std::lock_guard lock(mu_);
      if (!connected_) {
        if (generation) return lost_error();
        if (silent_until_ && options_.now() < *silent_until_) return silent_error();
        silent_until_.reset();
        OSK_TRY_STATUS(connect_locked());
      }
      if (generation && *generation != generation_) return lost_error();
      id = next_id_++;
      gen = generation_;
      fd = fd_;
      pending_[id] = pending;
    }
    args["id"] = id;
    const std::string line = print_json(args) + "\n";
    bool sent = false;
    {
      std::lock_guard wlock(write_mu_);
      bool current = false;
      {
        std::lock_guard lock(mu_);
        current = connected_ && generation_ == gen;
      }
      sent = current && send_all(fd, line);
    }
    std::unique_lock lock(mu_);
    if (!sent) {
      pending_.erase(id);
      lock.unlock();
      lose(gen, "send failed");
      // The request reached no simulator, so trying once on a fresh connection is safe.
      if (attempt == 0 && !generation) continue;
      std::lock_guard relock(mu_);
      return lost_error();
    }
    const auto deadline = std::chrono::steady_clock::now() + call_timeout + options_.reply_guard;
    if (!cv_.wait_until(lock, deadline, [&] { return pending->done; })) {
      pending_.erase(id);
      const std::string why = "no reply to \"" + std::string(op) + "\" in time";
      lock.unlock();
      lose(gen, why);
      std::lock_guard relock(mu_);
      // The simulator is there but silent: connecting again would only wait as long once more.
      if (!connected_) {
        silent_until_ = options_.now() + options_.silence_holdoff;
        silent_reason_ = why;
      }
      return lost_error();
    }
    lock.unlock();
    if (!pending->result) return std::move(pending->result).error();
    Json body = std::move(pending->result).value();
    const std::optional<bool> ok = wire::bool_at(body, "ok");
    if (!ok) {
      protocol_fault("devsim " + std::string(op) + ": a reply without a boolean \"ok\"");
      return wire::malformed_reply(op, "ok");
    }
    if (!*ok) return reply_error(op, body);
    return Reply{std::move(body), gen};
  }
}

void DevsimConnection::settle() {
  std::optional<Generation> gen;
  {
    std::lock_guard lock(mu_);
    if (connected_) gen = generation_;
  }
  // The simulator answers in order, so once this reply is in, every earlier event line has been
  // read and queued. A lost connection answers at once; its events are queued all the same.
  if (gen) (void)call("sync", Json::object(), std::chrono::milliseconds(0), gen);
  std::unique_lock lock(ev_mu_);
  ev_cv_.wait(lock, [&] { return stopping_ || (events_.empty() && !running_); });
}

void DevsimConnection::reader_loop(int fd, Generation gen, std::string buffer,
                                   std::atomic<bool>& done) {
  char chunk[65536];
  std::string why = "closed by the simulator";
  for (;;) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      try {
        handle_line(std::string_view(buffer).substr(start, nl - start), gen);
      } catch (const std::exception& e) {
        // Exhausted memory while reading one line: that line is lost, the connection goes on.
        protocol_fault(std::string("devsim: a line could not be handled: ") + e.what());
      }
    }
    buffer.erase(0, start);
    if (buffer.size() > kMaxLine) {
      why = "reply line too long";
      break;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  lose(gen, why);
  {
    std::lock_guard wlock(write_mu_);
    ::close(fd);
  }
  done = true;
}

void DevsimConnection::handle_line(std::string_view line, Generation gen) {
  wire::PeerLine peer = wire::read_peer_line(line);
  switch (peer.kind) {
    case wire::PeerLine::Kind::broken:
      protocol_fault("devsim: dropped " + peer.fault);
      return;
    case wire::PeerLine::Kind::event: {
      const Key key{gen, peer.handle};
      {
        std::lock_guard lock(ev_mu_);
        if (handlers_.count(key) == 0) {
          // An event may overtake the reply that hands out its handle: keep it a while.
          park_locked(key, std::move(peer.body), line.size());
          return;
        }
        events_.emplace_back(key, std::move(peer.body));
      }
      ev_cv_.notify_all();
      return;
    }
    case wire::PeerLine::Kind::reply:
      break;
  }
  std::lock_guard lock(mu_);
  const auto it = pending_.find(peer.id);
  if (it == pending_.end() || generation_ != gen) return;  // a late reply: its caller gave up
  Pending& p = *it->second;
  if (p.on_handle && wire::bool_at(peer.body, "ok") == true) {
    if (const auto handle = wire::int_at(peer.body, "handle")) {
      {
        std::lock_guard ev_lock(ev_mu_);
        subscribe_locked(Key{gen, *handle}, std::move(p.on_handle));
      }
      ev_cv_.notify_all();
    }
  }
  p.result = std::move(peer.body);
  p.done = true;
  pending_.erase(it);
  cv_.notify_all();
}

void DevsimConnection::lose(Generation gen, const std::string& why) {
  {
    std::lock_guard lock(mu_);
    if (!connected_ || generation_ != gen) return;
    connected_ = false;
    lost_reason_ = why;
    ::shutdown(fd_, SHUT_RDWR);
    {
      // Before any caller hears of the loss: nothing of the lost connection stays parked, and
      // its subscribers are told.
      std::lock_guard ev_lock(ev_mu_);
      for (const auto& [key, handler] : handlers_) {
        if (key.first == gen) events_.emplace_back(key, Json{{"event", "connection.lost"}});
      }
      std::erase_if(parked_, [&](const Parked& p) {
        if (p.key.first != gen) return false;
        parked_total_ -= p.bytes;
        return true;
      });
    }
    const Error e = lost_error();
    for (auto& [id, p] : pending_) {
      p->result = e;
      p->done = true;
    }
    pending_.clear();
  }
  cv_.notify_all();
  ev_cv_.notify_all();
}

void DevsimConnection::subscribe_locked(const Key& key, EventHandler handler) {
  handlers_[key] = std::move(handler);
  // The parked events of the key, in their order, ahead of everything queued after them.
  auto at = events_.begin();
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (it->key != key) {
      ++it;
      continue;
    }
    parked_total_ -= it->bytes;
    at = std::next(events_.emplace(at, key, std::move(it->event)));
    it = parked_.erase(it);
  }
}

void DevsimConnection::drop_stale_parked_locked(TimePoint now) {
  while (!parked_.empty() && now - parked_.front().since > options_.parked_age) {
    parked_total_ -= parked_.front().bytes;
    parked_.pop_front();
  }
}

void DevsimConnection::park_locked(Key key, Json event, std::size_t bytes) {
  drop_stale_parked_locked(options_.now());
  if (bytes > options_.parked_bytes) return;
  while (parked_total_ + bytes > options_.parked_bytes) {
    parked_total_ -= parked_.front().bytes;
    parked_.pop_front();
  }
  parked_.push_back(Parked{key, std::move(event), bytes, options_.now()});
  parked_total_ += bytes;
}

void DevsimConnection::subscribe(Generation generation, std::int64_t handle, EventHandler handler) {
  {
    std::lock_guard lock(ev_mu_);
    drop_stale_parked_locked(options_.now());
    subscribe_locked(Key{generation, handle}, std::move(handler));
  }
  ev_cv_.notify_all();
}

void DevsimConnection::unsubscribe(Generation generation, std::int64_t handle) {
  std::unique_lock lock(ev_mu_);
  const Key key{generation, handle};
  handlers_.erase(key);
  // Handles are never reused, so a late event of this one only ever parks and ages out.
  std::erase_if(parked_, [&](const Parked& p) {
    if (p.key != key) return false;
    parked_total_ -= p.bytes;
    return true;
  });
  std::erase_if(events_, [&](const auto& e) { return e.first == key; });
  if (std::this_thread::get_id() == dispatcher_id_) return;
  ev_cv_.wait(lock, [&] { return running_ != key; });
}

void DevsimConnection::dispatcher_loop() {
  std::unique_lock lock(ev_mu_);
  dispatcher_id_ = std::this_thread::get_id();
  for (;;) {
    ev_cv_.wait(lock, [&] { return stopping_ || !events_.empty(); });
    if (stopping_) return;
    auto [key, event] = std::move(events_.front());
    events_.pop_front();
    const auto it = handlers_.find(key);
    if (it == handlers_.end()) {
      ev_cv_.notify_all();  // unsubscribed meanwhile; settle() may wait for the queue to drain
      continue;
    }
    EventHandler handler = it->second;
    running_ = key;
    lock.unlock();
    std::string failure;
    try {
      handler(event);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    lock.lock();
    if (!failure.empty()) {
      ++faults_.count;
      faults_.last = "devsim: an event handler failed: " + failure;
    }
    running_.reset();
    ev_cv_.notify_all();
  }
}

}  // namespace oskelo::platform
