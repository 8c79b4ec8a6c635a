#pragma once
// A plain, literal and slow computation of a whole varnak run, for valid inputs only: C streams,
// fgets and strtok, one byte per allele, and every quantity of every sample recomputed from the
// rows. It shares with the program only the numerical layer (RandomStream, inverse_normal_cdf,
// cholesky_lower), which is tested on its own. Tests compare its output with the real program's.

#include <string>
#include <vector>

struct PlainOutput {
  std::string out;  // the power table
  std::string err;  // the window-size warning, when the window is wider than the tag list
};

// `arguments` are the nine command-line arguments of varnak, in their order: reference file, tag
// file, causal file, N file, prevalence, per-marker threshold, window size, samplings, seed.
// Throws std::runtime_error on input it was not written for (a file that does not open, a
// reference line with the wrong token count, a failed factorisation).
PlainOutput plain_power_table(const std::vector<std::string>& arguments);
