#pragma once
// An input file of the run, which every pass opens again. Its first opening notes which file the
// path led to and, for a regular file, its size and modification time; every later opening, and
// every pass when it stops reading, must find them again. A file renamed over the input or
// rewritten between passes is then never read as if it were the one checked.

#include <cstdint>
#include <ctime>
#include <optional>
#include <sys/types.h>

#include "file_helpers.h"
#include "file_identity.h"

class InputFile {
 public:
  explicit InputFile(const char* path) : path_(path) {}

  const char* path() const { return path_; }

  // The file that the first opening found; none before it.
  std::optional<FileIdentity> identity() const {
    return first_ ? std::optional<FileIdentity>(first_->identity) : std::nullopt;
  }

  // Opens as readfile does. From the second opening on, fails with "Input file <path> changed
  // while being read" when the path leads to another file, or the file changed.
  UniqueFd open();

  // Fails with that message when the open file `fd` no longer has the size and modification time
  // that the first opening found.
  void check_unchanged(int fd) const;

 private:
  struct Stamp {
    FileIdentity identity;
    bool regular;  // size and time are kept only for a regular file; a device has none that count
    int64_t size;
    timespec modified;
  };
  static Stamp stamp_of(const struct stat& status);
  bool same_size_and_time(const Stamp& now) const;

  const char* path_;
  std::optional<Stamp> first_;
};
