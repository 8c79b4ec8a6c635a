/*
 * Puts the cached pairwise LD into window-position order and correlates the causal row with every
 * tag. ring_row maps each position to the ring row that holds its bits, count and cached entries.
 */
#include "ld_matrix.h"

#include "popcount.h"
#include "tag_window.h"

void build_ld_matrix(const TagWindow& window, double* ld_matrix) {
  const int32_t w = window.size;
  for (int32_t i = 0; i < w; ++i) {
    const int32_t row_i = window.ring_row(i);
    // For example, with W = 4, entry (3, 1) is element 7.
    double* column_part = ld_matrix + i;  // entry (i, j) is element i + j * W
    column_part[static_cast<size_t>(i) * w] = kLdDiagonal;
    for (int32_t j = 0; j < i; ++j) {
      // ring_ld is read at [row_i][row_j]; only the diagonal and the lower triangle are written.
      column_part[static_cast<size_t>(j) * w] =
          window.ring_ld[static_cast<size_t>(row_i) * w + window.ring_row(j)];
    }
  }
}

int32_t correlate_causal_tags(const TagWindow& window, const uint64_t* causal_bits, double* causal_tag_r) {
  const int32_t k = window.haplotypes;
  const int32_t causal_count = count_ones(causal_bits, window.words);
  // Formed once because the causal row is the first-count side of every pair here.
  const double causal_factor = ld_row_factor(causal_count, k);
  for (int32_t t = 0; t < window.size; ++t) {
    const int32_t row = window.ring_row(t);
    const int32_t joint = count_joint_ones(causal_bits, window.row_bits(row), window.words);
    causal_tag_r[t] = ld_entry(joint, causal_count, window.ring_count[row], k, causal_factor);
  }
  return causal_count;
}
