// The DFU-family SysEx link: a pair of MIDI ports chosen by name, the input handler that
// collects the device's frames, and the request exchange with its time-out; and the session in
// which one operation opens the link, uses it for all its requests and closes it again.
//
//   OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
//   OSK_TRY(DfuFamilyReply r, session.link().request(DFU_FAMILY_CMD_INFO, {}, timeouts::kInfo));
//
// A command the device does not answer is sent without waiting; the switch to the boot loader
// does so and ends the session, whose ports the device is about to leave:
//
//   OSK_TRY_STATUS(session.link().send(DFU_FAMILY_CMD_ENTER_DFU, {}));
//
// There is no cached connection and no lock between operations. Two operations at the same time
// each open the same ports, and the second fails at once on the input port, which the MIDI
// system opens only once, with the MIDI system's text; so the requests of an upload are never
// interleaved with another operation's. The ports are chosen afresh for every session, so a
// device that was unplugged and plugged in again, or a better-named one that appeared, is used.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/result.h"
#include "dfu_family/frame.h"
#include "dfu_family/ports.h"
#include "platform/midi.h"
#include "sysex/assembler.h"

namespace oskelo::dfu_family {

class DfuFamilyLink {
 public:
  // Opens the input port (with the input handler) and then the output port. A failed open gives
  // the MIDI system's text, for example when another program holds the input port.
  static Result<std::unique_ptr<DfuFamilyLink>> open(const DfuFamilyPorts& ports);
  ~DfuFamilyLink();
  DfuFamilyLink(const DfuFamilyLink&) = delete;
  DfuFamilyLink& operator=(const DfuFamilyLink&) = delete;

  // One exchange: drops the frames still waiting (replies to earlier requests), sends the
  // request and waits at most `timeout` for a frame of the same command. Frames of other
  // commands are skipped. "e" for a failed send (transport_lost), a malformed frame of this
  // command (bad_reply), or no reply in time (timeout). A reply with a non-zero status is a
  // successful exchange: the caller judges it.
  Result<DfuFamilyReply> request(std::uint8_t command, ByteView payload, Duration timeout);

  // Sends a request without waiting for any reply ("e", transport_lost, when the send fails).
  Status send(std::uint8_t command, ByteView payload);

  const DfuFamilyPorts& ports() const { return ports_; }

  // Longest message the input keeps: the longest reply is a slot record of 29 bytes, a few dozen
  // bytes on the wire; a message that grows past this has lost its F7.
  static constexpr std::size_t kMaxMessage = 4096;

 private:
  // What the input handler shares with the requests: the assembly buffer and the queue of
  // complete frames. The handler runs on the system's MIDI thread.
  struct Inbox {
    std::mutex assembly_mutex;
    sysex::Assembler assembler{&has_dfu_family_header, kMaxMessage};
    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<Bytes> queue;
  };
  // The input handler: one delivery of bytes. A message may span deliveries; all complete
  // frames of one delivery enter the queue together.
  static void input(Inbox& inbox, ByteView bytes);

  DfuFamilyLink(DfuFamilyPorts ports, std::shared_ptr<Inbox> inbox) : ports_(std::move(ports)), inbox_(std::move(inbox)) {}

  DfuFamilyPorts ports_;
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<platform::MidiInput> in_;
  std::unique_ptr<platform::MidiOutput> out_;
};

// One operation's link. Opening lists the MIDI ports, chooses the best output and input
// (find_dfu_family_ports) and opens them: "e" (not_connected) when no port names a DFU-family
// device, the MIDI system's text when a port does not open (another session or another program
// holds the input). Dropping the session closes both ports.
class DfuFamilySession {
 public:
  static Result<DfuFamilySession> open();
  DfuFamilySession(DfuFamilySession&&) noexcept = default;
  DfuFamilySession& operator=(DfuFamilySession&&) = delete;

  DfuFamilyLink& link() { return *link_; }

 private:
  explicit DfuFamilySession(std::unique_ptr<DfuFamilyLink> link) : link_(std::move(link)) {}

  std::unique_ptr<DfuFamilyLink> link_;
};

}  // namespace oskelo::dfu_family
