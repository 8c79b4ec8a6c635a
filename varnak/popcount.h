#pragma once
// '1' counts over bit-packed haplotype rows.

#include <cstddef>
#include <cstdint>

int32_t count_ones(const uint64_t* bits, size_t words);
int32_t count_joint_ones(const uint64_t* a, const uint64_t* b, size_t words);
