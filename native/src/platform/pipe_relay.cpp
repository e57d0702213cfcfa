#include "platform/pipe_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/wiping_allocator.h"
#include "platform/system_backends.h"
#include "platform/thread.h"

namespace oskelo::platform {

Result<std::unique_ptr<FifoRelay>> FifoRelay::start(std::string_view name, Connect connect) {
  const auto& folder = private_pipe_folder();
  if (folder.empty()) return Error(ErrorKind::io, "no folder for pipes");
  const std::string path = (folder / ("relay-" + std::string(name))).string();
  if (::mkfifo(path.c_str(), 0600) != 0) {
    return Error(ErrorKind::io, "mkfifo " + path + ": " + std::strerror(errno));
  }
  // Open before the path is handed out, so that a writer's open does not wait for a reader.
  const int fifo = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (fifo < 0 || wake < 0) {
    const Error e(ErrorKind::io, "pipe relay: " + std::string(std::strerror(errno)));
    if (fifo >= 0) ::close(fifo);
    if (wake >= 0) ::close(wake);
    ::unlink(path.c_str());
    return e;
  }
  std::unique_ptr<FifoRelay> relay(new FifoRelay(path, fifo, wake, std::move(connect)));
  try {
    relay->thread_ = start_thread("pipe-relay", [r = relay.get()] { r->run(); });
  } catch (const std::system_error&) {
    return Error(ErrorKind::io, "pipe relay: no thread");
  }
  return relay;
}

FifoRelay::~FifoRelay() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(fifo_);
  ::close(wake_);
  ::unlink(path_.c_str());
}

void FifoRelay::run() {
  std::unique_ptr<PipeWriter> writer;
  bool broken = false;
  std::array<std::uint8_t, 16384> buf{};
  for (;;) {
    pollfd p[2] = {{fifo_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Linux reports POLLHUP on a FIFO only after a writer has come and gone, so this waits for
    // the writer rather than seeing an end before it.
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN) != 0) break;
    const ssize_t n = ::read(fifo_, buf.data(), buf.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (!writer && !broken) {
      auto connected = connect_();
      if (connected) {
        writer = std::move(connected).value();
      } else {
        broken = true;  // the bytes are drained and dropped; the reader sees no writer
      }
    }
    if (n <= 0) break;  // the FIFO's writer has closed (or the FIFO failed): end the stream
    if (writer && !writer->write(std::span(buf.data(), static_cast<std::size_t>(n)))) {
      writer.reset();
      broken = true;
    }
  }
  wipe_bytes(buf.data(), buf.size());
  writer.reset();  // closing ends the stream at the reader
}

}  // namespace oskelo::platform
