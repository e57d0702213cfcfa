// The devsim backends: every seam call becomes one request to the simulator.
#include "platform/devsim_backends.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "base/hex.h"
#include "platform/devsim_wire.h"
#include "platform/pipe_relay.h"

namespace oskelo::platform {
namespace {

using Conn = std::shared_ptr<DevsimConnection>;
using Gen = DevsimConnection::Generation;
using std::chrono::milliseconds;
namespace wire = devsim_wire;

// Writes `bytes` to an open handle ("midi.send", "pipe.write").
Status send_bytes(const Conn& conn, Gen gen, const char* op, std::int64_t handle,
                  std::span<const std::uint8_t> bytes) {
  OSK_TRY(auto r, conn->call(op, Json{{"handle", handle}, {"data", encode_hex(bytes)}}, milliseconds(0), gen));
  (void)r;
  return {};
}

// A field of a reply that the protocol requires; its absence is a broken simulator.
Error malformed(std::string_view op, std::string_view what) { return wire::malformed_reply(op, what); }

Result<std::vector<std::uint8_t>> hex_field(std::string_view op, const Json& body,
                                            const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return malformed(op, key);
  auto bytes = decode_hex(it->get<std::string>());
  if (!bytes) return malformed(op, key);
  return bytes;
}

// The same test as the connection's when it subscribes an opened handle.
Result<std::int64_t> handle_field(std::string_view op, const Json& body) {
  const std::optional<std::int64_t> h = wire::int_at(body, "handle");
  if (!h) return malformed(op, "handle");
  return *h;
}

// ---- MIDI ----

class DevsimMidiInput final : public MidiInput {
 public:
  DevsimMidiInput(Conn conn, Gen gen, std::int64_t handle)
      : conn_(std::move(conn)), gen_(gen), handle_(handle) {}
  ~DevsimMidiInput() override {
    conn_->unsubscribe(gen_, handle_);
    (void)conn_->call("midi.close", Json{{"handle", handle_}}, milliseconds(0), gen_);
  }

 private:
  Conn conn_;
  Gen gen_;
  std::int64_t handle_;
};

class DevsimMidiOutput final : public MidiOutput {
 public:
  DevsimMidiOutput(Conn conn, Gen gen, std::int64_t handle)
      : conn_(std::move(conn)), gen_(gen), handle_(handle) {}
  ~DevsimMidiOutput() override {
    (void)conn_->call("midi.close", Json{{"handle", handle_}}, milliseconds(0), gen_);
  }
  Status send(std::span<const std::uint8_t> message) override {
    return send_bytes(conn_, gen_, "midi.send", handle_, message);
  }

 private:
  Conn conn_;
  Gen gen_;
  std::int64_t handle_;
};

class DevsimMidi final : public Midi {
 public:
  explicit DevsimMidi(Conn conn) : conn_(std::move(conn)) {}

  Result<std::vector<MidiPortInfo>> list_inputs() override { return list("in"); }
  Result<std::vector<MidiPortInfo>> list_outputs() override { return list("out"); }

  Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port,
                                                MidiInputCallback callback) override {
    // Subscribed as the reply is read, so no input of the new handle can come before it.
    OSK_TRY(auto r, conn_->open("midi.open", open_args("in", port), [cb = std::move(callback)](const Json& ev) {
      const std::string* name = wire::string_at(ev, "event");
      const std::string* data = wire::string_at(ev, "data");
      if (name == nullptr || *name != "midi.input" || data == nullptr) return;
      auto bytes = decode_hex(*data);
      if (bytes && !bytes->empty()) cb(*bytes);
    }));
    OSK_TRY(const std::int64_t h, handle_field("midi.open", r.body));
    return std::unique_ptr<MidiInput>(std::make_unique<DevsimMidiInput>(conn_, r.generation, h));
  }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port) override {
    OSK_TRY(auto r, conn_->call("midi.open", open_args("out", port)));
    OSK_TRY(const std::int64_t h, handle_field("midi.open", r.body));
    return std::unique_ptr<MidiOutput>(std::make_unique<DevsimMidiOutput>(conn_, r.generation, h));
  }

 private:
  static Json open_args(const char* dir, const MidiPortInfo& port) {
    return Json{{"direction", dir},
                {"index", port.index},
                {"name", port.name ? Json(*port.name) : Json(nullptr)}};
  }

  Result<std::vector<MidiPortInfo>> list(const char* dir) {
    OSK_TRY(auto r, conn_->call("midi.list", Json{{"direction", dir}}));
    const auto it = r.body.find("ports");
    if (it == r.body.end() || !it->is_array()) return malformed("midi.list", "ports");
    std::vector<MidiPortInfo> out;
    for (const Json& p : *it) {
      MidiPortInfo info;
      info.index = out.size();
      if (const std::string* name = wire::string_at(p, "name")) info.name = *name;
      out.push_back(std::move(info));
    }
    return out;
  }

  Conn conn_;
};

// ---- USB ----

class DevsimUsbHandle final : public UsbDeviceHandle {
 public:
  DevsimUsbHandle(Conn conn, Gen gen, std::int64_t handle)
      : conn_(std::move(conn)), gen_(gen), handle_(handle) {}
  ~DevsimUsbHandle() override {
    (void)conn_->call("usb.close", Json{{"handle", handle_}}, milliseconds(0), gen_);
  }

  Result<std::vector<std::uint8_t>> control_in(std::uint8_t request_type, std::uint8_t request,
                                               std::uint16_t value, std::uint16_t index,
                                               std::uint16_t length, UsbTimeout timeout) override {
    OSK_TRY(auto r, call("usb.control",
                         Json{{"request_type", request_type | 0x80},
                              {"request", request},
                              {"value", value},
                              {"index", index},
                              {"length", length},
                              {"timeout_ms", timeout.count()}},
                         timeout));
    OSK_TRY(auto data, hex_field("usb.control", r.body, "data"));
    if (data.size() > length) return usb_error(UsbErrorKind::kOverflow, "devsim usb.control");
    return data;
  }

  Result<std::size_t> control_out(std::uint8_t request_type, std::uint8_t request,
                                  std::uint16_t value, std::uint16_t index,
                                  std::span<const std::uint8_t> data, UsbTimeout timeout) override {
    OSK_TRY(auto r, call("usb.control",
                         Json{{"request_type", request_type & 0x7F},
                              {"request", request},
                              {"value", value},
                              {"index", index},
                              {"data", encode_hex(data)},
                              {"timeout_ms", timeout.count()}},
                         timeout));
    return length_field("usb.control", r.body, data.size());
  }

  Result<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length,
                                            UsbTimeout timeout) override {
    OSK_TRY(auto r, call("usb.bulk",
                         Json{{"endpoint", endpoint | 0x80},
                              {"length", length},
                              {"timeout_ms", timeout.count()}},
                         timeout));
    OSK_TRY(auto data, hex_field("usb.bulk", r.body, "data"));
    if (data.size() > length) return usb_error(UsbErrorKind::kOverflow, "devsim usb.bulk");
    return data;
  }

  Result<std::size_t> bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                               UsbTimeout timeout) override {
    OSK_TRY(auto r, call("usb.bulk",
                         Json{{"endpoint", endpoint & 0x7F},
                              {"data", encode_hex(data)},
                              {"timeout_ms", timeout.count()}},
                         timeout));
    return length_field("usb.bulk", r.body, data.size());
  }

  Status claim_interface(std::uint8_t n) override {
    return status(call("usb.claim", Json{{"interface", n}}, milliseconds(0)));
  }
  Status release_interface(std::uint8_t n) override {
    return status(call("usb.release", Json{{"interface", n}}, milliseconds(0)));
  }
  Status set_alt_setting(std::uint8_t n, std::uint8_t alt) override {
    return status(call("usb.alt", Json{{"interface", n}, {"alt", alt}}, milliseconds(0)));
  }

 private:
  Result<DevsimConnection::Reply> call(std::string_view op, Json args, milliseconds timeout) {
    args["handle"] = handle_;
    return conn_->call(op, std::move(args), timeout, gen_);
  }
  static Status status(const Result<DevsimConnection::Reply>& r) {
    if (!r) return r.error();
    return {};
  }
  static Result<std::size_t> length_field(std::string_view op, const Json& body, std::size_t max) {
    const std::uint64_t n = wire::get_uint(body, "length", max, max + 1);
    if (n > max) return malformed(op, "length");
    return static_cast<std::size_t>(n);
  }

  Conn conn_;
  Gen gen_;
  std::int64_t handle_;
};

class DevsimUsbDevice final : public UsbDevice {
 public:
  DevsimUsbDevice(Conn conn, Gen gen, std::uint64_t id, std::uint8_t bus, std::uint8_t address,
                  Result<UsbDeviceDescriptor> descriptor)
      : conn_(std::move(conn)),
        gen_(gen),
        id_(id),
        bus_(bus),
        address_(address),
        descriptor_(std::move(descriptor)) {}

  std::uint8_t bus_number() const override { return bus_; }
  std::uint8_t device_address() const override { return address_; }
  Result<UsbDeviceDescriptor> device_descriptor() const override { return descriptor_; }

  Result<UsbConfiguration> active_configuration() const override {
    OSK_TRY(auto r, conn_->call("usb.config", Json{{"device", id_}}, milliseconds(0), gen_));
    const auto it = r.body.find("configuration");
    if (it == r.body.end() || !it->is_object()) return malformed("usb.config", "configuration");
    return wire::configuration_from_json(*it);
  }

  Result<std::unique_ptr<UsbDeviceHandle>> open() override {
    OSK_TRY(auto r, conn_->call("usb.open", Json{{"device", id_}}, milliseconds(0), gen_));
    OSK_TRY(const std::int64_t h, handle_field("usb.open", r.body));
    return std::unique_ptr<UsbDeviceHandle>(std::make_unique<DevsimUsbHandle>(conn_, gen_, h));
  }

 private:
  Conn conn_;
  Gen gen_;
  std::uint64_t id_;
  std::uint8_t bus_;
  std::uint8_t address_;
  Result<UsbDeviceDescriptor> descriptor_;
};

class DevsimUsb final : public Usb {
 public:
  explicit DevsimUsb(Conn conn) : conn_(std::move(conn)) {}
  Result<std::vector<std::shared_ptr<UsbDevice>>> list_devices() override {
    OSK_TRY(auto r, conn_->call("usb.list", Json::object()));
    const auto it = r.body.find("devices");
    if (it == r.body.end() || !it->is_array()) return malformed("usb.list", "devices");
    std::vector<std::shared_ptr<UsbDevice>> out;
    for (const Json& d : *it) {
      if (!wire::int_at(d, "id")) return malformed("usb.list", "id");
      Result<UsbDeviceDescriptor> desc = UsbDeviceDescriptor{};
      if (const auto jd = d.find("descriptor"); jd != d.end() && jd->is_object()) {
        desc = wire::device_descriptor_from_json(*jd);
      } else {
        // An error name of another type is no name: the descriptor could not be read.
        const std::string name = wire::string_or(d, "descriptor_error", "IO");
        desc = usb_error(usb_error_from_name(name), "devsim usb.list: device descriptor");
      }
      out.push_back(std::make_shared<DevsimUsbDevice>(
          conn_, r.generation, wire::get_uint(d, "id", UINT32_MAX),
          static_cast<std::uint8_t>(wire::get_uint(d, "bus", 0xFF)),
          static_cast<std::uint8_t>(wire::get_uint(d, "address", 0xFF)), std::move(desc)));
    }
    return out;
  }

 private:
  Conn conn_;
};

// ---- SCSI ----

class DevsimScsiDevice final : public ScsiDevice {
 public:
  DevsimScsiDevice(Conn conn, Gen gen, std::int64_t handle)
      : conn_(std::move(conn)), gen_(gen), handle_(handle) {}
  ~DevsimScsiDevice() override {
    (void)conn_->call("scsi.close", Json{{"handle", handle_}}, milliseconds(0), gen_);
  }
  Result<ScsiResult> execute(const ScsiCommand& c) override {
    if (c.cdb_length < 6 || c.cdb_length > 16) return Error("invalid CDB length");
    Json args{{"handle", handle_},
              {"cdb", encode_hex(std::span(c.cdb.data(), c.cdb_length))},
              {"timeout_ms", c.timeout.count()}};
    switch (c.direction) {
      case ScsiDirection::kNone: args["direction"] = "none"; break;
      case ScsiDirection::kIn:
        args["direction"] = "in";
        args["length"] = c.data_in_length;
        break;
      case ScsiDirection::kOut:
        args["direction"] = "out";
        args["data"] = encode_hex(c.data_out);
        break;
    }
    OSK_TRY(auto r, conn_->call("scsi.execute", std::move(args), c.timeout, gen_));
    ScsiResult out;
    out.status = static_cast<std::uint8_t>(wire::get_uint(r.body, "status", 0xFF));
    OSK_TRY(out.sense, hex_field("scsi.execute", r.body, "sense"));
    OSK_TRY(out.data_in, hex_field("scsi.execute", r.body, "data"));
    if (out.data_in.size() > c.data_in_length) return malformed("scsi.execute", "data too long");
    return out;
  }

 private:
  Conn conn_;
  Gen gen_;
  std::int64_t handle_;
};

class DevsimScsi final : public Scsi {
 public:
  explicit DevsimScsi(Conn conn) : conn_(std::move(conn)) {}
  Result<std::vector<ScsiDisk>> list_disks() override {
    OSK_TRY(auto r, conn_->call("scsi.list", Json::object()));
    const auto it = r.body.find("disks");
    if (it == r.body.end() || !it->is_array()) return malformed("scsi.list", "disks");
    std::vector<ScsiDisk> out;
    for (const Json& d : *it) {
      if (!d.is_object()) return malformed("scsi.list", "disk");
      out.push_back(ScsiDisk{wire::string_or(d, "path", ""), wire::string_or(d, "vendor", ""),
                             wire::string_or(d, "product", ""), wire::string_or(d, "revision", ""),
                             wire::bool_or(d, "removable", false)});
    }
    return out;
  }
  Result<std::unique_ptr<ScsiDevice>> open(const std::string& path) override {
    OSK_TRY(auto r, conn_->call("scsi.open", Json{{"path", path}}));
    OSK_TRY(const std::int64_t h, handle_field("scsi.open", r.body));
    return std::unique_ptr<ScsiDevice>(std::make_unique<DevsimScsiDevice>(conn_, r.generation, h));
  }

 private:
  Conn conn_;
};

// ---- Drives ----

class DevsimDrives final : public Drives {
 public:
  explicit DevsimDrives(Conn conn) : conn_(std::move(conn)) {}
  Result<std::vector<Drive>> list_removable() override {
    OSK_TRY(auto r, conn_->call("drives.list", Json::object()));
    const auto it = r.body.find("drives");
    if (it == r.body.end() || !it->is_array()) return malformed("drives.list", "drives");
    std::vector<Drive> out;
    for (const Json& d : *it) {
      const std::string* root = wire::string_at(d, "root");
      if (root == nullptr) return malformed("drives.list", "root");
      out.push_back(Drive{*root, wire::string_or(d, "label", "")});
    }
    return out;
  }

 private:
  Conn conn_;
};

// ---- Pipes ----

class DevsimPipeWriter final : public PipeWriter {
 public:
  DevsimPipeWriter(Conn conn, Gen gen, std::int64_t handle)
      : conn_(std::move(conn)), gen_(gen), handle_(handle) {}
  ~DevsimPipeWriter() override {
    (void)conn_->call("pipe.close", Json{{"handle", handle_}}, milliseconds(0), gen_);
  }
  Status write(std::span<const std::uint8_t> bytes) override {
    return send_bytes(conn_, gen_, "pipe.write", handle_, bytes);
  }

 private:
  Conn conn_;
  Gen gen_;
  std::int64_t handle_;
};

// What a pipe's reading end has received; shared with the connection's subscription, which
// exists before the reader does.
struct PipeInbox {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::uint8_t> data;
  bool ended = false;
  bool lost = false;

  void on_event(const Json& ev) {
    const std::string name = wire::string_or(ev, "event", "");
    std::lock_guard lock(mu);
    if (name == "pipe.data") {
      if (const std::string* hex = wire::string_at(ev, "data")) {
        if (auto bytes = decode_hex(*hex)) data.insert(data.end(), bytes->begin(), bytes->end());
      }
    } else if (name == "pipe.end") {
      ended = true;
    } else if (name == "connection.lost") {
      lost = true;
    }
    cv.notify_all();
  }
};

class DevsimPipeReader final : public PipeReader {
 public:
  DevsimPipeReader(Conn conn, Gen gen, std::int64_t handle, std::string name,
                   std::shared_ptr<PipeInbox> inbox)
      : conn_(std::move(conn)), gen_(gen), handle_(handle), name_(std::move(name)), inbox_(std::move(inbox)) {}
  ~DevsimPipeReader() override {
    relay_.reset();  // its writer, if it connected, closes first
    conn_->unsubscribe(gen_, handle_);
    (void)conn_->call("pipe.close", Json{{"handle", handle_}}, milliseconds(0), gen_);
  }

  Result<std::vector<std::uint8_t>> read(std::size_t max_bytes, milliseconds timeout) override {
    PipeInbox& in = *inbox_;
    std::unique_lock lock(in.mu);
    if (!in.cv.wait_for(lock, timeout, [&] { return !in.data.empty() || in.ended || in.lost; })) {
      return Error(ErrorKind::timeout, "pipe read timed out");
    }
    if (!in.data.empty()) {
      const std::size_t n = std::min(max_bytes, in.data.size());
      std::vector<std::uint8_t> out(in.data.begin(), in.data.begin() + static_cast<std::ptrdiff_t>(n));
      in.data.erase(in.data.begin(), in.data.begin() + static_cast<std::ptrdiff_t>(n));
      return out;
    }
    if (in.lost) return Error(ErrorKind::transport_lost, "pipe broken: the simulator went away");
    return std::vector<std::uint8_t>{};
  }

  // The simulator's channels are not files: a FIFO of this process stands in for the path.
  Result<std::string> writer_path() override {
    std::lock_guard lock(relay_mu_);
    if (!relay_) {
      auto connect = [conn = conn_, name = name_]() -> Result<std::unique_ptr<PipeWriter>> {
        OSK_TRY(auto r, conn->call("pipe.connect", Json{{"name", name}}));
        OSK_TRY(const std::int64_t h, handle_field("pipe.connect", r.body));
        return std::unique_ptr<PipeWriter>(std::make_unique<DevsimPipeWriter>(conn, r.generation, h));
      };
      OSK_TRY(relay_, FifoRelay::start(name_, std::move(connect)));
    }
    return relay_->path();
  }

 private:
  Conn conn_;
  Gen gen_;
  std::int64_t handle_;
  std::string name_;
  std::shared_ptr<PipeInbox> inbox_;
  std::mutex relay_mu_;
  std::unique_ptr<FifoRelay> relay_;
};

class DevsimPipes final : public Pipes {
 public:
  explicit DevsimPipes(Conn conn) : conn_(std::move(conn)) {}
  Result<std::unique_ptr<PipeReader>> create(std::string_view name) override {
    if (!is_valid_pipe_name(name)) return Error("invalid pipe name");
    auto inbox = std::make_shared<PipeInbox>();
    OSK_TRY(auto r, conn_->open("pipe.create", Json{{"name", name}},
                                [inbox](const Json& ev) { inbox->on_event(ev); }));
    OSK_TRY(const std::int64_t h, handle_field("pipe.create", r.body));
    return std::unique_ptr<PipeReader>(
        std::make_unique<DevsimPipeReader>(conn_, r.generation, h, std::string(name), std::move(inbox)));
  }
  Result<std::unique_ptr<PipeWriter>> connect(std::string_view name) override {
    if (!is_valid_pipe_name(name)) return Error("invalid pipe name");
    OSK_TRY(auto r, conn_->call("pipe.connect", Json{{"name", name}}));
    OSK_TRY(const std::int64_t h, handle_field("pipe.connect", r.body));
    return std::unique_ptr<PipeWriter>(std::make_unique<DevsimPipeWriter>(conn_, r.generation, h));
  }

 private:
  Conn conn_;
};

}  // namespace

std::unique_ptr<Midi> make_devsim_midi(Conn conn) { return std::make_unique<DevsimMidi>(std::move(conn)); }
std::unique_ptr<Usb> make_devsim_usb(Conn conn) { return std::make_unique<DevsimUsb>(std::move(conn)); }
std::unique_ptr<Scsi> make_devsim_scsi(Conn conn) { return std::make_unique<DevsimScsi>(std::move(conn)); }
std::unique_ptr<Drives> make_devsim_drives(Conn conn) {
  return std::make_unique<DevsimDrives>(std::move(conn));
}
std::unique_ptr<Pipes> make_devsim_pipes(Conn conn) { return std::make_unique<DevsimPipes>(std::move(conn)); }

}  // namespace oskelo::platform
