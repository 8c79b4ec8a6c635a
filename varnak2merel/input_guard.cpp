/*
 * Fails the run when the output's status gives the same file identity as any input.
 */
#include "input_guard.h"

#include <algorithm>

#include "failure.h"

void InputGuard::refuse_input(const struct stat& file) const {
  if (std::find(inputs_.begin(), inputs_.end(), FileIdentity::of(file)) != inputs_.end()) {
    fail_format("Output file %s is one of the input files\n", output_);
  }
}
