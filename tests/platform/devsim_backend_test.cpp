// The devsim backends against the simulator over a real Unix-domain socket: every seam, the
// errors that cross it, and a simulator that disappears or stops answering.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "devsim/catalog.h"
#include "devsim/simulator.h"
#include "midi_inbox.h"
#include "platform/devsim_backends.h"

// POSIX leaves this declaration to the program. The process test below passes it to posix_spawn so
// that the child inherits the environment.
extern char** environ;

namespace oskelo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devsim::SimDevice;
using devsim::SimUsbIdentity;
using devsim::UsbSetup;
using Bytes = std::vector<std::uint8_t>;

// A device that echoes MIDI, answers vendor requests, keeps bulk data and serves a disk and a
// drive. A test may hold its control requests to play a simulator that stops answering.
class EchoDevice final : public SimDevice {
 public:
  explicit EchoDevice(fs::path drive_root) : drive_root_(std::move(drive_root)) {}

  // The second input has no name, which lets a test check that a missing name crosses the socket
  // as missing and not as an empty string.
  std::vector<std::optional<std::string>> midi_inputs() const override { return {"Echo In", std::nullopt}; }
  std::vector<std::optional<std::string>> midi_outputs() const override { return {"Echo Out"}; }
  // Describes one interface with two alternate settings. The string stored under index 2 is the
  // one product_index points to.
  std::optional<SimUsbIdentity> usb_identity() const override {
    SimUsbIdentity id;
    id.bus = 3;
    id.address = 9;
    id.descriptor.vendor_id = 0x1234;
    id.descriptor.product_id = 0xABCD;
    id.descriptor.bcd_device = 0x0217;
    id.descriptor.product_index = 2;
    UsbConfiguration c;
    c.configuration_value = 1;
    UsbAltSetting a;
    a.interface_number = 0;
    a.alternate_setting = 1;
    a.interface_class = 0xFE;
    a.interface_subclass = 1;
    a.interface_protocol = 2;
    a.endpoints = {UsbEndpoint{0x81, 2, 512, 0}, UsbEndpoint{0x02, 2, 512, 0}};
    // A default-constructed setting comes first and the DFU one second, so a lookup that examined
    // only the first setting would miss it.
    c.interfaces.push_back(UsbInterface{{UsbAltSetting{}, a}});
    id.configuration = c;
    id.strings[2] = "\u00C9cho \U0001D11E";  // non-ASCII and a surrogate pair in UTF-16
    return id;
  }
  std::vector<devsim::SimDisk> disks() const override {
    return {devsim::SimDisk{"devsim:echo", "QJ", "ECHO DISK", "1.0", true}};
  }
  std::vector<Drive> drives() const override { return {Drive{drive_root_, "ECHO"}}; }

  // Whatever is sent to the output comes back on input 0, unchanged and as one message.
  void on_midi(std::size_t, std::span<const std::uint8_t> message) override {
    emit_midi(0, Bytes(message.begin(), message.end()));
  }
  // Plays input that the device starts by itself. It runs on the caller's thread, and a test must
  // wait for delivery.
  void push(Bytes b) { emit_midi(0, std::move(b)); }

  // Each request first passes the gate that hold() and release() control, then is answered. The
  // inner block drops the lock before the answer is built.
  Result<Bytes> on_control_in(const UsbSetup& s) override {
    {
      std::unique_lock lock(hold_mu_);
      // Set before the wait, so wait_entered() can return while this request is still blocked.
      entered_ = true;
      hold_cv_.notify_all();
      hold_cv_.wait(lock, [&] { return !hold_; });
    }
    // The answer holds the low bytes of value and index, which shows the caller that both fields
    // arrived and were not swapped.
    if (s.request_type == 0xC0 && s.request == 0x01) {
      return Bytes{static_cast<std::uint8_t>(s.value), static_cast<std::uint8_t>(s.index), 0x55};
    }
    // Other requests go to the base class. The tests rely on it to serve string descriptors and to
    // stall unknown requests.
    return SimDevice::on_control_in(s);
  }
  Result<std::size_t> on_control_out(const UsbSetup& s, std::span<const std::uint8_t> data) override {
    if (s.request == 0x02) {
      last_out_.assign(data.begin(), data.end());
      return data.size();
    }
    return SimDevice::on_control_out(s, data);
  }
  // Returns at most length bytes of what was last written. The stored data is not used up, so a
  // second read gives the same bytes.
  Result<Bytes> on_bulk_in(std::uint8_t, std::size_t length) override {
    Bytes b = bulk_;
    if (b.size() > length) b.resize(length);
    return b;
  }
  Result<std::size_t> on_bulk_out(std::uint8_t, std::span<const std::uint8_t> data) override {
    bulk_.assign(data.begin(), data.end());
    return data.size();
  }
  // Interface 0 is the only one that can be claimed. The not-found error for others lets a test
  // check that the kind of an error survives the trip.
  Status on_claim_interface(std::uint8_t n) override {
    if (n != 0) return usb_error(UsbErrorKind::kNotFound, "claim");
    return {};
  }
  Result<ScsiResult> on_scsi(const std::string& path, const ScsiCommand& c) override {
    if (c.cdb[0] == 0x12 && c.direction == ScsiDirection::kIn) {  // INQUIRY
      ScsiResult r;
      r.data_in = Bytes(36, 0);
      r.data_in[0] = 0x00;
      // Eight bytes of padded vendor and nine of product make 17, copied without a terminating
      // zero. Offset 8 is where INQUIRY data holds the vendor, and the product follows at 16.
      std::memcpy(r.data_in.data() + 8, "QJ      ECHO DISK", 17);
      return r;
    }
    return SimDevice::on_scsi(path, c);
  }

  // Call this before the request that is to be held. It also clears entered_, so that
  // wait_entered() reports that request and not an earlier one.
  void hold() {
    std::lock_guard lock(hold_mu_);
    hold_ = true;
    entered_ = false;
  }
  // Gives up after ten seconds, so a request that never arrives fails the test instead of hanging
  // it.
  bool wait_entered() {
    std::unique_lock lock(hold_mu_);
    return hold_cv_.wait_for(lock, 10s, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(hold_mu_);
    hold_ = false;
    hold_cv_.notify_all();
  }
  Bytes last_out() const { return last_out_; }

 private:
  fs::path drive_root_;
  Bytes last_out_, bulk_;
  // Guards hold_ and entered_, which the test thread and the thread serving the request both use.
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  bool hold_ = false;
  bool entered_ = false;
};

// Runs the simulator inside the test process, but reaches it through a real socket in a temporary
// directory of its own. SetUp serves one EchoDevice and connects the MIDI and USB backends to it.
class DevsimBackends : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/oskelo-devsim-be-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "drive");
    std::ofstream(dir_ / "drive" / "hello.txt") << "hi";
    socket_ = dir_ / "sim.sock";
    device_ = std::make_shared<EchoDevice>(dir_ / "drive");
    sim_.add(device_);
    // The socket has to be served before a test makes its first call, since a backend finds the
    // simulator by this path.
    ASSERT_TRUE(sim_.start(socket_).ok());
    connect(5s);
  }
  void TearDown() override {
    // Comes first: a test may end with a control request still held, and its handler has to leave
    // the wait before the simulator is stopped. The client side is then taken down, and the
    // simulator last.
    device_->release();
    midi_.reset();
    usb_.reset();
    conn_.reset();
    sim_.stop();
    std::error_code ec;
    // With an error code argument a failed clean-up does not throw out of TearDown.
    fs::remove_all(dir_, ec);
  }
  // Tests call this again to change the reply guard. It replaces the connection and both backends,
  // so devices and ports obtained earlier still belong to the old connection.
  void connect(std::chrono::milliseconds guard) {
    DevsimConnection::Options o;
    o.socket = socket_;
    o.reply_guard = guard;
    conn_ = std::make_shared<DevsimConnection>(o);
    midi_ = make_devsim_midi(conn_);
    usb_ = make_devsim_usb(conn_);
  }
  // Asks for a new list on each call, so it also tells whether the simulator can be reached. A
  // failed list, or one without exactly one device, gives a null pointer.
  std::shared_ptr<UsbDevice> the_usb_device() {
    auto list = usb_->list_devices();
    if (!list || list->size() != 1) return nullptr;
    return list->front();
  }

  fs::path dir_, socket_;
  devsim::Simulator sim_;
  std::shared_ptr<EchoDevice> device_;
  std::shared_ptr<DevsimConnection> conn_;
  std::unique_ptr<Midi> midi_;
  std::unique_ptr<Usb> usb_;
};

TEST_F(DevsimBackends, MidiPortsSysExRoundTripAndDeviceInitiatedInput) {
  const auto ins = midi_->list_inputs();
  const auto outs = midi_->list_outputs();
  ASSERT_TRUE(ins.ok());
  ASSERT_TRUE(outs.ok());
  ASSERT_EQ(ins->size(), 2u);
  EXPECT_EQ((*ins)[0].name, "Echo In");
  EXPECT_EQ((*ins)[1].name, std::nullopt);  // a port whose name cannot be read
  EXPECT_EQ((*outs)[0].name, "Echo Out");

  // Declared before the input, so it is destroyed after it and outlives the callback that writes
  // into it.
  Inbox inbox;
  auto in = midi_->open_input((*ins)[0], inbox.callback());
  ASSERT_TRUE(in.ok()) << in.error().message;
  auto out = midi_->open_output((*outs)[0]);
  ASSERT_TRUE(out.ok()) << out.error().message;
  const Bytes sysex{0xF0, 0x7D, 'Q', 'J', 0x01, 0x00, 0x7F, 0xF7};
  ASSERT_TRUE((*out)->send(sysex).ok());
  // send() returning does not mean the echo has arrived, so the test waits before it looks at the
  // inbox.
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0], sysex);

  // The device speaks on its own, from another thread.
  std::thread([&] { device_->push({0xF8}); }).join();
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.got[1], Bytes{0xF8});
}

TEST_F(DevsimBackends, LongSysExCrossesInOnePiece) {
  Inbox inbox;
  auto in = midi_->open_input((*midi_->list_inputs())[0], inbox.callback());
  auto out = midi_->open_output((*midi_->list_outputs())[0]);
  ASSERT_TRUE(in.ok());
  ASSERT_TRUE(out.ok());
  // 256 KiB of data bytes between F0 and F7. 0x55 is below 0x80, so nothing inside can be taken
  // for a status byte. The first message received must be the whole of it.
  Bytes sysex(256 * 1024, 0x55);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  ASSERT_TRUE((*out)->send(sysex).ok());
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0], sysex);
}

TEST_F(DevsimBackends, MidiOpenChecksTheNameAndOneInputOpenAtATime) {
  // Port 0 exists but goes by another name. The refusal shows that a stale list entry does not
  // open whatever port now has that number.
  MidiPortInfo stale{0, std::string("Not Echo")};
  EXPECT_FALSE(midi_->open_input(stale, [](std::span<const std::uint8_t>) {}).ok());
  Inbox inbox;
  const auto ins = midi_->list_inputs();
  auto first = midi_->open_input((*ins)[0], inbox.callback());
  ASSERT_TRUE(first.ok());
  // The first input is still in scope here and keeps the port occupied.
  const auto second = midi_->open_input((*ins)[0], inbox.callback());
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message.find("already open"), std::string::npos);
}

TEST_F(DevsimBackends, ClosedMidiInputGetsNoMoreCallbacks) {
  Inbox inbox;
  const auto ins = midi_->list_inputs();
  auto in = midi_->open_input((*ins)[0], inbox.callback());
  ASSERT_TRUE(in.ok());
  device_->push({0x90, 0x40, 0x7F});
  ASSERT_TRUE(inbox.wait_for(1));
  // Destroying the input object is what closes the port.
  in.value().reset();
  device_->push({0x80, 0x40, 0x00});
  // A reopened input on the same port sees later input only: the earlier push went nowhere.
  Inbox again;
  auto reopened = midi_->open_input((*midi_->list_inputs())[0], again.callback());
  ASSERT_TRUE(reopened.ok());
  device_->push({0xFE});
  // The first message seen must be FE. If the push made while nothing was open had been queued, 80
  // 40 00 would be at the front instead.
  ASSERT_TRUE(again.wait_for(1));
  EXPECT_EQ(again.got[0], Bytes{0xFE});
  // The callbacks run on another thread, so the direct read of got takes the inbox's own lock.
  std::lock_guard lock(inbox.mu);
  EXPECT_EQ(inbox.got.size(), 1u);
}

TEST_F(DevsimBackends, UsbDescriptorsConfigurationAndTransfers) {
  const auto dev = the_usb_device();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->bus_number(), 3);
  EXPECT_EQ(dev->device_address(), 9);
  const auto desc = dev->device_descriptor();
  ASSERT_TRUE(desc.ok());
  EXPECT_EQ(desc->vendor_id, 0x1234);
  EXPECT_EQ(desc->product_id, 0xABCD);
  EXPECT_EQ(desc->bcd_device, 0x0217);
  const auto config = dev->active_configuration();
  ASSERT_TRUE(config.ok());
  // Looks up class 0xFE, subclass 1 and protocol 2 over all alternate settings, and returns a
  // pointer into the configuration, which must stay alive while it is used.
  const UsbAltSetting* dfu = find_alt_setting(*config, 0xFE, 1, 2);
  ASSERT_NE(dfu, nullptr);
  EXPECT_EQ(dfu->alternate_setting, 1);  // found in the second alternate setting
  ASSERT_EQ(dfu->endpoints.size(), 2u);
  EXPECT_EQ(dfu->endpoints[0].address, 0x81);
  EXPECT_EQ(dfu->endpoints[0].max_packet_size, 512);

  auto h = dev->open();
  ASSERT_TRUE(h.ok());
  UsbDeviceHandle& handle = **h;
  // Value 0x12 and index 0x34 come back as the first two bytes. The reply is three bytes long
  // although eight were allowed, and it is not padded.
  const auto in = handle.control_in(0xC0, 0x01, 0x12, 0x34, 8, 1000ms);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(*in, (Bytes{0x12, 0x34, 0x55}));
  const auto out = handle.control_out(0x40, 0x02, 0, 0, Bytes{1, 2, 3}, 1000ms);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, 3u);
  EXPECT_EQ(device_->last_out(), (Bytes{1, 2, 3}));
  ASSERT_TRUE(handle.bulk_out(0x02, Bytes(1000, 0xAB), 1000ms).ok());
  // Asks for 600 of the 1000 bytes stored by the write, so the result must be cut to the requested
  // length.
  const auto bulk = handle.bulk_in(0x81, 600, 1000ms);
  ASSERT_TRUE(bulk.ok());
  EXPECT_EQ(*bulk, Bytes(600, 0xAB));
  EXPECT_TRUE(handle.claim_interface(0).ok());
  // The device itself refuses interface 1, so this kind has passed through the socket as part of
  // an error reply.
  EXPECT_EQ(usb_error_kind(handle.claim_interface(1).error()), UsbErrorKind::kNotFound);
  EXPECT_TRUE(handle.set_alt_setting(0, 1).ok());
  EXPECT_TRUE(handle.release_interface(0).ok());

  // The name contains a character outside the 16-bit range, so the conversion from UTF-16 has to
  // join a surrogate pair.
  const auto product = read_string_descriptor_utf8(handle, 2, 100ms);
  ASSERT_TRUE(product.ok()) << product.error().message;
  EXPECT_EQ(*product, "\u00C9cho \U0001D11E");
  // An unknown request stalls, and the kind survives the seam.
  const auto stalled = handle.control_in(0xC0, 0x77, 0, 0, 8, 1000ms);
  ASSERT_FALSE(stalled.ok());
  // A stall is reported as a pipe error, both as a kind and in the libusb name within the message.
  EXPECT_EQ(usb_error_kind(stalled.error()), UsbErrorKind::kPipe);
  EXPECT_NE(stalled.error().message.find("LIBUSB_ERROR_PIPE"), std::string::npos);
}

TEST_F(DevsimBackends, RefusedOpensKeepTheirKinds) {
  for (const auto& [fault, kind] : {std::pair{devsim::kFaultUsbOpenAccess, UsbErrorKind::kAccess},
                                    std::pair{devsim::kFaultUsbOpenNotFound, UsbErrorKind::kNotFound}}) {
    auto d = std::make_shared<EchoDevice>(dir_);
    // Removes the fixture's device, because the_usb_device() accepts a list of exactly one.
    sim_.clear();
    d->add_fault(fault);
    sim_.add(d);
    const auto dev = the_usb_device();
    // The device is still listed. Only opening it fails, and the kind of that failure has to match
    // the fault.
    ASSERT_NE(dev, nullptr);
    const auto h = dev->open();
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(usb_error_kind(h.error()), kind);
  }
}

TEST_F(DevsimBackends, FailingUsbListIsAnError) {
  // This fault is set on the simulator, not on a device, and makes the list call itself fail. The
  // caller must get an error and not an empty list.
  sim_.add_fault(devsim::kFaultUsbListFails);
  const auto list = usb_->list_devices();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(usb_error_kind(list.error()), UsbErrorKind::kIo);
}

TEST_F(DevsimBackends, ScsiDrivesAndPipes) {
  auto scsi = make_devsim_scsi(conn_);
  const auto disks = scsi->list_disks();
  ASSERT_TRUE(disks.ok());
  ASSERT_EQ(disks->size(), 1u);
  EXPECT_EQ((*disks)[0].product, "ECHO DISK");
  auto disk = scsi->open((*disks)[0].path);
  ASSERT_TRUE(disk.ok());
  ScsiCommand inquiry;
  // Byte 4 of the six-byte INQUIRY command is the allocation length. It agrees with data_in_length
  // below, 36 in both.
  inquiry.cdb = {0x12, 0, 0, 0, 36, 0};
  inquiry.cdb_length = 6;
  inquiry.direction = ScsiDirection::kIn;
  inquiry.data_in_length = 36;
  const auto r = (*disk)->execute(inquiry);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 0);
  ASSERT_EQ(r->data_in.size(), 36u);
  EXPECT_EQ(std::string(r->data_in.begin() + 8, r->data_in.begin() + 25), "QJ      ECHO DISK");
  ScsiCommand unknown;
  unknown.cdb = {0xC7};
  const auto bad = (*disk)->execute(unknown);
  ASSERT_TRUE(bad.ok());  // a refused command is an answer, not a transport error
  // Status 2 is CHECK CONDITION, and the low four bits of sense byte 2 hold the sense key, here 5
  // for an illegal request. A caller has to look at the status even when the call succeeded.
  EXPECT_EQ(bad->status, 2);
  ASSERT_GE(bad->sense.size(), 14u);
  EXPECT_EQ(bad->sense[2] & 0x0F, 0x05);
  EXPECT_FALSE(scsi->open("devsim:nothing").ok());

  auto drives = make_devsim_drives(conn_);
  const auto list = drives->list_removable();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].label, "ECHO");
  // The root is a real directory on this machine, so the file is read directly and not through the
  // socket.
  std::ifstream f((*list)[0].root / "hello.txt");
  std::string text;
  f >> text;
  EXPECT_EQ(text, "hi");

  auto pipes = make_devsim_pipes(conn_);
  // A name that would lead out of the pipe directory is refused, and so is a connection to a name
  // that nobody has created.
  EXPECT_FALSE(pipes->create("../escape").ok());
  EXPECT_FALSE(pipes->connect("nobody-here").ok());
  auto reader = pipes->create("fit-progress");
  ASSERT_TRUE(reader.ok());
  EXPECT_FALSE(pipes->create("fit-progress").ok());  // the name is taken
  {
    // The writer lives only in this inner block. Closing it at the end of the block is what lets
    // the reader come to the end of its data.
    auto writer = pipes->connect("fit-progress");
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->write(Bytes{'4', '2'}).ok());
  }
  Bytes got;
  for (;;) {
    const auto chunk = (*reader)->read(1, 5000ms);
    ASSERT_TRUE(chunk.ok()) << chunk.error().message;
    // An empty chunk marks the end of the stream. The loop collects whatever arrives until then,
    // so it does not depend on how the two bytes are split.
    if (chunk->empty()) break;
    got.insert(got.end(), chunk->begin(), chunk->end());
  }
  EXPECT_EQ(got, (Bytes{'4', '2'}));
}

// The simulator goes away while a call waits for its answer: the call fails at once with a
// clear error, later calls on the old handles fail too, and a fresh list connects again.
TEST_F(DevsimBackends, SimulatorDisappearingMidCallFailsTheCallAtOnce) {
  connect(60s);  // a hang would far outlast the test's bounded wait below
  const auto dev = the_usb_device();
  ASSERT_NE(dev, nullptr);
  auto h = dev->open();
  ASSERT_TRUE(h.ok());
  // The hold must be in place before the request starts, or the device could answer before the
  // connection is dropped.
  device_->hold();
  auto pending = std::async(std::launch::async,
                            [&] { return (*h)->control_in(0xC0, 0x01, 0, 0, 8, 1000ms); });
  // Waits until the request is inside the device's handler, so the drop surely happens in the
  // middle of the call.
  ASSERT_TRUE(device_->wait_entered());
  sim_.drop_connections();
  // Ten seconds is far below the reply guard of 60, so a result within this time cannot come from
  // the guard.
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  const auto r = pending.get();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("lost"), std::string::npos) << r.error().message;
  // A lost connection is reported in USB terms as a device that is gone.
  EXPECT_EQ(usb_error_kind(r.error()), UsbErrorKind::kNoDevice);
  device_->release();

  // The handle belonged to the lost connection.
  EXPECT_FALSE((*h)->control_in(0xC0, 0x01, 0, 0, 8, 1000ms).ok());
  // A new list reaches the simulator on a new connection.
  EXPECT_NE(the_usb_device(), nullptr);
}

// A simulator that stops answering fails the call after the reply guard.
TEST_F(DevsimBackends, SimulatorThatStopsAnsweringFailsAfterTheGuard) {
  // A short guard makes the call fail quickly. It replaces the fixture's connection with its
  // five-second guard.
  connect(200ms);
  const auto dev = the_usb_device();
  ASSERT_NE(dev, nullptr);
  auto h = dev->open();
  ASSERT_TRUE(h.ok());
  device_->hold();
  // In libusb a timeout of 0 means no limit, so the reply guard is what has to end this call. The
  // request stays held until TearDown releases it.
  const auto r = (*h)->control_in(0xC0, 0x01, 0, 0, 8, 0ms);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("no reply"), std::string::npos) << r.error().message;
}

// A restarted simulator is picked up by the next call.
TEST_F(DevsimBackends, ReconnectsToARestartedSimulator) {
  // Makes a successful call first, so that the stop breaks a connection that was really in use.
  ASSERT_NE(the_usb_device(), nullptr);
  sim_.stop();
  const auto gone = usb_->list_devices();
  ASSERT_FALSE(gone.ok());
  // With nothing serving the socket the message is "cannot reach". A connection that breaks during
  // a call says "lost" instead.
  EXPECT_NE(gone.error().message.find("cannot reach"), std::string::npos) << gone.error().message;
  // The simulator returns on the same path, and the same backend object finds it without a call to
  // connect().
  ASSERT_TRUE(sim_.start(socket_).ok());
  EXPECT_NE(the_usb_device(), nullptr);
}

// The version handshake: a simulator of another protocol version is refused with a clear text.
TEST(DevsimHandshake, OtherProtocolVersionIsRefused) {
  // Uses a hand-written server in place of the Simulator class, so that it can give a refusal of
  // its own choosing.
  char tmpl[] = "/tmp/oskelo-devsim-hs-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path path = fs::path(tmpl) / "v2.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array, so the socket path has to stay short. The /tmp prefix takes
  // care of that.
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the client is created. Its connection then waits in the queue even if
  // the server thread has not reached accept() yet.
  ASSERT_EQ(listen(fd, 1), 0);
  std::thread server([fd] {
    const int c = accept(fd, nullptr, nullptr);
    char buf[512];
    (void)!read(c, buf, sizeof buf);
    // A reply is one JSON object ended by a newline. The write below sends one byte less than the
    // array, leaving out the terminating zero.
    const char reply[] = "{\"id\":0,\"ok\":false,\"error\":\"VERSION\",\"message\":\"version 2 only\"}\n";
    (void)!write(c, reply, sizeof reply - 1);
    close(c);
  });
  DevsimConnection::Options o;
  o.socket = path;
  auto conn = std::make_shared<DevsimConnection>(o);
  const auto r = make_devsim_usb(conn)->list_devices();
  // Joined before any further assertion. A failing ASSERT returns from the test, and destroying a
  // thread that is still joinable would end the whole program.
  server.join();
  close(fd);
  fs::remove_all(tmpl);
  ASSERT_FALSE(r.ok());
  // The server's own text speaks of version 2. The client must add the version it speaks itself,
  // 1, so that the user sees both sides.
  EXPECT_NE(r.error().message.find("protocol version 1"), std::string::npos) << r.error().message;
}

// The oskelo-devsim process: a device that makes it drop the connection mid-call, then the
// process killed outright.
TEST(DevsimProcess, DroppedAndKilledSimulatorFailCallsAtOnce) {
  char tmpl[] = "/tmp/oskelo-devsim-proc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/sim.sock";
  // The fault makes the process drop the connection when its USB device is opened. Listing the
  // device still works.
  std::vector<std::string> args{OSKELO_DEVSIM_PATH, "--socket", path, "--device", "darnok:dfu",
                                "--fault", "vanish-on-usb-open"};
  // The entries point into the strings of args, so args must not change before the spawn. The list
  // has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, which the test uses to learn when the simulator
  // is ready.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end. If the child exits without printing, read() then
  // returns 0 and the assertion fails, where an open copy would make it wait forever.
  close(out[1]);
  char line[128] = {};
  ASSERT_GT(read(out[0], line, sizeof line - 1), 0);  // "serving ..." once it listens
  close(out[0]);

  DevsimConnection::Options o;
  o.socket = path;
  o.reply_guard = 60s;
  auto conn = std::make_shared<DevsimConnection>(o);
  auto usb = make_devsim_usb(conn);
  auto list = usb->list_devices();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  // Opens on another thread so that the wait can be bounded. Ten seconds against a guard of 60
  // shows that the drop was noticed and the guard did not run out.
  auto opened = std::async(std::launch::async, [&] { return (*list)[0]->open(); });
  ASSERT_EQ(opened.wait_for(10s), std::future_status::ready);
  const auto h = opened.get();
  ASSERT_FALSE(h.ok());
  EXPECT_NE(h.error().message.find("lost"), std::string::npos) << h.error().message;

  kill(pid, SIGKILL);
  int status = 0;
  // Waits until the process has really ended, so the call below cannot still reach it.
  waitpid(pid, &status, 0);
  const auto after = usb->list_devices();
  ASSERT_FALSE(after.ok());
  // The killed process leaves no one serving the path, so the attempt to connect again fails with
  // "cannot reach" and not with "lost".
  EXPECT_NE(after.error().message.find("cannot reach"), std::string::npos) << after.error().message;
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace oskelo::platform
