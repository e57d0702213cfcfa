// The writer path of a pipe whose channel is not a file (the devsim backend's): a FIFO in this
// process's private pipe folder, and a thread that hands what a writer puts into it on to a
// writer of the channel. It connects to the channel when the first bytes (or the end) arrive,
// and closes it when the FIFO's writer has closed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "platform/pipes.h"

namespace oskelo::platform {

class FifoRelay {
 public:
  using Connect = std::function<Result<std::unique_ptr<PipeWriter>>()>;

  // A relay for the channel `name`, connecting through `connect`.
  static Result<std::unique_ptr<FifoRelay>> start(std::string_view name, Connect connect);
  // Stops the thread (a relay that has not seen its writer yet never connects) and removes the
  // FIFO.
  ~FifoRelay();
  FifoRelay(const FifoRelay&) = delete;
  FifoRelay& operator=(const FifoRelay&) = delete;

  const std::string& path() const { return path_; }

 private:
  FifoRelay(std::string path, int fifo, int wake, Connect connect)
      : path_(std::move(path)), fifo_(fifo), wake_(wake), connect_(std::move(connect)) {}
  void run();

  std::string path_;
  int fifo_;
  int wake_;
  Connect connect_;
  std::thread thread_;
};

}  // namespace oskelo::platform
