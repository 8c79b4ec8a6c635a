#include "popcount.h"

// The portable build has no popcount instruction: pick the widest one the processor has, once.
namespace {

__attribute__((always_inline)) inline int32_t joint_ones(const uint64_t* a, const uint64_t* b, size_t words) {
  int64_t count = 0;
  for (size_t i = 0; i < words; ++i) count += __builtin_popcountll(a[i] & b[i]);
  return static_cast<int32_t>(count);
}

__attribute__((target("avx512f,avx512vpopcntdq"))) int32_t joint_ones_avx512(const uint64_t* a, const uint64_t* b,
                                                                            size_t words) {
  return joint_ones(a, b, words);
}
__attribute__((target("popcnt"))) int32_t joint_ones_popcnt(const uint64_t* a, const uint64_t* b, size_t words) {
  return joint_ones(a, b, words);
}
int32_t joint_ones_portable(const uint64_t* a, const uint64_t* b, size_t words) { return joint_ones(a, b, words); }

using JointCount = int32_t (*)(const uint64_t*, const uint64_t*, size_t);

JointCount pick_joint_count() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vpopcntdq")) return joint_ones_avx512;
  if (__builtin_cpu_supports("popcnt")) return joint_ones_popcnt;
  return joint_ones_portable;
}

}  // namespace

int32_t count_joint_ones(const uint64_t* a, const uint64_t* b, size_t words) {
  static const JointCount joint_count = pick_joint_count();
  return joint_count(a, b, words);
}

int32_t count_ones(const uint64_t* bits, size_t words) { return count_joint_ones(bits, bits, words); }
