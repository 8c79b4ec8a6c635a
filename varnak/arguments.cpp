#include "arguments.h"

#include <cstdlib>
#include <string_view>

#include "data_line.h"
#include "failure.h"

void print_usage() {
  fail("usage:\n      ./varnak [reference file] [tag file] [causal file] [N file] [disease prevalance] "
       "[permarker thres] [window size] [# sampling] [seed]\n");
}

RunSettings parse_arguments(int argc, char** argv) {
  if (argc != 10) print_usage();
  RunSettings settings;
  settings.reference_path = argv[1];
  settings.tag_path = argv[2];
  settings.causal_path = argv[3];
  settings.n_path = argv[4];
  settings.prevalence = std::atof(argv[5]);
  settings.threshold = std::atof(argv[6]);
  settings.window_size = token_to_int(argv[7]);
  settings.samplings = token_to_int(argv[8]);
  settings.seed = static_cast<uint32_t>(token_to_int(argv[9]));

  if (settings.window_size < 1) fail("Window size has to be positive\n");
  if (settings.samplings < 1) fail("Number of samplings has to be positive\n");
  // Written so that a NaN fails too. The critical value is taken at half the threshold, which must
  // not round to 0 (as it does for the smallest positive double): the critical value would be
  // infinite and no tag could ever reach it.
  if (!(settings.threshold * 0.5 > 0.0 && settings.threshold < 2.0)) {
    fail("Per-marker threshold has to be above 0 and below 2\n");
  }
  if (!(settings.prevalence >= 0.0 && settings.prevalence < 1.0)) {
    fail("Disease prevalence has to be at least 0 and below 1\n");
  }
  return settings;
}
