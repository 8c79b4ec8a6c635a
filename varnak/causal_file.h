#pragma once
// The causal file: per data line a causal SNP's index and one relative risk per RR set.

#include <cstdint>
#include <span>

#include "input_file.h"

struct CausalShape {
  int32_t lines = 0;    // C: data lines
  int32_t rr_sets = 0;  // R: relative risks on every data line
};

// Checks that every data line carries the same number of relative risks, at least one, each a
// positive number.
CausalShape check_causal_file(InputFile& file);

// Fills causal_index with each line's 0-based SNP index, checking that the indices never decrease
// and lie within the reference file's SNPs.
void read_causal_indices(InputFile& file, int64_t snps, std::span<int32_t> causal_index);
