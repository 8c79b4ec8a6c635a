#pragma once
// The nine positional arguments of a run, converted and checked.

#include <cstdint>

struct RunSettings {
  const char* reference_path = nullptr;
  const char* tag_path = nullptr;
  const char* causal_path = nullptr;
  const char* n_path = nullptr;
  double prevalence = 0.0;
  double threshold = 0.0;   // per-marker, two-sided
  int32_t window_size = 0;  // W before the clamp to the number of tags
  int32_t samplings = 0;    // T
  uint32_t seed = 0;        // the 32-bit pattern of the seed argument
};

// Fails with the usage text.
[[noreturn]] void print_usage();

// Converts the arguments as atof/atoi do (text that is no number reads as 0; integers saturate at
// the 32-bit limits) and checks the window size, the samplings, the threshold and the prevalence.
RunSettings parse_arguments(int argc, char** argv);
