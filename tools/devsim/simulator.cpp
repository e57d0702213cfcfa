// The devsim server: one thread accepts host connections, one thread per connection reads
// request lines and answers each with one reply line; devices push MIDI input as event lines.
#include "devsim/simulator.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "hex.h"
#include "platform/devsim_wire.h"
#include "platform/pipes.h"

namespace oskelo::devsim {

using platform::UsbErrorKind;
namespace wire = platform::devsim_wire;

namespace {

// The longest request line accepted; a bulk transfer of a few MiB fits well within it.
constexpr std::size_t kMaxLine = 64u << 20;

struct PortRef {
  std::shared_ptr<SimDevice> device;
  std::size_t local = 0;  // index into the device's own list
  std::optional<std::string> name;
};

std::string error_name_of(const Error& e) {
  return e.code != 0 ? std::string(platform::usb_error_name(platform::usb_error_kind(e)))
                     : std::string("IO");
}

struct BadRequest {
  std::string message;
};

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

}  // namespace

struct Simulator::Connection {
  int fd = -1;
  std::mutex write_mu;
  std::thread thread;
  std::atomic<bool> done{false};

  // Handles of this connection; guarded by `mu`.
  std::mutex mu;
  std::int64_t next_handle = 1;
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

struct Simulator::Impl {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<std::shared_ptr<SimDevice>> devices;
  std::map<const SimDevice*, std::uint32_t> device_ids;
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
        out.push_back(PortRef{d, i, unreadable ? std::nullopt : names[i]});
      }
    }
    return out;
  }

  // Delivers MIDI bytes a device emitted to every connection that has that input port open.
  void deliver(const SimDevice& device, std::size_t port, const std::vector<std::uint8_t>& bytes) {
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

Simulator::Simulator() : impl_(std::make_unique<Impl>()) {}
Simulator::~Simulator() { stop(); }

Status Simulator::start(const std::filesystem::path& socket_path) {
  if (impl_->running) return Error("simulator already running");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = socket_path.string();
  if (p.empty() || p.size() >= sizeof addr.sun_path) return Error("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(std::string("socket: ") + std::strerror(errno));
  ::unlink(p.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return Error("cannot serve " + p + ": " + std::strerror(err));
  }
  impl_->listen_fd = fd;
  impl_->socket_file = socket_path;
  impl_->running = true;
  impl_->accept_thread = std::thread([impl = impl_.get()] {
    while (impl->running) {
      const int cfd = ::accept4(impl->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (cfd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listening socket was shut down
      }
      auto conn = std::make_shared<Connection>();
      conn->fd = cfd;
      std::lock_guard lock(impl->mu);
      if (!impl->running) {
        ::close(cfd);
        return;
      }
      // Reap connections that ended.
      for (auto it = impl->connections.begin(); it != impl->connections.end();) {
        if ((*it)->done) {
          if ((*it)->thread.joinable()) (*it)->thread.join();
          it = impl->connections.erase(it);
        } else {
          ++it;
        }
      }
      impl->connections.push_back(conn);
      conn->thread = std::thread([impl, conn] { impl->serve(conn); });
    }
  });
  return {};
}

void Simulator::stop() {
  if (!impl_->running.exchange(false)) return;
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  ::close(impl_->listen_fd);
  impl_->listen_fd = -1;
  ::unlink(impl_->socket_file.c_str());
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(impl_->mu);
    conns.swap(impl_->connections);
  }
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
    device->sink_ = [impl = impl_.get()](const SimDevice& d, std::size_t port,
                                         std::vector<std::uint8_t> bytes) {
      impl->deliver(d, port, bytes);
    };
  }
  std::lock_guard lock(impl_->mu);
  impl_->device_ids[device.get()] = impl_->next_device_id++;
  impl_->devices.push_back(std::move(device));
}

void Simulator::remove(const std::shared_ptr<SimDevice>& device) {
  {
    std::lock_guard sink_lock(device->sink_mutex_);
    device->sink_ = nullptr;
  }
  std::lock_guard lock(impl_->mu);
  impl_->device_ids.erase(device.get());
  std::erase(impl_->devices, device);
}

void Simulator::clear() {
  for (const auto& d : impl_->snapshot()) remove(d);
}

void Simulator::add_fault(std::string_view name) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.insert(std::string(name));
}

void Simulator::clear_faults() {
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
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->open_input_count() >= count; });
}

void Simulator::Impl::serve(const std::shared_ptr<Connection>& conn) {
  std::string buffer;
  char chunk[65536];
  bool alive = true;
  while (alive) {
    const ssize_t n = ::recv(conn->fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string_view line(buffer.data() + start, nl - start);
      Json reply;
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
    if (buffer.size() > kMaxLine) break;
  }
  ::shutdown(conn->fd, SHUT_RDWR);
  cleanup(*conn);
  ::close(conn->fd);
  conn->done = true;
  cv.notify_all();
}

void Simulator::Impl::cleanup(Connection& conn) {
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
      d->on_usb_close();
    }
  }
  std::lock_guard lock(mu);
  for (auto& [h, name] : readers) pipes.erase(name);
  (void)writers;
}

bool Simulator::Impl::handle(const std::shared_ptr<Connection>& conn, const Json& req,
                             Json& reply) {
  const Json id = req.contains("id") ? req["id"] : Json(nullptr);
  const std::string op = req.value("op", std::string());
  {
    std::lock_guard lock(mu);
    ++counts[op];
  }
  reply = Json{{"id", id}, {"ok", true}};
  const auto fail = [&](std::string_view name, std::string message) {
    reply = Json{{"id", id}, {"ok", false}, {"error", name}, {"message", std::move(message)}};
  };
  const auto fail_with = [&](const Error& e) { fail(error_name_of(e), e.message); };
  const auto new_handle = [&] {
    std::lock_guard lock(conn->mu);
    return conn->next_handle++;
  };

  try {
    if (op == "hello") {
      const std::uint64_t v = need_uint(req, "version", 0xFFFFFFFF);
      if (v != wire::kProtocolVersion) {
        fail("VERSION", "this simulator speaks protocol version " +
                            std::to_string(wire::kProtocolVersion));
      } else {
        reply["version"] = wire::kProtocolVersion;
        reply["name"] = "oskelo-devsim";
      }
    } else if (op == "midi.list") {
      const std::string dir = need_string(req, "direction");
      if (dir != "in" && dir != "out") throw BadRequest{"direction is \"in\" or \"out\""};
      if (has_fault(kFaultMidiListFails)) {
        fail("IO", "MIDI port list failed");
        return true;
      }
      Json list = Json::array();
      for (const PortRef& p : ports(dir == "in")) {
        list.push_back(Json{{"name", p.name ? Json(*p.name) : Json(nullptr)}});
      }
      reply["ports"] = std::move(list);
    } else if (op == "midi.open") {
      const std::string dir = need_string(req, "direction");
      if (dir != "in" && dir != "out") throw BadRequest{"direction is \"in\" or \"out\""};
      const std::uint64_t index = need_uint(req, "index", 0xFFFFFFFF);
      const auto name_it = req.find("name");
      const std::optional<std::string> name =
          name_it != req.end() && name_it->is_string() ? std::optional(name_it->get<std::string>())
                                                       : std::nullopt;
      const std::vector<PortRef> list = ports(dir == "in");
      if (index >= list.size() || list[index].name != name) {
        fail("NOT_FOUND", "no such port at that index");
        return true;
      }
      const PortRef& p = list[index];
      std::int64_t h = 0;
      if (dir == "in") {
        for (const auto& c : [&] {
               std::lock_guard lock(mu);
               return connections;
             }()) {
          std::lock_guard lock(c->mu);
          for (const auto& [oh, in] : c->midi_in) {
            if (in.device.lock() == p.device && in.port == p.local) {
              fail("BUSY", "the input port is already open");
              return true;
            }
          }
        }
        h = new_handle();
        {
          std::lock_guard lock(conn->mu);
          conn->midi_in[h] = {p.device, p.local};
        }
        cv.notify_all();
      } else {
        h = new_handle();
        std::lock_guard lock(conn->mu);
        conn->midi_out[h] = {p.device, p.local};
      }
      reply["handle"] = h;
    } else if (op == "midi.close") {
      const auto h = static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX));
      std::lock_guard lock(conn->mu);
      conn->midi_in.erase(h);
      conn->midi_out.erase(h);
    } else if (op == "midi.send") {
      const auto h = static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX));
      const std::vector<std::uint8_t> data = need_hex(req, "data");
      std::shared_ptr<SimDevice> d;
      std::size_t port = 0;
      {
        std::lock_guard lock(conn->mu);
        const auto it = conn->midi_out.find(h);
        if (it == conn->midi_out.end()) throw BadRequest{"no such output handle"};
        d = it->second.device.lock();
        port = it->second.port;
      }
      if (!d || id_of(d.get()) == 0) {
        fail("NO_DEVICE", "the device is gone");
      } else {
        std::lock_guard dl(d->state_mutex());
        d->on_midi(port, data);
      }
    } else if (op == "usb.list") {
      if (has_fault(kFaultUsbListFails)) {
        fail("IO", "USB device list failed");
        return true;
      }
      Json list = Json::array();
      for (const auto& d : snapshot()) {
        std::lock_guard dl(d->state_mutex());
        const std::optional<SimUsbIdentity> ident = d->usb_identity();
        if (!ident) continue;
        const std::uint32_t did = id_of(d.get());
        Json e{{"id", did},
               {"bus", ident->bus},
               {"address", ident->address != 0 ? ident->address : static_cast<int>(did & 0xFF)}};
        if (d->has_fault(kFaultUsbDescriptorUnreadable)) {
          e["descriptor_error"] = "IO";
        } else {
          e["descriptor"] = wire::device_descriptor_to_json(ident->descriptor);
        }
        list.push_back(std::move(e));
      }
      reply["devices"] = std::move(list);
    } else if (op == "usb.config") {
      const auto d = device_by_id(need_uint(req, "device", 0xFFFFFFFF));
      if (!d) {
        fail("NO_DEVICE", "the device is gone");
        return true;
      }
      std::lock_guard dl(d->state_mutex());
      const std::optional<SimUsbIdentity> ident = d->usb_identity();
      if (!ident || !ident->configuration || d->has_fault(kFaultUsbConfigUnreadable)) {
        fail("NOT_FOUND", "the device is not configured");
      } else {
        reply["configuration"] = wire::configuration_to_json(*ident->configuration);
      }
    } else if (op == "usb.open") {
      const auto d = device_by_id(need_uint(req, "device", 0xFFFFFFFF));
      if (!d) {
        fail("NO_DEVICE", "the device is gone");
        return true;
      }
      std::lock_guard dl(d->state_mutex());
      if (d->has_fault(kFaultVanishOnUsbOpen)) return false;
      if (d->has_fault(kFaultUsbOpenAccess)) {
        fail("ACCESS", "open refused");
        return true;
      }
      if (d->has_fault(kFaultUsbOpenNotFound)) {
        fail("NOT_FOUND", "open refused");
        return true;
      }
      if (Status s = d->on_usb_open(); !s) {
        fail_with(s.error());
        return true;
      }
      const std::int64_t h = new_handle();
      std::lock_guard lock(conn->mu);
      conn->usb[h] = {d};
      reply["handle"] = h;
    } else if (op.rfind("usb.", 0) == 0) {
      const auto h = static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX));
      std::shared_ptr<SimDevice> d;
      {
        std::lock_guard lock(conn->mu);
        const auto it = conn->usb.find(h);
        if (it == conn->usb.end()) throw BadRequest{"no such USB handle"};
        d = it->second.device.lock();
        if (op == "usb.close") conn->usb.erase(it);
      }
      if (!d || id_of(d.get()) == 0) {
        if (op != "usb.close") fail("NO_DEVICE", "the device is gone");
        return true;
      }
      std::lock_guard dl(d->state_mutex());
      if (op == "usb.close") {
        d->on_usb_close();
      } else if (op == "usb.control") {
        UsbSetup s;
        s.request_type = static_cast<std::uint8_t>(need_uint(req, "request_type", 0xFF));
        s.request = static_cast<std::uint8_t>(need_uint(req, "request", 0xFF));
        s.value = static_cast<std::uint16_t>(need_uint(req, "value", 0xFFFF));
        s.index = static_cast<std::uint16_t>(need_uint(req, "index", 0xFFFF));
        if ((s.request_type & 0x80) != 0) {
          s.length = static_cast<std::uint16_t>(need_uint(req, "length", 0xFFFF));
          const bool string_request =
              s.request_type == 0x80 && s.request == 0x06 && (s.value >> 8) == 0x03;
          if (string_request && (s.value & 0xFF) != 0 &&
              d->has_fault(kFaultProductStringUnreadable)) {
            fail("PIPE", "string descriptor request stalled");
            return true;
          }
          auto r = d->on_control_in(s);
          if (!r) {
            fail_with(r.error());
          } else {
            if (r->size() > s.length) r->resize(s.length);
            reply["data"] = encode_hex(*r);
          }
        } else {
          const std::vector<std::uint8_t> data = need_hex(req, "data");
          s.length = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF));
          auto r = d->on_control_out(s, data);
          if (!r) {
            fail_with(r.error());
          } else {
            reply["length"] = *r;
          }
        }
      } else if (op == "usb.bulk") {
        const auto ep = static_cast<std::uint8_t>(need_uint(req, "endpoint", 0xFF));
        if ((ep & 0x80) != 0) {
          auto r = d->on_bulk_in(ep, need_uint(req, "length", kMaxLine));
          if (!r) {
            fail_with(r.error());
          } else {
            reply["data"] = encode_hex(*r);
          }
        } else {
          auto r = d->on_bulk_out(ep, need_hex(req, "data"));
          if (!r) {
            fail_with(r.error());
          } else {
            reply["length"] = *r;
          }
        }
      } else if (op == "usb.claim" || op == "usb.release") {
        const auto n = static_cast<std::uint8_t>(need_uint(req, "interface", 0xFF));
        Status s = op == "usb.claim" ? d->on_claim_interface(n) : d->on_release_interface(n);
        if (!s) fail_with(s.error());
      } else if (op == "usb.alt") {
        const auto n = static_cast<std::uint8_t>(need_uint(req, "interface", 0xFF));
        const auto alt = static_cast<std::uint8_t>(need_uint(req, "alt", 0xFF));
        if (Status s = d->on_set_alt_setting(n, alt); !s) fail_with(s.error());
      } else {
        throw BadRequest{"unknown request \"" + op + "\""};
      }
    } else if (op == "scsi.list") {
      Json list = Json::array();
      for (const auto& d : snapshot()) {
        std::lock_guard dl(d->state_mutex());
        for (const SimDisk& k : d->disks()) {
          list.push_back(Json{{"path", k.path},
                              {"vendor", k.vendor},
                              {"product", k.product},
                              {"revision", k.revision},
                              {"removable", k.removable}});
        }
      }
      reply["disks"] = std::move(list);
    } else if (op == "scsi.open") {
      const std::string path = need_string(req, "path");
      for (const auto& d : snapshot()) {
        std::lock_guard dl(d->state_mutex());
        for (const SimDisk& k : d->disks()) {
          if (k.path != path) continue;
          const std::int64_t h = new_handle();
          std::lock_guard lock(conn->mu);
          conn->scsi[h] = {d, path};
          reply["handle"] = h;
          return true;
        }
      }
      fail("NOT_FOUND", "no such disk");
    } else if (op == "scsi.close") {
      const auto h = static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX));
      std::lock_guard lock(conn->mu);
      conn->scsi.erase(h);
    } else if (op == "scsi.execute") {
      const auto h = static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX));
      std::shared_ptr<SimDevice> d;
      std::string path;
      {
        std::lock_guard lock(conn->mu);
        const auto it = conn->scsi.find(h);
        if (it == conn->scsi.end()) throw BadRequest{"no such SCSI handle"};
        d = it->second.device.lock();
        path = it->second.path;
      }
      const std::vector<std::uint8_t> cdb = need_hex(req, "cdb");
      if (cdb.size() < 6 || cdb.size() > 16) throw BadRequest{"a CDB has 6 to 16 bytes"};
      const std::string dir = need_string(req, "direction");
      platform::ScsiCommand cmd;
      std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
      cmd.cdb_length = static_cast<std::uint8_t>(cdb.size());
      std::vector<std::uint8_t> out;
      if (dir == "in") {
        cmd.direction = platform::ScsiDirection::kIn;
        cmd.data_in_length = need_uint(req, "length", kMaxLine);
      } else if (dir == "out") {
        cmd.direction = platform::ScsiDirection::kOut;
        out = need_hex(req, "data");
        cmd.data_out = out;
      } else if (dir != "none") {
        throw BadRequest{"direction is \"none\", \"in\" or \"out\""};
      }
      cmd.timeout = std::chrono::milliseconds(need_uint(req, "timeout_ms", 0xFFFFFFFF));
      if (!d || id_of(d.get()) == 0) {
        fail("NO_DEVICE", "the device is gone");
        return true;
      }
      std::lock_guard dl(d->state_mutex());
      auto r = d->on_scsi(path, cmd);
      if (!r) {
        fail_with(r.error());
      } else {
        if (r->data_in.size() > cmd.data_in_length) r->data_in.resize(cmd.data_in_length);
        reply["status"] = r->status;
        reply["sense"] = encode_hex(r->sense);
        reply["data"] = encode_hex(r->data_in);
      }
    } else if (op == "drives.list") {
      Json list = Json::array();
      for (const auto& d : snapshot()) {
        std::lock_guard dl(d->state_mutex());
        for (const platform::Drive& k : d->drives()) {
          list.push_back(Json{{"root", k.root.string()}, {"label", k.label}});
        }
      }
      reply["drives"] = std::move(list);
    } else if (op == "pipe.create") {
      const std::string name = need_string(req, "name");
      if (!platform::is_valid_pipe_name(name)) throw BadRequest{"invalid pipe name"};
      const std::int64_t h = new_handle();
      {
        std::lock_guard lock(mu);
        if (pipes.count(name) != 0) {
          fail("BUSY", "the pipe name is taken");
          return true;
        }
        pipes[name] = {conn, h};
      }
      std::lock_guard lock(conn->mu);
      conn->pipe_readers[h] = name;
      reply["handle"] = h;
    } else if (op == "pipe.connect") {
      const std::string name = need_string(req, "name");
      {
        std::lock_guard lock(mu);
        if (pipes.count(name) == 0) {
          fail("NOT_FOUND", "no such pipe");
          return true;
        }
      }
      const std::int64_t h = new_handle();
      std::lock_guard lock(conn->mu);
      conn->pipe_writers[h] = name;
      reply["handle"] = h;
    } else if (op == "pipe.write" || op == "pipe.close") {
      const auto h = static_cast<std::int64_t>(need_uint(req, "handle", INT64_MAX));
      std::string name;
      bool reader = false;
      {
        std::lock_guard lock(conn->mu);
        if (auto it = conn->pipe_writers.find(h); it != conn->pipe_writers.end()) {
          name = it->second;
          if (op == "pipe.close") conn->pipe_writers.erase(it);
        } else if (auto rt = conn->pipe_readers.find(h); rt != conn->pipe_readers.end()) {
          name = rt->second;
          reader = true;
          if (op == "pipe.close") conn->pipe_readers.erase(rt);
        } else {
          throw BadRequest{"no such pipe handle"};
        }
      }
      std::shared_ptr<Connection> rconn;
      std::int64_t rh = 0;
      {
        std::lock_guard lock(mu);
        const auto it = pipes.find(name);
        if (it != pipes.end()) {
          rconn = it->second.conn.lock();
          rh = it->second.handle;
          if (reader && op == "pipe.close") pipes.erase(it);
        }
      }
      if (reader) {
        if (op == "pipe.write") throw BadRequest{"the reading end cannot write"};
      } else if (op == "pipe.write") {
        const std::vector<std::uint8_t> data = need_hex(req, "data");
        if (!rconn) {
          fail("PIPE", "the reading end is gone");
        } else {
          rconn->send_line(Json{{"event", "pipe.data"}, {"handle", rh}, {"data", encode_hex(data)}});
        }
      } else if (rconn) {
        rconn->send_line(Json{{"event", "pipe.end"}, {"handle", rh}});
      }
    } else {
      throw BadRequest{"unknown request \"" + op + "\""};
    }
  } catch (const BadRequest& b) {
    fail("BAD_REQUEST", b.message);
  } catch (const std::exception& e) {
    fail("BAD_REQUEST", e.what());
  }
  return true;
}

}  // namespace oskelo::devsim
