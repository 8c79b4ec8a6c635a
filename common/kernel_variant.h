#pragma once
// One build of a kernel for one instruction set. Each kernel lists the builds this processor can
// run, the portable one first and the fastest last; the program runs the last, and the tests run
// them all against the first.

#include <initializer_list>
#include <span>
#include <vector>

template <typename Function>
struct KernelVariant {
  const char* name;
  Function function;
};

template <typename Function>
using KernelVariants = std::span<const KernelVariant<Function>>;

// A build and whether this processor can run it. The check is the caller's, since
// __builtin_cpu_supports takes only a string literal.
template <typename Function>
struct KernelCandidate {
  const char* name;
  Function function;
  bool runnable;
};

// Reads this processor's features, which __builtin_cpu_supports then reports; call it before the
// checks, in case they run before the constructors that would read them.
inline void examine_processor() {
#if defined(__x86_64__)
  __builtin_cpu_init();
#endif
}

// The candidates this processor can run, in the order given.
template <typename Function>
std::vector<KernelVariant<Function>> runnable_variants(std::initializer_list<KernelCandidate<Function>> candidates) {
  std::vector<KernelVariant<Function>> runnable;
  for (const auto& candidate : candidates) {
    if (candidate.runnable) runnable.push_back({candidate.name, candidate.function});
  }
  return runnable;
}

template <typename Function>
constexpr Function fastest_variant(KernelVariants<Function> variants) {
  return variants.back().function;
}
