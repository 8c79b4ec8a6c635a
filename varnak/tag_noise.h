#pragma once
// The tags' noise: W fresh standard normal deviates, correlated by the lower Cholesky factor of
// the window's LD matrix, so that the tags' test statistics vary together as their alleles do.

#include <cstdint>

class RandomStream;

// Factorises the LD matrix in place into its lower Cholesky factor; fails when it is not
// positive definite.
void factor_ld_matrix(double* ld_matrix, int32_t window_size);

// tag_noise = L e for the next W deviates e of the stream; `deviates` holds W doubles of scratch.
void draw_tag_noise(RandomStream& random_stream, const double* factor, int32_t window_size,
                    double* deviates, double* tag_noise);
