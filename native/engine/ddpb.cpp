// The DDPB writer.
#include "engine/ddpb.h"

#include <bit>
#include <cstring>

#include "engine/engine_error.h"

namespace oskelo::engine {
namespace {

// Serialises the fitted amp model by appending to one growing byte buffer, with nothing patched in
// afterwards. The small put helpers fix the byte order, the record writers build filters, layer
// stacks, tensors and bands from them, and write_ddpb calls these in the payload's order. Sizes
// held in the model pass a range check before they are narrowed to 16 bits. The first refusal ends
// the write and is returned, with the bytes appended so far still in the buffer, so a caller
// should use the buffer only after success.
void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

// Low byte first whatever the host's own order: 0x1234 is appended as 34 12.
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Narrows to float first, then emits the bit pattern as an integer, so floats share the integer
// byte order: 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
void put_f32(Bytes& out, double v) { put_u32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v))); }

// Takes the size as 64 bits so that the check sees the true value; 65536 cast straight to 16 bits
// would become 0 and be written as an empty dimension.
Result<std::uint16_t> dimension(std::int64_t d) {
  if (d < 1 || d > 65535) return engine_error("payload: a dimension outside 1..65535");
  return static_cast<std::uint16_t>(d);
}

// Writes no count of its own, so the caller must have put the dimensions in front.
void put_values(Bytes& out, const ParameterEntry& p) {
  for (double v : p.values) put_f32(out, v);
}

}  // namespace

void write_ddpb_filter(Bytes& out, const FilterStage& stage) {
  const std::array<double, 4> v = stage.physical_values();
  put_u8(out, static_cast<std::uint8_t>(stage.kind()));
  for (double x : v) put_f32(out, x);
}

Status write_ddpb_matrix(Bytes& out, const ParameterEntry& p) {
  if (p.shape.empty() || p.shape.size() > 2) return engine_error("payload: a tensor of neither one nor two dimensions");
  // Both dimensions are checked before either is written, so a refusal here adds nothing to the
  // buffer. A shape of {8} is written as 8, 1.
  OSK_TRY(const std::uint16_t rows, dimension(p.shape[0]));
  OSK_TRY(const std::uint16_t cols, dimension(p.shape.size() == 2 ? p.shape[1] : 1));
  put_u16(out, rows);
  put_u16(out, cols);
  put_values(out, p);
  return {};
}

Status write_ddpb_vector(Bytes& out, const ParameterEntry& p) {
  if (p.shape.size() != 1) return engine_error("payload: a vector of more than one dimension");
  OSK_TRY(const std::uint16_t n, dimension(p.shape[0]));
  put_u16(out, n);
  put_values(out, p);
  return {};
}

Status write_ddpb_layers(Bytes& out, const LayerStack& stack) {
  // The count goes through the same check, so a stack without layers is refused.
  OSK_TRY(const std::uint16_t count, dimension(static_cast<std::int64_t>(stack.layers().size())));
  put_u16(out, count);
  for (const auto& layer : stack.layers()) {
    put_u8(out, static_cast<std::uint8_t>(layer->kind()));
    switch (layer->kind()) {
      // The cast to DenseLayer relies on kind() alone. Weights must be two-dimensional here,
      // whereas write_ddpb_matrix would also take a one-dimensional tensor.
      case LayerKind::dense: {
        const auto& dense = static_cast<const DenseLayer&>(*layer);
        const ParameterEntry& w = dense.weights();
        const ParameterEntry& b = dense.bias();
        if (w.shape.size() != 2) return engine_error("payload: dense weights not two-dimensional");
        OSK_TRY(const std::uint16_t rows, dimension(w.shape[0]));
        OSK_TRY(const std::uint16_t cols, dimension(w.shape[1]));
        put_u16(out, rows);
        put_u16(out, cols);
        put_values(out, w);
        OSK_TRY_STATUS(write_ddpb_vector(out, b));
        break;
      }
      case LayerKind::leaky:
        put_f32(out, static_cast<const LeakyLayer&>(*layer).slope());
        break;
      // No values to write: the kind byte above is the whole record.
      case LayerKind::sigmoid:
        break;
      case LayerKind::stack:
        return engine_error("payload: a nested layer stack");
    }
  }
  return {};
}

Status write_ddpb_band(Bytes& out, const GruBand& band) {
  // Each list carries its own count, and dimension() makes an empty list an error.
  for (const FilterList* list : {&band.first(), &band.second()}) {
    OSK_TRY(const std::uint16_t count, dimension(static_cast<std::int64_t>(list->stages().size())));
    put_u16(out, count);
    for (const FilterStage& s : list->stages()) write_ddpb_filter(out, s);
  }
  const GruCell& g = band.gru();
  OSK_TRY_STATUS(write_ddpb_matrix(out, g.input_weights()));
  OSK_TRY_STATUS(write_ddpb_matrix(out, g.recurrent_weights()));
  OSK_TRY_STATUS(write_ddpb_vector(out, g.input_bias()));
  return write_ddpb_vector(out, g.recurrent_bias());
}

Status write_ddpb(const AmpModel& model, const Knobs& knobs, double level_scale, std::int32_t align_lag, Bytes& out) {
  const PreampSection& pre = model.preamp();
  out.insert(out.end(), {'D', 'D', 'P', 'B'});
  put_u16(out, kDdpbVersion);
  put_u32(out, static_cast<std::uint32_t>(model.sample_rate()));
  put_u16(out, static_cast<std::uint16_t>(knobs.k.size()));
  for (std::size_t j = 0; j < knobs.k.size(); ++j) put_f32(out, knobs.mapped(static_cast<int>(j)));
  // The cast keeps a negative lag's two's complement bits: -1 is written as FF FF FF FF, and
  // reading the field as signed gives it back.
  put_u32(out, static_cast<std::uint32_t>(align_lag));
  put_f32(out, level_scale);
  OSK_TRY(const std::uint16_t stages, dimension(model.stage_count()));
  put_u16(out, stages);
  // Each range end is one float, the first element, even where the parameter holds a value for
  // every stage.
  put_f32(out, pre.pre_gain_low->values[0]);
  put_f32(out, pre.pre_gain_high->values[0]);
  put_f32(out, pre.post_gain_low->values[0]);
  put_f32(out, pre.post_gain_high->values[0]);

  OSK_TRY_STATUS(write_ddpb_layers(out, pre.network));
  // The bands follow one another without a count; their number is the stage count written in the
  // header.
  for (const GruBand& band : pre.stages) OSK_TRY_STATUS(write_ddpb_band(out, band));

  const ToneSection& tone = model.tone();
  put_u16(out, static_cast<std::uint16_t>(tone.filters.size()));
  for (const FilterStage& s : tone.filters) write_ddpb_filter(out, s);
  OSK_TRY_STATUS(write_ddpb_layers(out, tone.network));
  put_f32(out, tone.gain_low->values[0]);
  put_f32(out, tone.gain_high->values[0]);

  const TiltSection& tilt = model.tilt();
  // The shelves and the two power bands are fixed-size arrays, so no count precedes them, unlike
  // the tone filters above.
  for (const FilterStage& s : tilt.shelves) write_ddpb_filter(out, s);
  put_f32(out, tilt.depth_db);

  const PowerSection& power = model.power();
  write_ddpb_filter(out, power.presence);
  OSK_TRY_STATUS(write_ddpb_layers(out, power.network));
  for (const GruBand& band : power.bands) OSK_TRY_STATUS(write_ddpb_band(out, band));
  put_f32(out, power.presence_low->values[0]);
  put_f32(out, power.presence_high->values[0]);
  put_f32(out, power.drive);

  const OutputSection& output = model.output();
  OSK_TRY_STATUS(write_ddpb_matrix(out, output.gru.input_weights()));
  OSK_TRY_STATUS(write_ddpb_matrix(out, output.gru.recurrent_weights()));
  OSK_TRY_STATUS(write_ddpb_vector(out, output.gru.input_bias()));
  OSK_TRY_STATUS(write_ddpb_vector(out, output.gru.recurrent_bias()));
  for (const FilterStage& s : output.filters) write_ddpb_filter(out, s);
  put_f32(out, output.gain->values[0]);
  return {};
}

}  // namespace oskelo::engine
