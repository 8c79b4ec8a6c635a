#pragma once
// The file that a complete output is written to before it takes the output's name: created
// beside that name, so that the final rename stays within one file system, and removed again
// unless it was renamed into place, whether the run fails or SIGINT, SIGTERM or SIGHUP ends it.

#include <optional>
#include <string>
#include <sys/types.h>

#include "file_helpers.h"

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a new file, exclusively, in the directory of `final_path`, with the permission bits
  // `mode` when given (those of the file it will replace), else as a new file gets them. An empty
  // descriptor when it cannot be created.
  UniqueFd create_beside(const std::string& final_path, std::optional<mode_t> mode);

  // Renames the file to `final_path`, replacing what stands there; afterwards nothing is removed.
  bool rename_to(const std::string& final_path);

 private:
  void remove();

  std::string path_;  // empty when there is nothing to remove
};
