#pragma once
// The output's file while the copy is written to it, opened by the way its target chose, and what
// a run that ends leaves of it: a finished output in place, and never an unfinished one that could
// pass for finished. An unfinished temporary file is removed; a file written in place is emptied.

#include "output_target.h"
#include "temporary_file.h"

class OutputDestination {
 public:
  // Prepares the output for writing: empties what is written in place or, opened by its path, is a
  // regular file, or makes the temporary file of a replacement. Fails with "Cannot write to file
  // <path>". A replacement that the directory or the file system refuses to make stand for the
  // existing file in every respect writes that file in place instead.
  OutputDestination(OutputTarget target, const char* path);
  ~OutputDestination();
  OutputDestination(const OutputDestination&) = delete;
  OutputDestination& operator=(const OutputDestination&) = delete;

  int fd() const { return fd_.get(); }
  OutputWay way() const { return target_.way; }
  bool replaces_existing() const { return target_.way == OutputWay::replace && target_.copied.has_value(); }

  // Closes the file, checking the close, and puts a replacement in place; fails with "Cannot
  // write to file <path>". From the end of the writing to the exit the signals are held.
  void finish();

 private:
  const char* path_;
  OutputTarget target_;  // the way taken, and the directory kept open for the rename
  TemporaryFile temporary_;
  UniqueFd fd_;
  bool finished_ = false;
};
