#pragma once

// The inverse of the standard normal cumulative distribution, for 0 < p < 1.
double inverse_normal_cdf(double p);
