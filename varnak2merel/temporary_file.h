#pragma once
// The file that a complete output is written to before it takes the output's name: created in the
// directory of that name, so that the final rename stays within one file system, and removed again
// unless it was renamed into place, whether the run fails or a signal ends it.

#include <string>

#include "file_attributes.h"
#include "file_helpers.h"

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a new file, exclusively, in the directory open as `directory` (which must stay open
  // while this object lives). With `copied`, the file is given those attributes, those of the file
  // it will replace; when it cannot have exactly them it is removed again. An empty descriptor when
  // it cannot be made, with the reason in `error`.
  UniqueFd create(int directory, const FileAttributes* copied, int& error);

  // Renames the file to `name` in its directory, replacing what stands there; afterwards nothing
  // is removed. The signals stay held from the rename to the exit: the output is then in place and
  // the run has succeeded.
  bool rename_to_for_good(const std::string& name);

  // Removes the file, if there is one.
  void remove();

 private:
  int directory_ = -1;
  std::string name_;  // empty when there is nothing to remove
};
