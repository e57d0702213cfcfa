// Sealing and writing the fitted model.
#include "engine/fit_export.h"

#include <cstdio>
#include <memory>

#include "engine/engine_error.h"
#include "seal/sealed_frame.h"

namespace oskelo::engine {

Result<Bytes> seal_model_frame(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return engine_error("export: an empty payload");
  seal::Bytes sealed;
  const seal::SealStatus status = seal::seal_frame(payload, sealed);
  Bytes frame(sealed.begin(), sealed.end());
  wipe_bytes(sealed.data(), sealed.size());
  if (status != seal::SealStatus::ok) return engine_error("export: " + std::string(seal::status_text(status)));
  return frame;
}

Status export_fitted_model(const AmpModel& model, const Knobs& knobs, double level_scale, std::int32_t align_lag,
                           const char* path) {
  if (!path || !*path) return engine_error("export: no output path");
  Bytes frame;
  {
    Bytes payload;
    OSK_TRY_STATUS(write_ddpb(model, knobs, level_scale, align_lag, payload));
    OSK_TRY(frame, seal_model_frame(payload));
  }  // the payload is wiped here, before the file is opened
  const auto close = [](std::FILE* f) { std::fclose(f); };
  std::unique_ptr<std::FILE, decltype(close)> file(std::fopen(path, "wb"), close);
  if (!file) return engine_error("export: cannot open the output");
  // Unbuffered, so that no copy of the frame waits in a stream buffer: one write of the whole.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const std::size_t written = std::fwrite(frame.data(), 1, frame.size(), file.get());
  if (written != frame.size() || std::ferror(file.get())) return engine_error("export: the write failed");
  if (std::fclose(file.release()) != 0) return engine_error("export: the write failed");
  return {};
}

}  // namespace oskelo::engine
