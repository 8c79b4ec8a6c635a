#include "popcount.h"

// The portable x86-64 build has no popcount instruction: the widest one the processor has is
// picked once.
namespace {

__attribute__((always_inline)) inline int32_t joint_ones(const uint64_t* a, const uint64_t* b, size_t words) {
  int64_t count = 0;
  for (size_t i = 0; i < words; ++i) count += __builtin_popcountll(a[i] & b[i]);
  return static_cast<int32_t>(count);
}

// Each build starts a 64-byte line, so that its short loop never straddles two instruction fetch
// lines by the luck of the link order, which was seen to cost a fifth of its speed.
__attribute__((aligned(64))) int32_t joint_ones_portable(const uint64_t* a, const uint64_t* b, size_t words) {
  return joint_ones(a, b, words);
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512vpopcntdq"), aligned(64))) int32_t joint_ones_avx512(const uint64_t* a,
                                                                                        const uint64_t* b,
                                                                                        size_t words) {
  return joint_ones(a, b, words);
}
__attribute__((target("popcnt"), aligned(64))) int32_t joint_ones_popcnt(const uint64_t* a, const uint64_t* b,
                                                                         size_t words) {
  return joint_ones(a, b, words);
}
#endif

}  // namespace

KernelVariants<JointOnesCount> joint_ones_variants() {
  examine_processor();
  static const auto variants = runnable_variants<JointOnesCount>({
      {"portable", joint_ones_portable, true},
#if defined(__x86_64__)
      {"popcnt", joint_ones_popcnt, __builtin_cpu_supports("popcnt") != 0},
      {"avx512vpopcntdq", joint_ones_avx512, __builtin_cpu_supports("avx512vpopcntdq") != 0},
#endif
  });
  return variants;
}

int32_t count_joint_ones(const uint64_t* a, const uint64_t* b, size_t words) {
  static const JointOnesCount fastest = fastest_variant(joint_ones_variants());
  return fastest(a, b, words);
}

int32_t count_ones(const uint64_t* bits, size_t words) { return count_joint_ones(bits, bits, words); }
