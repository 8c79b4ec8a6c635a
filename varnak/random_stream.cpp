#include "random_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

constexpr std::size_t kStateWords = 624;

// A seed sequence for std::mt19937::seed that hands over the state of the reference MT19937
// seeded by init_by_array with a one-word key. The engine copies these words unchanged, so its
// outputs are those of the reference generator from the first draw on.
class InitByArraySeed {
 public:
  using result_type = uint32_t;

  explicit InitByArraySeed(uint32_t key) : key_(key) {}

  template <typename Iterator>
  void generate(Iterator first, Iterator last) const {
    const std::array<uint32_t, kStateWords> state = initial_state();
    for (std::size_t i = 0; first != last && i < kStateWords; ++first, ++i) {
      *first = state[i];
    }
  }

 private:
  std::array<uint32_t, kStateWords> initial_state() const {
    std::array<uint32_t, kStateWords> mt{};
    // init_genrand(19650218)
    mt[0] = 19650218u;
    for (uint32_t i = 1; i < kStateWords; ++i) {
      mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    }
    // The key-mixing loops; with one key word, j stays 0.
    std::size_t i = 1;
    for (std::size_t k = kStateWords; k > 0; --k) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key_;
      ++i;
      if (i >= kStateWords) {
        mt[0] = mt[kStateWords - 1];
        i = 1;
      }
    }
    for (std::size_t k = kStateWords - 1; k > 0; --k) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
      ++i;
      if (i >= kStateWords) {
        mt[0] = mt[kStateWords - 1];
        i = 1;
      }
    }
    mt[0] = 0x80000000u;  // the most significant bit is 1: the state is never all zero
    return mt;
  }

  uint32_t key_;
};

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

RandomStream::RandomStream(uint32_t seed) {
  InitByArraySeed sequence(seed);
  engine_.seed(sequence);
}

void RandomStream::gaussian(double* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const double u1 = static_cast<double>(next_u32()) * 0x1p-32;
    const double u2 = static_cast<double>(next_u32()) * 0x1p-32;
    const double a = -2.0 * std::log(u1);
    const double r = std::sqrt(a);
    const double s = std::sin(kTwoPi * u2);
    out[i] = r * s;
  }
}
