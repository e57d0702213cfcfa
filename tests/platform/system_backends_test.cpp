// The system backends on a machine without a MIDI sequencer, a USB bus or SCSI generic devices
// (ours): empty lists at once and nothing printed. FIFO pipes work wherever we run.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "captured_stderr.h"

#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using oskelo::testing::captured_stderr;

// Skipped where the sequencer node exists, since real ports could then be listed and the
// empty-list checks would no longer hold. Elsewhere, listing must succeed with an empty result,
// while opening must come back as an error.
TEST(SystemMidi, NoSequencerMeansNoPortsAndNoOutput) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a MIDI sequencer";
  auto midi = make_rtmidi_midi();
  // ASSERT_ macros return from the enclosing function, here the lambda, so a failed one still lets
  // captured_stderr() restore the descriptor and the check of `err` still runs.
  const std::string err = captured_stderr([&] {
    const auto ins = midi->list_inputs();
    const auto outs = midi->list_outputs();
    ASSERT_TRUE(ins.ok());
    ASSERT_TRUE(outs.ok());
    EXPECT_TRUE(ins->empty());
    EXPECT_TRUE(outs->empty());
    EXPECT_FALSE(midi->open_output(MidiPortInfo{0, std::string("x")}).ok());
    EXPECT_FALSE(midi->open_input(MidiPortInfo{0, std::string("x")}, [](auto) {}).ok());
  });
  EXPECT_EQ(err, "");
}

// A backend that opens every input it is asked for, as a MIDI system that lets several clients
// share a port does, and fails the ones it is told to.
class SharingMidi final : public Midi {
 public:
  // The handle carries nothing and SharingMidi keeps no record of it, so a refused second open can
  // only come from the wrapper under test.
  struct Input final : MidiInput {};
  Result<std::vector<MidiPortInfo>> list_inputs() override { return std::vector<MidiPortInfo>{}; }
  Result<std::vector<MidiPortInfo>> list_outputs() override { return std::vector<MidiPortInfo>{}; }
  Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port, MidiInputCallback) override {
    // Counted before the refusal below, so `opens` is the number of calls that reached this
    // backend, failed ones included.
    ++opens;
    // The leading test matters for nameless ports: two empty optionals compare equal, so without
    // it an unset fail_name would refuse every port that has no name.
    if (fail_name && port.name == fail_name) return Error("the system refused");
    return std::unique_ptr<MidiInput>(std::make_unique<Input>());
  }
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo&) override { return Error("no outputs"); }
  int opens = 0;
  std::optional<std::string> fail_name;
};

TEST(ExclusiveMidiInputs, AnInputPortOpensOnceUntilItIsClosed) {
  auto owned = std::make_unique<SharingMidi>();
  // Taken before ownership moves into the wrapper; moving the unique_ptr leaves the object in
  // place, so the test can still read `opens` and set `fail_name` through it.
  SharingMidi& system = *owned;
  const auto midi = with_exclusive_inputs(std::move(owned));
  const auto open = [&](MidiPortInfo port) { return midi->open_input(port, [](auto) {}); };
  const MidiPortInfo a{0, std::string("Device A 20:0")};
  const MidiPortInfo b{1, std::string("Device B 24:0")};

  // Kept in a variable because the handle inside the result is what holds the port.
  auto first = open(a);
  ASSERT_TRUE(first.ok());
  const auto second = open(a);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, kMidiInputAlreadyOpen);
  EXPECT_EQ(system.opens, 1);  // the system never saw the second open
  // The result is a temporary, so this handle is closed again at the end of the statement; the
  // same goes for the other opens written inside an EXPECT.
  EXPECT_TRUE(open(b).ok());
  // Destroys the handle but not the result around it; that alone must free the port for the next
  // open.
  first.value().reset();
  EXPECT_TRUE(open(a).ok());

  // A port the system refused is not held; nameless ports are told apart by index.
  system.fail_name = "Device C";
  // The system's own message must come through unchanged, and the same port must open below once
  // the refusal is lifted.
  EXPECT_EQ(open({2, std::string("Device C")}).error().message, "the system refused");
  system.fail_name.reset();
  EXPECT_TRUE(open({2, std::string("Device C")}).ok());
  auto nameless = open({3, std::nullopt});
  ASSERT_TRUE(nameless.ok());
  EXPECT_FALSE(open({3, std::nullopt}).ok());
  EXPECT_TRUE(open({4, std::nullopt}).ok());
}

TEST(SystemUsb, NoBusMeansNoDevicesAndNoOutput) {
  if (access("/dev/bus/usb", F_OK) == 0) GTEST_SKIP() << "this machine has a USB bus";
  auto usb = make_libusb_usb();
  const std::string err = captured_stderr([&] {
    const auto list = usb->list_devices();
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
  });
  EXPECT_EQ(err, "");
}

TEST(SystemScsi, ListsNothingHereAndOpensOnlyScsiGenericNodes) {
  auto scsi = make_sg_scsi();
  // Only the listing depends on what the machine has; the path checks below run everywhere.
  if (access("/sys/class/scsi_generic", F_OK) != 0) {
    const auto disks = scsi->list_disks();
    ASSERT_TRUE(disks.ok());
    EXPECT_TRUE(disks->empty());
  }
  // Compares the whole message, so a path that was handed to the system and failed there, which
  // reads "cannot open ...", does not count as refused.
  const auto refused = [&](const std::string& path) {
    const auto opened = scsi->open(path);
    return !opened.ok() && opened.error().message == "not a SCSI generic device: " + path;
  };
  EXPECT_TRUE(refused("/etc/passwd"));
  // Begins like a generic node but leads elsewhere, so matching the start of the path is not
  // enough.
  EXPECT_TRUE(refused("/dev/sg0/../../etc/passwd"));
  EXPECT_TRUE(refused("/dev/sda"));
  // A generic node itself gets as far as the system's open (absent here, so that fails).
  const auto node = scsi->open("/dev/sg250");
  ASSERT_FALSE(node.ok());
  // rfind() from position 0 can match only at the start, which makes this a prefix test; the
  // reason after it is the system's and is left open.
  EXPECT_EQ(node.error().message.rfind("cannot open /dev/sg250: ", 0), 0u) << node.error().message;
}

// What is mounted differs between machines, so an empty list passes too; each drive that is listed
// must have a root.
TEST(SystemDrives, ListsWithoutFailing) {
  auto drives = make_mount_table_drives();
  const auto list = drives->list_removable();
  ASSERT_TRUE(list.ok());
  for (const Drive& d : *list) EXPECT_FALSE(d.root.empty());
}

TEST(FifoPipes, BytesArriveAndTheWriterClosingEndsTheStream) {
  auto pipes = make_fifo_pipes();
  // The process id keeps test processes running at the same time from meeting on one name.
  const std::string name = "test-" + std::to_string(getpid());
  auto reader = pipes->create(name);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  EXPECT_FALSE(pipes->create(name).ok());
  // Writing needs its own thread: a pipe buffers a limited amount, so the writer may have to wait
  // until the loop below reads. `w` is destroyed when the lambda ends, and that closing is what
  // ends the stream.
  std::thread writer([&] {
    auto w = pipes->connect(name);
    ASSERT_TRUE(w.ok()) << w.error().message;
    for (std::uint8_t i = 0; i < 100; ++i) ASSERT_TRUE((*w)->write(Bytes(1000, i)).ok());
  });
  Bytes got;
  // An empty chunk means the end of the stream, while a timeout is an error, so a stalled writer
  // fails the test instead of passing for a finished one.
  for (;;) {
    const auto chunk = (*reader)->read(4096, 10000ms);
    ASSERT_TRUE(chunk.ok()) << chunk.error().message;
    if (chunk->empty()) break;
    got.insert(got.end(), chunk->begin(), chunk->end());
  }
  writer.join();
  ASSERT_EQ(got.size(), 100000u);
  // Write number i fills 1000 bytes with the value i, so the last byte, at 99 * 1000 + 999, must
  // be 99.
  EXPECT_EQ(got[99999], 99);
}

TEST(FifoPipes, ReadBeforeAnyWriterTimesOutInsteadOfEnding) {
  auto pipes = make_fifo_pipes();
  auto reader = pipes->create("lonely-" + std::to_string(getpid()));
  ASSERT_TRUE(reader.ok());
  // An empty successful read would look like the end of the stream to a loop such as the one
  // above, so waiting in vain must give an error.
  const auto r = (*reader)->read(16, 50ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "pipe read timed out");
}

TEST(FifoPipes, WriterOutlivingItsReaderGetsAnErrorNotASignal) {
  auto pipes = make_fifo_pipes();
  const std::string name = "gone-" + std::to_string(getpid());
  auto reader = pipes->create(name);
  ASSERT_TRUE(reader.ok());
  auto writer = pipes->connect(name);
  ASSERT_TRUE(writer.ok());
  // Closes the only reader while the writer stays connected. By default such a write raises
  // SIGPIPE, which would end the test process before the check below is reached.
  reader.value().reset();
  EXPECT_FALSE((*writer)->write(Bytes(10, 1)).ok());
  EXPECT_FALSE(pipes->connect(name).ok());  // the name went with the reader
}

TEST(PipeNames, OnlyPlainNamesAreAccepted) {
  for (const char* ok : {"a", "fit-progress", "job_1.out", "A-Z.09"}) EXPECT_TRUE(is_valid_pipe_name(ok)) << ok;
  // Dots are fine inside a name, but "." and ".." alone are not, as they have a meaning of their
  // own in paths.
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a b", "x\n", "\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_pipe_name(bad)) << bad;
  }
  EXPECT_FALSE(is_valid_pipe_name(std::string(65, 'a')));
}

}  // namespace
}  // namespace oskelo::platform
