#pragma once
// The linear-algebra layer: LAPACK's dpotrf on the lower triangle, on the calling thread.

#include <cstdint>

// Keeps whichever BLAS/LAPACK the system provides on the calling thread. Call before any other work.
void limit_math_threads();

// Factorises the symmetric positive-definite `order` x `order` column-major matrix given by its
// diagonal and lower triangle (leading dimension `order`) in place into its lower Cholesky factor;
// the strictly upper triangle is neither read nor written. Returns dpotrf's info: 0 on success,
// k > 0 when the leading minor of order k is not positive definite.
int32_t cholesky_lower(double* matrix, int32_t order);
