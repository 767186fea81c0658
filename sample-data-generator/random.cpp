/*
 * Turns a seed and a stream id into a repeatable sequence of 64-bit words and shapes those words
 * into the distributions the generator draws from. The constructor fills the state through
 * splitmix64, next() advances it, and the other draws all reduce to next(). WeightedPicker and
 * apportion both work from weight lists: one picks an index at random, the other divides a total
 * without randomness. Since each draw moves the shared state, results depend on the order of
 * calls.
 */
#include "random.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace velk::sampledata {
namespace {

// Advances the caller's state on each call, so successive calls give different words and the four
// words of an Rng can't all be zero, a state xoshiro would never leave.
uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k must be 1 to 63; 0 would shift by 64, which is undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Rng::Rng(uint64_t seed, RngStream stream) {
  // Multiplying by an odd constant keeps distinct stream ids distinct for one seed.
  uint64_t state = seed ^ (static_cast<uint64_t>(stream) * 0xD1B54A32D192ED03ull);
  for (auto& word : s_) word = splitmix64(state);
}

uint64_t Rng::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  // Saved before s_[1] changes below; the result above also needs the old value.
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53 and never
// rounds up to 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Rng::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

// Takes the high half of the 128-bit product: with n = 10, a draw of 2^63 gives 5. It costs one
// draw whatever n is.
uint64_t Rng::below(uint64_t n) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
}

// Needs lo <= hi. between(4, 9) adds below(6), which is 0 to 5, to 4.
int Rng::between(int lo, int hi) {
  return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo) + 1));
}

bool Rng::chance(double p) { return uniform() < p; }

double Rng::normal() {
  // Box-Muller; 1 - uniform() keeps the logarithm's argument in (0, 1].
  const double u = 1.0 - uniform();
  // A separate statement fixes the order of the two draws.
  const double v = uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

// Even on a log scale, so the median is the geometric mean: 100 for the range 10 to 1000.
double Rng::logUniform(double lo, double hi) {
  return std::exp(uniform(std::log(lo), std::log(hi)));
}

double Rng::lognormal(double median, double sigma) { return median * std::exp(sigma * normal()); }

WeightedPicker::WeightedPicker(const std::vector<double>& weights) {
  cdf_.reserve(weights.size());
  double sum = 0;
  for (double w : weights) {
    // Negative weights count as 0, so the sums never fall, as the binary search in pick()
    // requires.
    sum += std::max(0.0, w);
    cdf_.push_back(sum);
  }
}

// Needs at least one weight. Weights {1, 0, 3} give sums {1, 1, 4}; a target of 1 lands on index
// 2, so the zero weight is never chosen.
size_t WeightedPicker::pick(Rng& rng) const {
  const double target = rng.uniform() * cdf_.back();
  auto it = std::upper_bound(cdf_.begin(), cdf_.end(), target);
  // With all weights zero no sum exceeds the target, and the last index is returned.
  if (it == cdf_.end()) --it;
  return static_cast<size_t>(it - cdf_.begin());
}

std::vector<double> zipfWeights(size_t n, double exponent) {
  std::vector<double> weights(n);
  for (size_t i = 0; i < n; ++i) weights[i] = 1.0 / std::pow(static_cast<double>(i + 1), exponent);
  return weights;
}

// A total of 10 over weights {1, 1, 1} floors to 3 each, and the one left over goes to index 0,
// giving {4, 3, 3}.
std::vector<int64_t> apportion(int64_t total, const std::vector<double>& weights) {
  std::vector<int64_t> parts(weights.size(), 0);
  const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
  if (sum <= 0 || total <= 0) return parts;
  std::vector<double> remainders(weights.size());
  int64_t given = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const double share = static_cast<double>(total) * std::max(0.0, weights[i]) / sum;
    parts[i] = static_cast<int64_t>(std::floor(share));
    remainders[i] = share - static_cast<double>(parts[i]);
    given += parts[i];
  }
  std::vector<size_t> order(weights.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
  for (size_t k = 0; given < total && k < order.size(); ++k) {
    // A zero weight must keep a zero part; planDays relies on this for days off.
    if (weights[order[k]] <= 0) continue;
    ++parts[order[k]];
    ++given;
  }
  return parts;
}

}  // namespace velk::sampledata
