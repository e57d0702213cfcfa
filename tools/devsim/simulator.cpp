// The devsim server: one thread accepts host connections, one thread per connection reads
// request lines and answers each with one reply line; devices push MIDI input as event lines.
#include "devsim/simulator.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "base/hex.h"
#include "platform/devsim_wire.h"
#include "platform/pipes.h"

namespace oskelo::devsim {

using platform::UsbErrorKind;
namespace wire = platform::devsim_wire;

namespace {

// The longest request line accepted; a bulk transfer of a few MiB fits well within it.
constexpr std::size_t kMaxLine = 64u << 20;

// One entry of the port list the host sees, which joins the ports of all devices in the order they
// were added. If the first device has two inputs and the second has one, host index 2 is the
// second device's local port 0.
struct PortRef {
  std::shared_ptr<SimDevice> device;
  std::size_t local = 0;  // index into the device's own list
  std::optional<std::string> name;
};

// An error with code 0 carries no USB error kind, so it goes to the host as a plain IO failure.
std::string error_name_of(const Error& e) {
  return e.code != 0 ? std::string(platform::usb_error_name(platform::usb_error_kind(e)))
                     : std::string("IO");
}

// Thrown by the need_* readers and the op_* handlers for a request that makes no sense.
// State::handle() turns it into a BAD_REQUEST reply, and the connection stays open.
struct BadRequest {
  std::string message;
};

// The maximum is what lets callers narrow the result with a cast. With a maximum of 0xFF, 255
// passes, while 256, -1, 1.0 and "5" are refused. The sign is tested before the value is read as
// unsigned, since a negative number would otherwise turn into a huge one.
std::uint64_t need_uint(const Json& j, const char* key, std::uint64_t max) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer() ||
      (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) ||
      it->get<std::uint64_t>() > max) {
    throw BadRequest{std::string("missing or invalid \"") + key + "\""};
  }
  return it->get<std::uint64_t>();
}

std::vector<std::uint8_t> need_hex(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) throw BadRequest{std::string("missing \"") + key + "\""};
  auto bytes = decode_hex(it->get<std::string>());
  if (!bytes) throw BadRequest{std::string("invalid \"") + key + "\": " + bytes.error().message};
  return std::move(bytes).value();
}

std::string need_string(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) throw BadRequest{std::string("missing \"") + key + "\""};
  return it->get<std::string>();
}

// One host connection. State::connections and the serving thread both hold a reference to it. Two
// mutexes keep its concerns apart: write_mu orders the lines on the socket, and mu guards the
// handle maps, so a slow write does not hold up a handle lookup.
struct Connection {
  int fd = -1;
  std::mutex write_mu;
  std::thread thread;
  std::atomic<bool> done{false};

  // Handles of this connection; guarded by `mu`.
  std::mutex mu;
  // One counter serves all kinds of handle, so a number is found in at most one of the maps below.
  // op_midi_close() relies on this when it erases the same number from both MIDI maps. Numbers are
  // not reused within a connection.
  std::int64_t next_handle = 1;
  // Handles refer to devices weakly, so an open handle does not keep a device alive. When the
  // device has been destroyed, lock() gives null and Call::alive() answers NO_DEVICE.
  struct MidiIn {
    std::weak_ptr<SimDevice> device;
    std::size_t port;
  };
  struct MidiOut {
    std::weak_ptr<SimDevice> device;
    std::size_t port;
  };
  struct UsbOpen {
    std::weak_ptr<SimDevice> device;
  };
  struct ScsiOpen {
    std::weak_ptr<SimDevice> device;
    std::string path;
  };
  std::map<std::int64_t, MidiIn> midi_in;
  std::map<std::int64_t, MidiOut> midi_out;
  std::map<std::int64_t, UsbOpen> usb;
  std::map<std::int64_t, ScsiOpen> scsi;
  std::map<std::int64_t, std::string> pipe_readers;  // handle -> name
  std::map<std::int64_t, std::string> pipe_writers;  // handle -> name

  // Replies come from the connection's own thread, and events may come from a device's thread or
  // another connection's. Holding write_mu until the last byte is out keeps their lines from
  // mixing, since one send() may take just part of a line. MSG_NOSIGNAL makes a closed peer show
  // up as a false return instead of a SIGPIPE that would end the process.
  bool send_line(const Json& j) {
    std::string line = print_json(j);
    line += '\n';
    std::lock_guard lock(write_mu);
    std::size_t off = 0;
    while (off < line.size()) {
      const ssize_t n = ::send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
};

// The state shared by the accept thread, the connection threads and the Simulator's callers. mu
// guards the lists and maps. Where locks nest, the order is a device's state_mutex(), then mu,
// then a connection's mu. Code that needs to go the other way copies what it wants and releases
// the lock first. Taking them in another order can deadlock.
struct State {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<std::shared_ptr<SimDevice>> devices;
  std::map<const SimDevice*, std::uint32_t> device_ids;
  // Ids start at 1 because id_of() returns 0 for a device that is not in the simulator. A device
  // that is removed and added again gets a new id.
  std::uint32_t next_device_id = 1;
  std::set<std::string, std::less<>> faults;
  std::vector<std::shared_ptr<Connection>> connections;
  std::map<std::string, std::uint64_t, std::less<>> counts;
  // Pipe names -> the reading end (connection, handle).
  struct PipeEnd {
    std::weak_ptr<Connection> conn;
    std::int64_t handle;
  };
  std::map<std::string, PipeEnd, std::less<>> pipes;

  int listen_fd = -1;
  std::filesystem::path socket_file;
  std::thread accept_thread;
  std::atomic<bool> running{false};

  bool has_fault(std::string_view f) const {
    std::lock_guard lock(mu);
    return faults.count(f) != 0;
  }
  // Callers walk a copy so that they can lock the devices one by one without holding mu. The
  // shared pointers keep a device alive for the walk even if it is removed meanwhile.
  std::vector<std::shared_ptr<SimDevice>> snapshot() const {
    std::lock_guard lock(mu);
    return devices;
  }
  std::uint32_t id_of(const SimDevice* d) const {
    std::lock_guard lock(mu);
    const auto it = device_ids.find(d);
    return it != device_ids.end() ? it->second : 0;
  }
  std::shared_ptr<SimDevice> device_by_id(std::uint64_t id) const {
    std::lock_guard lock(mu);
    for (const auto& d : devices) {
      const auto it = device_ids.find(d.get());
      if (it != device_ids.end() && it->second == id) return d;
    }
    return nullptr;
  }
  // The caller must hold mu, as the wait in wait_for_open_inputs() does. The mutex is not
  // recursive, so taking it here as well would deadlock.
  std::size_t open_input_count() const {
    std::size_t n = 0;
    for (const auto& c : connections) {
      std::lock_guard lock(c->mu);
      n += c->midi_in.size();
    }
    return n;
  }

  std::vector<PortRef> ports(bool inputs) const {
    std::vector<PortRef> out;
    for (const auto& d : snapshot()) {
      std::lock_guard dl(d->state_mutex());
      const auto names = inputs ? d->midi_inputs() : d->midi_outputs();
      const bool unreadable = d->has_fault(kFaultMidiNamesUnreadable);
      for (std::size_t i = 0; i < names.size(); ++i) {
        // A port with an unreadable name keeps its place in the list, so the fault does not shift
        // the indexes of the ports after it.
        out.push_back(PortRef{d, i, unreadable ? std::nullopt : names[i]});
      }
    }
    return out;
  }

  // Delivers MIDI bytes a device emitted to every connection that has that input port open.
  void deliver(const SimDevice& device, std::size_t port, const std::vector<std::uint8_t>& bytes) {
    // Runs on the thread that called emit_midi(), with the device's sink mutex held and perhaps
    // its state mutex too. The connection list is copied so that mu is free again before the
    // socket writes.
    std::vector<std::shared_ptr<Connection>> conns;
    {
      std::lock_guard lock(mu);
      conns = connections;
    }
    const std::string hex = encode_hex(bytes);
    for (const auto& c : conns) {
      std::vector<std::int64_t> handles;
      {
        std::lock_guard lock(c->mu);
        for (const auto& [h, in] : c->midi_in) {
          const auto d = in.device.lock();
          if (d.get() == &device && in.port == port) handles.push_back(h);
        }
      }
      // The handles were gathered first so that the connection's mu is released by now. A send can
      // block on a host that reads slowly, and other threads would then wait for the handle maps.
      // A failed send is ignored here, because the serving thread notices the broken connection
      // itself.
      for (const std::int64_t h : handles) {
        c->send_line(Json{{"event", "midi.input"}, {"handle", h}, {"data", hex}});
      }
    }
  }

  void serve(const std::shared_ptr<Connection>& conn);
  // Answers one request; returns false when the connection is to be dropped without a reply.
  bool handle(const std::shared_ptr<Connection>& conn, const Json& req, Json& reply);
  void cleanup(Connection& conn);
};

}  // namespace

struct Simulator::Impl : State {};

Simulator::Simulator() : impl_(std::make_unique<Impl>()) {}
Simulator::~Simulator() { stop(); }

Status Simulator::start(const std::filesystem::path& socket_path) {
  if (impl_->running) return Error("simulator already running");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = socket_path.string();
  // The path must leave room for its terminating zero, which is copied with it. On Linux, where
  // sun_path holds 108 bytes, a path of 107 bytes fits and one of 108 is refused.
  if (p.empty() || p.size() >= sizeof addr.sun_path) return Error("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(std::string("socket: ") + std::strerror(errno));
  ::unlink(p.c_str());
  // bind() creates the socket file and fails if the path already exists, so a file left by an
  // earlier run has to be unlinked before this point.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0) {
    // Saved first because close() may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd);
    return Error("cannot serve " + p + ": " + std::strerror(err));
  }
  impl_->listen_fd = fd;
  impl_->socket_file = socket_path;
  // Set before the thread starts, because the accept loop tests it on entry and would otherwise
  // end at once.
  impl_->running = true;
  // The thread borrows the state by raw pointer. That holds because the destructor calls stop(),
  // which joins the thread before the state goes away.
  impl_->accept_thread = std::thread([impl = impl_.get()] {
    while (impl->running) {
      const int cfd = ::accept4(impl->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (cfd < 0) {
        // An interrupted call, or a client that gave up before it was accepted, says nothing about
        // the listening socket, so the loop goes on. Other errors end the thread.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listening socket was shut down
      }
      auto conn = std::make_shared<Connection>();
      conn->fd = cfd;
      std::lock_guard lock(impl->mu);
      // stop() may have cleared the flag between accept4() and the lock. Such a late connection is
      // closed without being served.
      if (!impl->running) {
        ::close(cfd);
        return;
      }
      // Reap connections that ended.
      for (auto it = impl->connections.begin(); it != impl->connections.end();) {
        // The join happens with mu held, which works because serve() sets done after cleanup(),
        // its last use of mu. Were done set earlier, the thread could wait for mu while this one
        // waits for the thread.
        if ((*it)->done) {
          if ((*it)->thread.joinable()) (*it)->thread.join();
          it = impl->connections.erase(it);
        } else {
          ++it;
        }
      }
      impl->connections.push_back(conn);
      // The thread keeps its own reference, so the Connection outlives its entry in the list for
      // as long as serve() runs.
      conn->thread = std::thread([impl, conn] { impl->serve(conn); });
    }
  });
  return {};
}

void Simulator::stop() {
  // The exchange lets one caller do the work and makes a repeated stop, such as the destructor's
  // after an explicit one, do nothing. The shutdown that follows wakes the blocked accept4(). The
  // descriptor is closed after the join, so its number cannot be reused while the accept thread
  // still needs it.
  if (!impl_->running.exchange(false)) return;
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  ::close(impl_->listen_fd);
  impl_->listen_fd = -1;
  ::unlink(impl_->socket_file.c_str());
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(impl_->mu);
    // Taken out of the list so that the joins below run without mu. Each serving thread needs mu
    // in cleanup(), and joining it with the lock held would deadlock.
    conns.swap(impl_->connections);
  }
  // The sockets are shut down in a first pass so that the threads wind up side by side, not one
  // after another.
  for (const auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
  for (const auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
}

void Simulator::drop_connections() {
  std::lock_guard lock(impl_->mu);
  for (const auto& c : impl_->connections) ::shutdown(c->fd, SHUT_RDWR);
}

void Simulator::add(std::shared_ptr<SimDevice> device) {
  {
    std::lock_guard sink_lock(device->sink_mutex_);
    // Installed before the device enters the list, so it can deliver from the moment the host is
    // able to find it.
    device->sink_ = [impl = impl_.get()](const SimDevice& d, std::size_t port,
                                         std::vector<std::uint8_t> bytes) {
      impl->deliver(d, port, bytes);
    };
  }
  const auto companions = device->companions();
  {
    std::lock_guard lock(impl_->mu);
    // Ids are given in the order of adding, and companions are added after their owner. With the
    // next id at 5, a device with one companion takes 5 and the companion takes 6.
    impl_->device_ids[device.get()] = impl_->next_device_id++;
    impl_->devices.push_back(std::move(device));
  }
  for (auto& companion : companions) add(std::move(companion));
}

void Simulator::remove(const std::shared_ptr<SimDevice>& device) {
  {
    std::lock_guard sink_lock(device->sink_mutex_);
    // The sink goes first, so no MIDI input from the device reaches a host after this block.
    // Handles that are still open stay in their maps, but with the id erased below Call::alive()
    // refuses requests on them.
    device->sink_ = nullptr;
  }
  {
    std::lock_guard lock(impl_->mu);
    impl_->device_ids.erase(device.get());
    std::erase(impl_->devices, device);
  }
  for (const auto& companion : device->companions()) remove(companion);
}

void Simulator::clear() {
  // The snapshot also holds companions, which may already have gone with their owner. Removing a
  // device twice is harmless, since the second pass finds nothing to erase.
  for (const auto& d : impl_->snapshot()) remove(d);
}

void Simulator::add_fault(std::string_view name) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.insert(std::string(name));
}

void Simulator::clear_faults() {
  // This empties the simulator-wide set that State::has_fault() reads. Faults put on a single
  // device with SimDevice::add_fault() stay.
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::uint64_t Simulator::request_count(std::string_view op) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->counts.find(op);
  return it != impl_->counts.end() ? it->second : 0;
}

bool Simulator::wait_for_open_inputs(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // The predicate runs with mu held and counts open inputs over all connections. If enough are
  // open already, it returns true at once. On a timeout it returns what the predicate says at that
  // moment.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->open_input_count() >= count; });
}

void State::serve(const std::shared_ptr<Connection>& conn) {
  std::string buffer;
  char chunk[65536];
  bool alive = true;
  while (alive) {
    const ssize_t n = ::recv(conn->fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // One recv() may bring several lines or just part of one. After "A\nB\nC" the loop answers A
    // and B and leaves start at C, which stays in the buffer until its newline arrives.
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string_view line(buffer.data() + start, nl - start);
      Json reply;
      // Parsing with exceptions off gives a discarded value for malformed text. That is not an
      // object, so bad JSON gets the same reply as a bare number or array, with a null id, and the
      // connection goes on.
      Json req = Json::parse(line, nullptr, false);
      if (!req.is_object()) {
        reply = Json{{"id", nullptr}, {"ok", false}, {"error", "BAD_REQUEST"},
                     {"message", "a request is one JSON object"}};
      } else if (!handle(conn, req, reply)) {
        alive = false;
        break;
      }
      if (!conn->send_line(reply)) {
        alive = false;
        break;
      }
    }
    buffer.erase(0, start);
    // Finished lines are gone from the buffer by now, so the limit of 67108864 bytes applies to a
    // line still waiting for its newline. Passing it ends the connection without a reply.
    if (buffer.size() > kMaxLine) break;
  }
  ::shutdown(conn->fd, SHUT_RDWR);
  cleanup(*conn);
  ::close(conn->fd);
  // Set after cleanup(), because the accept thread may join this thread, with mu held, as soon as
  // it sees the flag.
  conn->done = true;
  cv.notify_all();
}

void State::cleanup(Connection& conn) {
  // The maps are moved out under the connection's lock and worked on after its release. Closing a
  // USB handle takes the device's state mutex, which comes before a connection's mu in the lock
  // order.
  std::map<std::int64_t, Connection::UsbOpen> usb;
  std::map<std::int64_t, std::string> readers, writers;
  {
    std::lock_guard lock(conn.mu);
    usb.swap(conn.usb);
    readers.swap(conn.pipe_readers);
    writers.swap(conn.pipe_writers);
    conn.midi_in.clear();
    conn.midi_out.clear();
    conn.scsi.clear();
  }
  for (auto& [h, u] : usb) {
    if (auto d = u.device.lock()) {
      std::lock_guard dl(d->state_mutex());
      // A host that goes away without closing its USB handles still gives the device one close for
      // each of them.
      d->on_usb_close();
    }
  }
  std::lock_guard lock(mu);
  // Freeing the names lets another connection create the pipes again. A writer still connected to
  // such a name gets a PIPE error on its next write while no reader holds it.
  for (auto& [h, name] : readers) pipes.erase(name);
  (void)writers;
}

namespace {

// One request being answered: the connection it came on, its arguments and the reply in the
// making.
struct Call {
  State& sim;
  const std::shared_ptr<Connection>& conn;
  const Json& req;
  Json& reply;
  bool drop = false;  // drop the connection instead of answering

  void fail(std::string_view name, std::string message) {
    // The id is read while the new object is being built, before the assignment replaces the old
    // reply. Fields that a handler had already added are dropped, so a failure reply holds nothing
    // but these four.
    reply = Json{{"id", reply["id"]}, {"ok", false}, {"error", name}, {"message", std::move(message)}};
  }
  void fail(const Error& e) { fail(error_name_of(e), e.message); }
  // Takes the connection's mu itself, so callers fetch the handle before they lock that mutex to
  // store it.
  std::int64_t new_handle() {
    std::lock_guard lock(conn->mu);
    return conn->next_handle++;
  }
  std::int64_t handle_arg() { return static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX)); }
  // The device still exists: it was neither removed from the simulator nor destroyed.
  bool alive(const std::shared_ptr<SimDevice>& d) {
    // The pointer is null when the device was destroyed. The id is 0 when it was removed while
    // something else still holds it. The failure reply is written here, so callers just return on
    // false.
    if (d && sim.id_of(d.get()) != 0) return true;
    fail("NO_DEVICE", "the device is gone");
    return false;
  }
};

// The direction is the host's view: "in" stands for the ports that devices list in midi_inputs().
bool direction_in(const Json& req) {
  const std::string dir = need_string(req, "direction");
  if (dir != "in" && dir != "out") throw BadRequest{"direction is \"in\" or \"out\""};
  return dir == "in";
}

// Requests are answered in the order they come and every event line is written as it is made,
// so the reply alone is the barrier: whatever this connection was sent before, it has been sent.
void op_sync(Call&) {}

void op_hello(Call& c) {
  // A version mismatch fails this request but does not drop the connection, and no other handler
  // checks whether a hello came first.
  if (need_uint(c.req, "version", 0xFFFFFFFF) != wire::kProtocolVersion) {
    c.fail("VERSION", "this simulator speaks protocol version " + std::to_string(wire::kProtocolVersion));
    return;
  }
  c.reply["version"] = wire::kProtocolVersion;
  c.reply["name"] = "oskelo-devsim";
}

// ---- MIDI ----

void op_midi_list(Call& c) {
  const bool in = direction_in(c.req);
  if (c.sim.has_fault(kFaultMidiListFails)) return c.fail("IO", "MIDI port list failed");
  Json list = Json::array();
  for (const PortRef& p : c.sim.ports(in)) list.push_back(Json{{"name", p.name ? Json(*p.name) : Json(nullptr)}});
  c.reply["ports"] = std::move(list);
}

// Whether some connection has this input port open (the system allows one open per input).
bool input_taken(State& sim, const PortRef& p) {
  // The asking connection is searched along with the others, so a host cannot open the same input
  // twice on one connection either.
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(sim.mu);
    conns = sim.connections;
  }
  for (const auto& other : conns) {
    std::lock_guard lock(other->mu);
    for (const auto& [h, in] : other->midi_in) {
      if (in.device.lock() == p.device && in.port == p.local) return true;
    }
  }
  return false;
}

void op_midi_open(Call& c) {
  const bool in = direction_in(c.req);
  const std::uint64_t index = need_uint(c.req, "index", 0xFFFFFFFF);
  const auto name_it = c.req.find("name");
  // A missing or null name becomes nullopt, which matches a port whose name is unreadable and no
  // other.
  const std::optional<std::string> name =
      name_it != c.req.end() && name_it->is_string() ? std::optional(name_it->get<std::string>())
                                                     : std::nullopt;
  const std::vector<PortRef> list = c.sim.ports(in);
  // Indexes shift when devices come and go; the name makes sure the host gets its port.
  if (index >= list.size() || list[index].name != name) return c.fail("NOT_FOUND", "no such port at that index");
  const PortRef& p = list[index];
  // Just the inputs are exclusive. An output port may be open under several handles at once.
  if (in && (input_taken(c.sim, p) || (p.device && p.device->has_fault(kFaultMidiInputBusy)))) {
    return c.fail("BUSY", "the input port is already open");
  }
  const std::int64_t h = c.new_handle();
  {
    std::lock_guard lock(c.conn->mu);
    if (in) {
      c.conn->midi_in[h] = {p.device, p.local};
    } else {
      c.conn->midi_out[h] = {p.device, p.local};
    }
  }
  // Wakes wait_for_open_inputs(). The handle has to be in the map before this, since the waiter
  // counts the map entries.
  if (in) c.sim.cv.notify_all();
  c.reply["handle"] = h;
}

void op_midi_close(Call& c) {
  const std::int64_t h = c.handle_arg();
  std::lock_guard lock(c.conn->mu);
  c.conn->midi_in.erase(h);
  c.conn->midi_out.erase(h);
}

void op_midi_send(Call& c) {
  const std::int64_t h = c.handle_arg();
  const std::vector<std::uint8_t> data = need_hex(c.req, "data");
  std::shared_ptr<SimDevice> d;
  std::size_t port = 0;
  {
    // The target is copied out so that the connection's lock is free before the device's state
    // mutex is taken.
    std::lock_guard lock(c.conn->mu);
    const auto it = c.conn->midi_out.find(h);
    if (it == c.conn->midi_out.end()) throw BadRequest{"no such output handle"};
    d = it->second.device.lock();
    port = it->second.port;
  }
  if (!c.alive(d)) return;
  if (d->has_fault(kFaultMidiSendFails)) {
    d->count_refused_midi_write();
    return c.fail("IO", "MIDI write failed");
  }
  // The device handles the message before the reply goes out. Whatever it emits from within
  // on_midi() therefore reaches this connection ahead of the reply.
  std::lock_guard dl(d->state_mutex());
  d->on_midi(port, data);
}

// ---- USB ----

void op_usb_list(Call& c) {
  if (c.sim.has_fault(kFaultUsbListFails)) return c.fail("IO", "USB device list failed");
  Json list = Json::array();
  for (const auto& d : c.sim.snapshot()) {
    std::lock_guard dl(d->state_mutex());
    const std::optional<SimUsbIdentity> ident = d->usb_identity();
    if (!ident) continue;
    const std::uint32_t did = c.sim.id_of(d.get());
    // Without an address of its own a device gets its id's low byte: new ids on re-enumeration
    // give new addresses, as a real bus does.
    Json e{{"id", did}, {"bus", ident->bus}, {"address", ident->address != 0 ? ident->address : (did & 0xFF)}};
    // A device with an unreadable descriptor stays in the list with an error in the descriptor's
    // place, so the host can tell it from one that is off the bus.
    if (d->has_fault(kFaultUsbDescriptorUnreadable)) {
      e["descriptor_error"] = "IO";
    } else {
      e["descriptor"] = wire::device_descriptor_to_json(ident->descriptor);
    }
    list.push_back(std::move(e));
  }
  c.reply["devices"] = std::move(list);
}

void op_usb_config(Call& c) {
  const auto d = c.sim.device_by_id(need_uint(c.req, "device", 0xFFFFFFFF));
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  const std::optional<SimUsbIdentity> ident = d->usb_identity();
  if (!ident || !ident->configuration || d->has_fault(kFaultUsbConfigUnreadable)) {
    return c.fail("NOT_FOUND", "the device is not configured");
  }
  c.reply["configuration"] = wire::configuration_to_json(*ident->configuration);
}

void op_usb_open(Call& c) {
  const auto d = c.sim.device_by_id(need_uint(c.req, "device", 0xFFFFFFFF));
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  // Tested ahead of the refusals, so it wins when several of these faults are set. The flag makes
  // State::handle() return false, and serve() then closes the connection without a reply.
  if (d->has_fault(kFaultVanishOnUsbOpen)) {
    c.drop = true;
    return;
  }
  if (d->has_fault(kFaultUsbOpenAccess)) return c.fail("ACCESS", "open refused");
  if (d->has_fault(kFaultUsbOpenNotFound)) return c.fail("NOT_FOUND", "open refused");
  // The device decides before a handle exists. A refused open leaves no handle behind, so no close
  // will follow for it.
  if (Status s = d->on_usb_open(); !s) return c.fail(s.error());
  const std::int64_t h = c.new_handle();
  std::lock_guard lock(c.conn->mu);
  c.conn->usb[h] = {d};
  c.reply["handle"] = h;
}

// The device behind an open USB handle (the handle is forgotten when `closing`).
std::shared_ptr<SimDevice> usb_device_of(Call& c, bool closing) {
  const std::int64_t h = c.handle_arg();
  std::lock_guard lock(c.conn->mu);
  const auto it = c.conn->usb.find(h);
  if (it == c.conn->usb.end()) throw BadRequest{"no such USB handle"};
  auto d = it->second.device.lock();
  // The handle is forgotten even if the device is gone, so a second close with the same number is
  // a bad request.
  if (closing) c.conn->usb.erase(it);
  return d;
}

void op_usb_close(Call& c) {
  const auto d = usb_device_of(c, true);
  // Closing a handle whose device was removed or destroyed still succeeds, but the device is not
  // told.
  if (!d || c.sim.id_of(d.get()) == 0) return;
  std::lock_guard dl(d->state_mutex());
  d->on_usb_close();
}

bool is_string_request(const UsbSetup& s) {
  return s.request_type == 0x80 && s.request == 0x06 && (s.value >> 8) == 0x03;
}

void op_usb_control(Call& c) {
  const auto d = usb_device_of(c, false);
  UsbSetup s;
  s.request_type = static_cast<std::uint8_t>(need_uint(c.req, "request_type", 0xFF));
  s.request = static_cast<std::uint8_t>(need_uint(c.req, "request", 0xFF));
  s.value = static_cast<std::uint16_t>(need_uint(c.req, "value", 0xFFFF));
  s.index = static_cast<std::uint16_t>(need_uint(c.req, "index", 0xFFFF));
  // Bit 7 of the request type gives the direction: 0x80 and 0xC0 read from the device, 0x21 writes
  // to it. A read names the length it accepts, while a write takes its length from the data.
  const bool in = (s.request_type & 0x80) != 0;
  std::vector<std::uint8_t> out;
  if (in) {
    s.length = static_cast<std::uint16_t>(need_uint(c.req, "length", 0xFFFF));
  } else {
    out = need_hex(c.req, "data");
    if (out.size() > 0xFFFF) throw BadRequest{"more data than a control transfer carries"};
    s.length = static_cast<std::uint16_t>(out.size());
  }
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  if (!in) {
    auto r = d->on_control_out(s, out);
    if (!r) return c.fail(r.error());
    c.reply["length"] = *r;
    return;
  }
  // Index 0 is let through, so under this fault the host can still read the language list and then
  // fails on the strings themselves.
  if (is_string_request(s) && (s.value & 0xFF) != 0 && d->has_fault(kFaultProductStringUnreadable)) {
    return c.fail("PIPE", "string descriptor request stalled");
  }
  auto r = d->on_control_in(s);
  if (!r) return c.fail(r.error());
  // A device may answer with its full data whatever was asked. A 20-byte descriptor read with
  // length 4 is cut to its first 4 bytes here.
  if (r->size() > s.length) r->resize(s.length);
  c.reply["data"] = encode_hex(*r);
}

void op_usb_bulk(Call& c) {
  const auto d = usb_device_of(c, false);
  const auto ep = static_cast<std::uint8_t>(need_uint(c.req, "endpoint", 0xFF));
  // Bit 7 of the endpoint address gives the direction, so 0x81 reads and 0x01 writes.
  const bool in = (ep & 0x80) != 0;
  const std::uint64_t length = in ? need_uint(c.req, "length", kMaxLine) : 0;
  const std::vector<std::uint8_t> out = in ? std::vector<std::uint8_t>{} : need_hex(c.req, "data");
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  if (in) {
    auto r = d->on_bulk_in(ep, length);
    if (!r) return c.fail(r.error());
    if (r->size() > length) r->resize(length);
    c.reply["data"] = encode_hex(*r);
  } else {
    auto r = d->on_bulk_out(ep, out);
    if (!r) return c.fail(r.error());
    c.reply["length"] = *r;
  }
}

// Claim and release differ in just the member they call. Passing it as a template argument makes
// each instance a plain function that fits the handler table, and the call still reaches the
// device's override.
template <Status (SimDevice::*Member)(std::uint8_t)>
void op_usb_interface(Call& c) {
  const auto d = usb_device_of(c, false);
  const auto n = static_cast<std::uint8_t>(need_uint(c.req, "interface", 0xFF));
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  if (Status s = ((*d).*Member)(n); !s) c.fail(s.error());
}

void op_usb_alt(Call& c) {
  const auto d = usb_device_of(c, false);
  const auto n = static_cast<std::uint8_t>(need_uint(c.req, "interface", 0xFF));
  const auto alt = static_cast<std::uint8_t>(need_uint(c.req, "alt", 0xFF));
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  if (Status s = d->on_set_alt_setting(n, alt); !s) c.fail(s.error());
}

// ---- SCSI and drives ----

void op_scsi_list(Call& c) {
  Json list = Json::array();
  for (const auto& d : c.sim.snapshot()) {
    std::lock_guard dl(d->state_mutex());
    for (const SimDisk& k : d->disks()) {
      list.push_back(Json{{"path", k.path}, {"vendor", k.vendor}, {"product", k.product},
                          {"revision", k.revision}, {"removable", k.removable}});
    }
  }
  c.reply["disks"] = std::move(list);
}

void op_scsi_open(Call& c) {
  const std::string path = need_string(c.req, "path");
  for (const auto& d : c.sim.snapshot()) {
    std::lock_guard dl(d->state_mutex());
    for (const SimDisk& k : d->disks()) {
      // The first disk with a matching path wins, which is why paths have to be unique among the
      // devices.
      if (k.path != path) continue;
      const std::int64_t h = c.new_handle();
      std::lock_guard lock(c.conn->mu);
      c.conn->scsi[h] = {d, path};
      c.reply["handle"] = h;
      return;
    }
  }
  c.fail("NOT_FOUND", "no such disk");
}

void op_scsi_close(Call& c) {
  const std::int64_t h = c.handle_arg();
  std::lock_guard lock(c.conn->mu);
  c.conn->scsi.erase(h);
}

void op_scsi_execute(Call& c) {
  const std::int64_t h = c.handle_arg();
  std::shared_ptr<SimDevice> d;
  std::string path;
  {
    std::lock_guard lock(c.conn->mu);
    const auto it = c.conn->scsi.find(h);
    if (it == c.conn->scsi.end()) throw BadRequest{"no such SCSI handle"};
    d = it->second.device.lock();
    path = it->second.path;
  }
  const std::vector<std::uint8_t> cdb = need_hex(c.req, "cdb");
  // The bound protects the copy into the command's fixed buffer. The real size travels in
  // cdb_length, so a 10-byte command is not mistaken for a longer one.
  if (cdb.size() < 6 || cdb.size() > 16) throw BadRequest{"a CDB has 6 to 16 bytes"};
  platform::ScsiCommand cmd;
  std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
  cmd.cdb_length = static_cast<std::uint8_t>(cdb.size());
  const std::string dir = need_string(c.req, "direction");
  std::vector<std::uint8_t> out;
  if (dir == "in") {
    cmd.direction = platform::ScsiDirection::kIn;
    cmd.data_in_length = need_uint(c.req, "length", kMaxLine);
  } else if (dir == "out") {
    cmd.direction = platform::ScsiDirection::kOut;
    out = need_hex(c.req, "data");
    cmd.data_out = out;
  } else if (dir != "none") {
    throw BadRequest{"direction is \"none\", \"in\" or \"out\""};
  }
  cmd.timeout = std::chrono::milliseconds(need_uint(c.req, "timeout_ms", 0xFFFFFFFF));
  if (!c.alive(d)) return;
  std::lock_guard dl(d->state_mutex());
  auto r = d->on_scsi(path, cmd);
  if (!r) return c.fail(r.error());
  if (r->data_in.size() > cmd.data_in_length) r->data_in.resize(cmd.data_in_length);
  // A SCSI command that the disk rejects is still a successful request: the host reads CHECK
  // CONDITION from the status and the reason from the sense bytes. The failure path above is for a
  // command that got no SCSI result.
  c.reply["status"] = r->status;
  c.reply["sense"] = encode_hex(r->sense);
  c.reply["data"] = encode_hex(r->data_in);
}

void op_drives_list(Call& c) {
  Json list = Json::array();
  for (const auto& d : c.sim.snapshot()) {
    std::lock_guard dl(d->state_mutex());
    for (const platform::Drive& k : d->drives()) list.push_back(Json{{"root", k.root.string()}, {"label", k.label}});
  }
  c.reply["drives"] = std::move(list);
}

// ---- Pipes: the simulator relays a writer's bytes to the reading end as events. ----

void op_pipe_create(Call& c) {
  const std::string name = need_string(c.req, "name");
  if (!platform::is_valid_pipe_name(name)) throw BadRequest{"invalid pipe name"};
  if (c.sim.has_fault(kFaultPipeCreateFails)) return c.fail("OTHER", "pipe creation refused");
  const std::int64_t h = c.new_handle();
  {
    // The name is looked up and claimed under one lock, so two connections cannot both create it.
    // A refused create has used up a handle number, which leaves a harmless gap.
    std::lock_guard lock(c.sim.mu);
    if (c.sim.pipes.count(name) != 0) return c.fail("BUSY", "the pipe name is taken");
    c.sim.pipes[name] = {c.conn, h};
  }
  std::lock_guard lock(c.conn->mu);
  c.conn->pipe_readers[h] = name;
  c.reply["handle"] = h;
}

void op_pipe_connect(Call& c) {
  const std::string name = need_string(c.req, "name");
  {
    std::lock_guard lock(c.sim.mu);
    if (c.sim.pipes.count(name) == 0) return c.fail("NOT_FOUND", "no such pipe");
  }
  const std::int64_t h = c.new_handle();
  std::lock_guard lock(c.conn->mu);
  // The writing end keeps just the name, and each write looks up the reader afresh. The reader
  // learns of the writer through its first data or end event.
  c.conn->pipe_writers[h] = name;
  c.reply["handle"] = h;
}

// Handles three cases. A write passes data to the reader, a writer's close sends it an end event,
// and a reader's close frees the pipe name without telling the writers.
void pipe_write_or_close(Call& c, bool closing) {
  const std::int64_t h = c.handle_arg();
  std::string name;
  bool reader = false;
  {
    std::lock_guard lock(c.conn->mu);
    if (auto it = c.conn->pipe_writers.find(h); it != c.conn->pipe_writers.end()) {
      name = it->second;
      if (closing) c.conn->pipe_writers.erase(it);
    } else if (auto rt = c.conn->pipe_readers.find(h); rt != c.conn->pipe_readers.end()) {
      if (!closing) throw BadRequest{"the reading end cannot write"};
      name = rt->second;
      reader = true;
      c.conn->pipe_readers.erase(rt);
    } else {
      throw BadRequest{"no such pipe handle"};
    }
  }
  std::shared_ptr<Connection> rconn;
  std::int64_t rh = 0;
  {
    // The lock covers the lookup alone. The shared pointer keeps the reader's connection object
    // alive for the send below, which may block and so runs without mu.
    std::lock_guard lock(c.sim.mu);
    const auto it = c.sim.pipes.find(name);
    if (it != c.sim.pipes.end()) {
      rconn = it->second.conn.lock();
      rh = it->second.handle;
      if (reader) c.sim.pipes.erase(it);
    }
  }
  if (reader) return;
  if (!closing) {
    std::vector<std::uint8_t> data = need_hex(c.req, "data");
    if (!rconn) return c.fail("PIPE", "the reading end is gone");
    // The corruption comes before the truncation, and each checks for data of its own. From 01 02,
    // corruption gives 01 FD and truncation gives 01. With both set the flipped byte is the one
    // cut off, so the result is 01 as well.
    if (!data.empty() && c.sim.has_fault(kFaultPipeCorrupts)) data.back() ^= 0xFF;
    if (!data.empty() && c.sim.has_fault(kFaultPipeTruncates)) data.pop_back();
    rconn->send_line(Json{{"event", "pipe.data"}, {"handle", rh}, {"data", encode_hex(data)}});
  } else if (rconn) {
    rconn->send_line(Json{{"event", "pipe.end"}, {"handle", rh}});
  }
}

void op_pipe_write(Call& c) { pipe_write_or_close(c, false); }
void op_pipe_close(Call& c) { pipe_write_or_close(c, true); }

using Handler = void (*)(Call&);
// The array size is written by hand and has to grow with the rows. Too small a number does not
// compile, while too large a one leaves rows with a null handler.
constexpr std::array<std::pair<std::string_view, Handler>, 24> kHandlers{{
    {"hello", op_hello},
    {"sync", op_sync},
    {"midi.list", op_midi_list},
    {"midi.open", op_midi_open},
    {"midi.close", op_midi_close},
    {"midi.send", op_midi_send},
    {"usb.list", op_usb_list},
    {"usb.config", op_usb_config},
    {"usb.open", op_usb_open},
    {"usb.close", op_usb_close},
    {"usb.control", op_usb_control},
    {"usb.bulk", op_usb_bulk},
    {"usb.claim", op_usb_interface<&SimDevice::on_claim_interface>},
    {"usb.release", op_usb_interface<&SimDevice::on_release_interface>},
    {"usb.alt", op_usb_alt},
    {"scsi.list", op_scsi_list},
    {"scsi.open", op_scsi_open},
    {"scsi.close", op_scsi_close},
    {"scsi.execute", op_scsi_execute},
    {"drives.list", op_drives_list},
    {"pipe.create", op_pipe_create},
    {"pipe.connect", op_pipe_connect},
    {"pipe.write", op_pipe_write},
    {"pipe.close", op_pipe_close},
}};

}  // namespace

bool State::handle(const std::shared_ptr<Connection>& conn, const Json& req, Json& reply) {
  const std::string op = req.value("op", std::string());
  {
    std::lock_guard lock(mu);
    // Counted before the request is looked up or answered, so request_count() includes failed and
    // unknown requests.
    ++counts[op];
  }
  // The id is echoed as the host sent it, whatever its JSON type. The reply starts out as a
  // success, so handlers add their fields and touch the rest just to fail.
  reply = Json{{"id", req.contains("id") ? req["id"] : Json(nullptr)}, {"ok", true}};
  Call call{*this, conn, req, reply};
  // Exceptions from a handler end here and become an error reply. One that escaped would leave the
  // connection's thread and end the whole process.
  try {
    const auto it = std::find_if(kHandlers.begin(), kHandlers.end(),
                                 [&](const auto& row) { return row.first == op; });
    if (it == kHandlers.end()) throw BadRequest{"unknown request \"" + op + "\""};
    it->second(call);
  } catch (const BadRequest& b) {
    call.fail("BAD_REQUEST", b.message);
  } catch (const std::exception& e) {
    call.fail("BAD_REQUEST", e.what());
  }
  return !call.drop;
}

}  // namespace oskelo::devsim
