// Drum commands carried by the hub: the hub's own request calls do the framing, matching,
// waiting and retrying; a drum command is a hub command whose number is the drum id.
#include "drums/drum_request.h"

#include "pirodaxe/hub.h"

namespace oskelo::drums {

Result<DrumReply> drum_request_retry(std::uint8_t id, ByteView payload, std::chrono::milliseconds timeout,
                                     unsigned tries) {
  OSK_TRY(pirodaxe::HubAnswer answer, pirodaxe::hub_request_retry(id, payload, timeout, tries));
  return DrumReply{answer.status, std::move(answer.payload)};
}

Result<DrumReply> drum_exchange(const DrumCommand& command, ByteView payload) {
  pirodaxe::hub_init_once();
  return drum_request_retry(command.id, payload, command.timeout, command.tries);
}

Result<Bytes> drum_exchange_ok(const DrumCommand& command, ByteView payload) {
  OSK_TRY(DrumReply reply, drum_exchange(command, payload));
  if (reply.status != pirodaxe::kHubStatusOk) return err_e(ErrorKind::refused);
  return std::move(reply.payload);
}

}  // namespace oskelo::drums
