#pragma once
// LD between the window's tags, and between the causal SNP and each tag: signed Pearson
// correlations of '1'-allele indicators over the K haplotypes, from integer counts.

#include <cmath>
#include <cstdint>

struct TagWindow;

// The diagonal of the LD matrix: slightly above 1 keeps the factorisation away from zero pivots
// when tags are in perfect LD.
inline constexpr double kLdDiagonal = 1.0000000001;

// double(K - count) * double(count), formed once for the later member of each pair.
inline double ld_row_factor(int32_t count, int32_t haplotypes) {
  return static_cast<double>(haplotypes - count) * static_cast<double>(count);
}

// The correlation of rows i (the later one, with '1' count count_i and factor row_factor_i) and j,
// which share `joint` '1' alleles. 0.0 when either row is monomorphic.
inline double ld_entry(int32_t joint, int32_t count_i, int32_t count_j, int32_t haplotypes,
                       double row_factor_i) {
  if (count_i == 0 || count_j == 0 || haplotypes - count_i == 0 || haplotypes - count_j == 0) return 0.0;
  const double numerator = static_cast<double>(joint) * static_cast<double>(haplotypes) -
                           static_cast<double>(count_j) * static_cast<double>(count_i);
  const double spread = (row_factor_i * static_cast<double>(count_j)) * static_cast<double>(haplotypes - count_j);
  return numerator / std::sqrt(spread);
}

// Writes the diagonal and the strictly lower triangle of the W x W column-major LD matrix of the
// window's tags, by window position; the upper triangle is left as it is.
void build_ld_matrix(const TagWindow& window, double* ld_matrix);

// The '1' count of the causal row, and its correlation with each window position.
int32_t correlate_causal_tags(const TagWindow& window, const uint64_t* causal_bits, double* causal_tag_r);
