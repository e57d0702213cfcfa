#include "kt730/request.h"

namespace oskelo::kt730 {

Result<Kt730Reply> request_ok(const Requester& request, std::uint8_t command, ByteView payload,
                              std::chrono::milliseconds timeout) {
  OSK_TRY(Kt730Reply reply, request(command, payload, timeout));
  if (reply.status != 0) return err_e(ErrorKind::refused);
  return reply;
}

}  // namespace oskelo::kt730
