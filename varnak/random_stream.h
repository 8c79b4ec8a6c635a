#pragma once
// The run's one random stream: MT19937 seeded by init_by_array with the one-word key {seed},
// giving uniforms (a 32-bit output divided by 2^32) and Box-Muller normal deviates.

#include <cstdint>
#include <random>

class RandomStream {
 public:
  explicit RandomStream(uint32_t seed);

  uint32_t next_u32() { return static_cast<uint32_t>(engine_()); }

  // The next `count` standard normal deviates: deviate i is sqrt(-2 ln u[2i]) * sin(2 pi u[2i+1])
  // from consecutive uniforms.
  void gaussian(double* out, int32_t count);

 private:
  std::mt19937 engine_;
};
