// The DFU-family link and the session of one operation.
#include "dfu_family/link.h"

#include <utility>

#include "platform/clock.h"

namespace oskelo::dfu_family {
namespace {

platform::Clock& clk() { return platform::clock(); }

}  // namespace

Result<std::unique_ptr<DfuFamilyLink>> DfuFamilyLink::open(const DfuFamilyPorts& ports) {
  auto inbox = std::make_shared<Inbox>();
  std::unique_ptr<DfuFamilyLink> link(new DfuFamilyLink(ports, inbox));
  // The handler keeps the inbox alive on its own: the input may deliver until it is closed.
  OSK_TRY(link->in_, platform::midi().open_input(ports.input, [inbox](ByteView bytes) { input(*inbox, bytes); }));
  OSK_TRY(link->out_, platform::midi().open_output(ports.output));
  return link;
}

DfuFamilyLink::~DfuFamilyLink() {
  in_.reset();  // the handler is not running once this returns
  out_.reset();
}

void DfuFamilyLink::input(Inbox& inbox, ByteView bytes) {
  std::vector<Bytes> complete;
  {
    std::lock_guard lock(inbox.assembly_mutex);
    inbox.assembler.feed(bytes, [&](const Bytes& message) { complete.push_back(message); });
  }
  if (complete.empty()) return;
  {
    std::lock_guard lock(inbox.queue_mutex);
    for (Bytes& m : complete) inbox.queue.push_back(std::move(m));
  }
  inbox.queue_cv.notify_all();
}

Status DfuFamilyLink::send(std::uint8_t command, ByteView payload) {
  if (!out_->send(dfu_family_link_frame(command, payload))) return err_e(ErrorKind::transport_lost);
  return {};
}

Result<DfuFamilyReply> DfuFamilyLink::request(std::uint8_t command, ByteView payload, Duration timeout) {
  {
    std::lock_guard lock(inbox_->queue_mutex);
    inbox_->queue.clear();
  }
  OSK_TRY_STATUS(send(command, payload));
  const auto deadline = clk().now() + timeout;
  std::unique_lock lock(inbox_->queue_mutex);
  for (;;) {
    if (!clk().wait_until(lock, inbox_->queue_cv, deadline, [&] { return !inbox_->queue.empty(); })) {
      if (clk().now() >= deadline) break;
      continue;
    }
    const Bytes frame = std::move(inbox_->queue.front());
    inbox_->queue.pop_front();
    if (auto reply = match_dfu_family_reply(frame, command)) return std::move(*reply);
  }
  return err_e(ErrorKind::timeout);
}

Result<DfuFamilySession> DfuFamilySession::open() {
  auto outputs = platform::midi().list_outputs();
  auto inputs = platform::midi().list_inputs();
  auto ports = outputs && inputs ? find_dfu_family_ports(*outputs, *inputs) : Result<DfuFamilyPorts>(err_e());
  if (!ports) return err_e(ErrorKind::not_connected);
  OSK_TRY(std::unique_ptr<DfuFamilyLink> link, DfuFamilyLink::open(*ports));
  return DfuFamilySession(std::move(link));
}

}  // namespace oskelo::dfu_family
