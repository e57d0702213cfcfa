// The pipe seam: a named, one-shot byte channel. One side creates it and reads until the other
// side, which connected by name, has written its bytes and closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo::platform {

// The reading end. Destroying it removes the name.
class PipeReader {
 public:
  virtual ~PipeReader() = default;
  // The next bytes (at most `max_bytes`), waiting at most `timeout` of real time (a pipe is fed
  // by another thread doing real work, not by a device). An empty result means end of stream:
  // a writer connected and has closed. Time-out is the error "pipe read timed out" of kind
  // timeout.
  virtual Result<std::vector<std::uint8_t>> read(std::size_t max_bytes,
                                                 std::chrono::milliseconds timeout) = 0;
  // A path in the file system through which a writer that opens files by name (the engine
  // writes its result to a path) reaches this channel: opening it for writing connects, the
  // bytes written arrive here, and closing it ends the stream. Only this process's user can
  // open it.
  virtual Result<std::string> writer_path() = 0;
};

// The writing end. Destroying it closes the stream, which the reader sees as its end.
class PipeWriter {
 public:
  virtual ~PipeWriter() = default;
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

class Pipes {
 public:
  virtual ~Pipes() = default;
  // Creates the channel `name` (letters, digits, '.', '_' and '-'; 1 to 64 bytes; not "." or
  // ".."); fails when the name is taken or invalid.
  virtual Result<std::unique_ptr<PipeReader>> create(std::string_view name) = 0;
  // Connects to the channel `name`, which must exist.
  virtual Result<std::unique_ptr<PipeWriter>> connect(std::string_view name) = 0;
};

// Whether `name` is acceptable as a pipe name (see Pipes::create).
bool is_valid_pipe_name(std::string_view name);

// The process-wide pipe backend, chosen once at first use.
Pipes& pipes();

}  // namespace oskelo::platform
