#pragma once
// Writing the output replaces or empties the file it reaches, so an output that reaches one of the
// inputs (by the same name, another name, a hard or symbolic link, or a descriptor) would destroy
// the data before it is copied. The guard judges the file itself, as the output's way found or
// opened it, never a path that might lead elsewhere by the time it is written.

#include <sys/stat.h>
#include <utility>
#include <vector>

#include "file_identity.h"

class InputGuard {
 public:
  // `output` names the output in the message; `inputs` are the files the run reads.
  InputGuard(const char* output, std::vector<FileIdentity> inputs) : output_(output), inputs_(std::move(inputs)) {}

  // Fails with "Output file <output> is one of the input files" when `file` is one of the inputs.
  void refuse_input(const struct stat& file) const;

 private:
  const char* output_;
  std::vector<FileIdentity> inputs_;
};
