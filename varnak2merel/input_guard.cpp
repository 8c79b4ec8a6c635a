#include "input_guard.h"

#include <optional>
#include <sys/stat.h>

#include "failure.h"
#include "file_identity.h"

namespace {

// The file that `path` leads to, links followed; none when it cannot be reached.
std::optional<FileIdentity> identify(const char* path) {
  struct stat status;
  if (::stat(path, &status) != 0) return std::nullopt;
  return FileIdentity::of(status);
}

}  // namespace

void refuse_input_as_output(const char* output, const char* reference, const char* tags) {
  const std::optional<FileIdentity> target = identify(output);
  if (!target) return;  // a file yet to be created cannot be an input
  if (target == identify(reference) || target == identify(tags)) {
    fail_format("Output file %s is one of the input files\n", output);
  }
}
