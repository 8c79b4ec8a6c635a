#pragma once
// One build of a kernel for one instruction set. Each kernel lists the builds this processor can
// run, the portable one first and the fastest last; the program runs the last, and the tests run
// them all against the first.

#include <span>

template <typename Function>
struct KernelVariant {
  const char* name;
  Function function;
};

template <typename Function>
using KernelVariants = std::span<const KernelVariant<Function>>;
