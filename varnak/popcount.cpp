#include "popcount.h"

// The portable build has no popcount instruction; pick it at run time where the processor has it.
__attribute__((target_clones("popcnt", "default")))
int32_t count_ones(const uint64_t* bits, size_t words) {
  int64_t count = 0;
  for (size_t i = 0; i < words; ++i) count += __builtin_popcountll(bits[i]);
  return static_cast<int32_t>(count);
}

__attribute__((target_clones("popcnt", "default")))
int32_t count_joint_ones(const uint64_t* a, const uint64_t* b, size_t words) {
  int64_t count = 0;
  for (size_t i = 0; i < words; ++i) count += __builtin_popcountll(a[i] & b[i]);
  return static_cast<int32_t>(count);
}
