#include "sampling.h"

#include <cstdlib>

#include "file_helpers.h"

void draw_samples(int32_t lines, std::span<int32_t> samples) {
  // A scaled quotient rather than a remainder: the position follows the generator's high bits.
  const double scale = 2147483648.0 / static_cast<double>(lines);
  for (int32_t& sample : samples) {
    const double value = static_cast<double>(std::rand());
    sample = static_cast<int32_t>(value / scale);
  }
  std::qsort(samples.data(), samples.size(), sizeof(int32_t), compare_int);
}
