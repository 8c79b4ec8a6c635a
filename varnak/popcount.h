#pragma once
// '1' counts over bit-packed haplotype rows.

#include <cstddef>
#include <cstdint>

#include "kernel_variant.h"

int32_t count_ones(const uint64_t* bits, size_t words);
int32_t count_joint_ones(const uint64_t* a, const uint64_t* b, size_t words);

// The builds of count_joint_ones this processor can run.
using JointOnesCount = int32_t (*)(const uint64_t* a, const uint64_t* b, size_t words);
KernelVariants<JointOnesCount> joint_ones_variants();
