#include "nam/fit_job.h"

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "nam/import_progress.h"
#include "nam/work_folders.h"
#include "platform/thread.h"
#include "seal/sealed_frame.h"

namespace oskelo::nam {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPipeBuffer = 64000;
constexpr std::size_t kEngineErrorCapacity = 8192;
constexpr auto kReadSlice = 100ms;
// How long the reader still waits for bytes once the fit has returned: a relayed pipe may
// still be delivering the frame the engine wrote just before.
constexpr auto kAfterFit = 5s;

Error code(const char* c, ErrorKind kind = ErrorKind::io) { return Error(kind, c); }

Status check(std::span<const std::uint8_t> frame) {
  const seal::SealStatus s = seal::check_frame(frame);
  if (s == seal::SealStatus::ok) return {};
  return Error(ErrorKind::bad_reply, std::string(seal::status_text(s)));
}

// Closes the engine's side on its behalf, so that a reader still waiting sees an empty stream.
void release_reader(const std::string& name) {
  auto writer = platform::pipes().connect(name);
  (void)writer;
}

}  // namespace

Result<FrameBytes> read_fit_result_pipe(platform::PipeReader& pipe, const std::atomic<bool>& fit_over) {
  FrameBytes frame;
  auto waited_after_fit = std::chrono::steady_clock::duration::zero();
  for (;;) {
    auto chunk = pipe.read(kPipeBuffer, std::chrono::duration_cast<std::chrono::milliseconds>(kReadSlice));
    if (!chunk) {
      if (chunk.error().kind == ErrorKind::timeout) {
        if (fit_over.load() && (waited_after_fit += kReadSlice) >= kAfterFit) return code("E_2013");
        continue;
      }
      return code(frame.empty() ? "E_2013" : "E_2014");
    }
    if (chunk->empty()) break;  // the writer closed
    frame.insert(frame.end(), chunk->begin(), chunk->end());
    wipe_bytes(chunk->data(), chunk->size());
  }
  OSK_TRY_STATUS(check(frame));
  return frame;
}

Result<FrameBytes> spawn_fit_job(std::span<const float> input, std::uint32_t input_rate,
                                 std::span<const float> output, std::uint32_t output_rate,
                                 const FitSettings& s, FitEntry fit) {
  const std::string name = unique_job_name(kPipeNamePrefix);
  auto created = platform::pipes().create(name);
  if (!created) return code("E_2011");
  std::unique_ptr<platform::PipeReader> pipe = std::move(created).value();
  auto path = pipe->writer_path();
  if (!path) return code("E_2011");

  std::atomic<bool> fit_over{false};
  std::optional<Result<FrameBytes>> read;
  std::thread reader;
  try {
    reader = platform::start_thread("fit-result", [&] {
      try {
        read.emplace(read_fit_result_pipe(*pipe, fit_over));
      } catch (...) {
        read.emplace(code("E_2015"));
      }
    });
  } catch (const std::system_error&) {
    return code("E_2012");  // the pipe goes with `pipe`
  }

  std::optional<Error> failed;
  if (input.empty() || output.empty()) {
    failed = code("E_7001", ErrorKind::invalid_argument);
  } else if (!is_valid_utf8(*path)) {
    failed = code("E_7002", ErrorKind::invalid_argument);
  } else if (path->find('\0') != std::string::npos) {
    failed = code("E_7003", ErrorKind::invalid_argument);
  } else {
    std::array<char, kEngineErrorCapacity> error{};
    FitProgressRange range;
    const std::int32_t rc =
        fit(input.data(), input.size(), static_cast<std::int32_t>(input_rate), output.data(), output.size(),
            static_cast<std::int32_t>(output_rate), path->c_str(), static_cast<std::int32_t>(s.sample_rate),
            static_cast<std::int32_t>(s.epochs), static_cast<std::int32_t>(s.iterations_per_epoch),
            static_cast<std::int32_t>(s.segment_length), static_cast<std::int32_t>(s.batch_size), s.learning_rate,
            static_cast<std::int32_t>(s.normalize_mode), s.knob1, s.knob2, s.knob3, s.knob4, s.knob5, s.knob6,
            &range, &fit_progress_callback, error.data(), error.size());
    wipe_bytes(error.data(), error.size());
    if (rc != 0) failed = code("E_7004");
  }
  if (failed) release_reader(name);
  fit_over.store(true);
  reader.join();
  if (failed) return *failed;
  if (!read) return code("E_2015");
  return std::move(*read);
}

}  // namespace oskelo::nam
