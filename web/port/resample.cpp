// zorvel_media's rate conversion for the web build (libsamplerate is not
// available to Emscripten here): a band-limited windowed-sinc interpolator,
// Kaiser window (beta 9.6, ~96 dB stop band), 64 zero crossings a side, cut
// off at 0.95 of the lower Nyquist frequency. Output length in * ratio, as
// libsamplerate's src_simple gives.
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvel_media {
namespace {

constexpr int kZeros = 64;
constexpr double kBeta = 9.6, kPi = 3.14159265358979323846;

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

bool convert_rate(const stereo_buffer& in, int from_rate, int to_rate, stereo_buffer& out, std::string& error) {
  if (from_rate == to_rate) {
    out = in;
    return true;
  }
  if (from_rate <= 0 || to_rate <= 0) {
    error = "cannot convert " + std::to_string(from_rate) + " Hz to " + std::to_string(to_rate) + " Hz";
    return false;
  }
  const double ratio = double(to_rate) / double(from_rate);
  const double cutoff = 0.95 * std::min(1.0, ratio);  // of the input's Nyquist frequency
  const double half = kZeros / cutoff;                // filter half-width in input samples
  // The window, tabulated over |u| in [0, 1] (linear interpolation between entries).
  constexpr int kTable = 8192;
  std::vector<double> window(kTable + 2);
  for (int k = 0; k <= kTable + 1; ++k) {
    const double u = std::min(1.0, double(k) / kTable);
    window[size_t(k)] = bessel_i0(kBeta * std::sqrt(1 - u * u)) / bessel_i0(kBeta);
  }
  const long n_in = long(in.frames());
  out = stereo_buffer(size_t(std::lround(double(n_in) * ratio)));
  for (size_t j = 0; j < out.frames(); ++j) {
    const double t = double(j) / ratio;  // position in input samples
    const long first = long(std::ceil(t - half)), last = long(std::floor(t + half));
    double l = 0, r = 0;
    for (long i = std::max(first, 0L); i <= std::min(last, n_in - 1); ++i) {
      const double x = double(i) - t, u = x / half;
      const double sinc = x == 0 ? 1.0 : std::sin(kPi * cutoff * x) / (kPi * cutoff * x);
      const double at = std::fabs(u) * kTable, frac = at - std::floor(at);
      const size_t k = size_t(at);
      const double w = cutoff * sinc * (window[k] + frac * (window[k + 1] - window[k]));
      l += w * in.l[size_t(i)];
      r += w * in.r[size_t(i)];
    }
    out.l[j] = float(l);
    out.r[j] = float(r);
  }
  return true;
}

}  // namespace zorvel_media
