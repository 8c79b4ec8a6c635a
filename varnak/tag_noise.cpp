#include "tag_noise.h"

#include "cholesky.h"
#include "failure.h"
#include "random_stream.h"

void factor_ld_matrix(double* ld_matrix, int32_t window_size) {
  if (cholesky_lower(ld_matrix, window_size) != 0) {
    fail("LD matrix of the tag window is not positive definite\n");
  }
}

void draw_tag_noise(RandomStream& random_stream, const double* factor, int32_t window_size,
                    double* deviates, double* tag_noise) {
  const int32_t w = window_size;
  random_stream.gaussian(deviates, w);
  // Column by column, so each component still sums its products in ascending k, and the inner
  // loop runs over contiguous memory.
  const double e0 = deviates[0];
  for (int32_t t = 0; t < w; ++t) tag_noise[t] = factor[t] * e0;
  for (int32_t k = 1; k < w; ++k) {
    const double* column = factor + static_cast<size_t>(k) * w;
    const double ek = deviates[k];
    for (int32_t t = k; t < w; ++t) tag_noise[t] += column[t] * ek;
  }
}
