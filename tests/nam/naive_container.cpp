/*
 * Computes a model's output by running each convolution over whole channels, with nothing carried
 * over between calls. The signal is padded with zeros in front; convolutions can only shorten what
 * they read, and signals of different length are added with their last frames lined up. Layer
 * arrays run in order: x hands the residual signal on, while head holds the summed activated
 * outputs and starts the next array's sum. The head scale, the optional head layers and the output
 * gain follow, in that order.
 */
#include "naive_container.h"

#include <cmath>

namespace oskelo::nam::testing {
namespace {

using Planar = std::vector<std::vector<double>>;  // channels of frames

double act(const NamActivation& a, double v) {
  switch (a.kind) {
    case NamActivationKind::tanh: return std::tanh(v);
    case NamActivationKind::relu: return v > 0 ? v : 0;
    case NamActivationKind::sigmoid: return 1 / (1 + std::exp(-v));
    case NamActivationKind::leaky_relu: return v >= 0 ? v : v * a.slope;
  }
  return v;
}

// out[o][t] = bias[o] + sum over i, tap of w(o, i, tap) * x[i][t + tap * dilation]. The frame
// count is given, not read from x, since a stage may have no channels at all.
Planar conv(const NamConv& c, const Planar& x, std::size_t x_frames, std::size_t dilation) {
  // A kernel of 3 at dilation 4 spans 9 frames, so 20 frames in give 12 out. The counts are
  // unsigned, so x must be at least as long as the span.
  const std::size_t frames = x_frames - (c.kernel - 1) * dilation;
  Planar out(c.out, std::vector<double>(frames, 0.0));
  for (std::size_t o = 0; o < c.out; ++o) {
    for (std::size_t t = 0; t < frames; ++t) {
      double s = c.bias.empty() ? 0.0 : c.bias[o];
      for (std::size_t i = 0; i < c.in; ++i) {
        for (std::size_t k = 0; k < c.kernel; ++k) s += c.w(o, i, k) * x[i][t + k * dilation];
      }
      out[o][t] = s;
    }
  }
  return out;
}

Planar last_frames(const Planar& x, std::size_t n) {
  Planar out;
  for (const auto& row : x) out.emplace_back(row.end() - static_cast<std::ptrdiff_t>(n), row.end());
  return out;
}

}  // namespace

std::vector<double> naive_container_forward(const NamModel& m, std::span<const float> signal) {
  // Kernel 3 at dilations 1 and 2 with a head kernel of 1 needs 2 + 4 + 0 = 6 zeros. With one
  // array the output is then exactly as long as the signal.
  std::size_t pad = 0;
  for (const NamLayerArray& a : m.arrays) {
    for (const NamLayer& l : a.layers) pad += (l.kernel - 1) * l.dilation;
    pad += a.head_rechannel.kernel - 1;
  }
  std::vector<double> s(pad, 0.0);
  s.insert(s.end(), signal.begin(), signal.end());
  Planar x{s};
  std::size_t x_frames = s.size();
  Planar head;
  std::size_t head_frames = 0;
  bool have_head = false;
  for (const NamLayerArray& a : m.arrays) {
    std::size_t extent = 0;
    for (const NamLayer& l : a.layers) extent += (l.kernel - 1) * l.dilation;
    const std::size_t t_out = x_frames - extent;
    x = conv(a.rechannel, x, x_frames, 1);
    Planar acc;
    if (have_head) acc = last_frames(head, t_out);
    for (const NamLayer& l : a.layers) {
      Planar z = conv(l.dilated, x, x_frames, l.dilation);
      const std::size_t f = x_frames - (l.kernel - 1) * l.dilation;
      for (std::size_t o = 0; o < z.size(); ++o) {
        // The mix-in reads the raw signal, not x; the offset s.size() - f pairs the last frame of
        // z with the last sample.
        for (std::size_t t = 0; t < f; ++t) z[o][t] += l.mixin.w(o, 0, 0) * s[s.size() - f + t];
      }
      Planar activated(l.bottleneck, std::vector<double>(f));
      for (std::size_t c = 0; c < l.bottleneck; ++c) {
        for (std::size_t t = 0; t < f; ++t) {
          // A gated layer's convolution must give 2 * bottleneck channels: the second half,
          // activated, multiplies the first.
          activated[c][t] = l.gated ? act(l.primary, z[c][t]) * act(l.secondary, z[l.bottleneck + c][t])
                                    : act(l.primary, z[c][t]);
        }
      }
      const Planar r = conv(l.one_by_one, activated, f, 1);
      Planar next = last_frames(x, f);
      for (std::size_t c = 0; c < next.size(); ++c) {
        for (std::size_t t = 0; t < f; ++t) next[c][t] += r[c][t];
      }
      x = next;
      x_frames = f;
      const Planar tail = last_frames(activated, t_out);
      // Later arrays already hold the previous head output here, so their first layer adds to it.
      if (acc.empty()) {
        acc = tail;
      } else {
        for (std::size_t c = 0; c < acc.size(); ++c) {
          for (std::size_t t = 0; t < t_out; ++t) acc[c][t] += tail[c][t];
        }
      }
    }
    head = conv(a.head_rechannel, acc, t_out, 1);
    head_frames = t_out - (a.head_rechannel.kernel - 1);
    have_head = true;
  }
  // The scale has to come before the head layers, since their activations are not linear.
  for (auto& row : head) {
    for (double& v : row) v *= m.head_scale;
  }
  if (m.head) {
    for (const NamHeadLayer& h : m.head->layers) {
      for (auto& row : head) {
        for (double& v : row) v = act(h.activation, v);
      }
      head = conv(h.conv, head, head_frames, 1);
    }
  }
  std::vector<double> out = head[0];
  for (double& v : out) v *= m.output_gain;
  return out;
}

}  // namespace oskelo::nam::testing
