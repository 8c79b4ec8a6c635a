/*
 * Each opening takes a stamp of the opened file; the first stamp is kept, and every later opening
 * or end-of-pass check compares against it, failing as a changed file on any difference.
 */
#include "input_file.h"

#include <sys/stat.h>

#include "failure.h"

InputFile::Stamp InputFile::stamp_of(const struct stat& status) {
  return Stamp{FileIdentity::of(status), S_ISREG(status.st_mode), static_cast<int64_t>(status.st_size),
               status.st_mtim};
}

bool InputFile::same_size_and_time(const Stamp& now) const {
  // A non-regular file, such as a device, has no size or time worth comparing, so a reopening
  // checks only its identity.
  if (!first_->regular) return true;
  return now.size == first_->size && now.modified.tv_sec == first_->modified.tv_sec &&
         now.modified.tv_nsec == first_->modified.tv_nsec;
}

UniqueFd InputFile::open() {
  struct stat status;
  UniqueFd fd = readfile(path_, &status);
  const Stamp now = stamp_of(status);
  if (!first_) {
    first_ = now;
  } else if (now.identity != first_->identity || !same_size_and_time(now)) {
    fail_changed_file(path_);
  }
  return fd;
}

void InputFile::check_unchanged(int fd) const {
  struct stat status;
  if (::fstat(fd, &status) != 0) fail_read(path_);
  if (first_ && !same_size_and_time(stamp_of(status))) fail_changed_file(path_);
}
