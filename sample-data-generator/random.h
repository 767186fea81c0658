// Deterministic randomness for the generator: xoshiro256** seeded through
// splitmix64, plus the few distributions the generator draws from. Every
// consumer gets its own stream (seed, stream id), so adding draws to one part
// of the data never shifts the values of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::sampledata {

// Stream ids; fixed numbers so a seed keeps meaning the same data.
enum class RngStream : uint64_t {
  Catalog = 1,
  Days = 2,
  Sessions = 3,
  Rows = 4,
  Keystrokes = 5,
  Mouse = 6,
  Live = 7,
};

class Rng {
 public:
  Rng(uint64_t seed, RngStream stream);

  uint64_t next();
  double uniform();                      // [0, 1)
  double uniform(double lo, double hi);  // [lo, hi)
  uint64_t below(uint64_t n);            // [0, n); n > 0
  int between(int lo, int hi);           // [lo, hi], inclusive
  bool chance(double p);
  double normal();                          // mean 0, deviation 1
  double logUniform(double lo, double hi);  // lo, hi > 0
  double lognormal(double median, double sigma);

 private:
  uint64_t s_[4];
};

// Picks indices with probability proportional to the weights given.
class WeightedPicker {
 public:
  WeightedPicker() = default;
  explicit WeightedPicker(const std::vector<double>& weights);

  // True when there is nothing to pick (no weights, or all zero).
  bool empty() const { return cdf_.empty() || cdf_.back() <= 0; }
  size_t pick(Rng& rng) const;

 private:
  std::vector<double> cdf_;
};

// 1/rank^exponent for ranks 1..n.
std::vector<double> zipfWeights(size_t n, double exponent);

// Splits `total` into whole parts proportional to the weights (largest
// remainder; ties go to the lower index). All zeros when the weights sum to 0.
std::vector<int64_t> apportion(int64_t total, const std::vector<double>& weights);

}  // namespace velk::sampledata
