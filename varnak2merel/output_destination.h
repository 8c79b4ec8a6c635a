#pragma once
// The output's file while the copy is written to it, readied by the way its target chose, and what
// a run that ends leaves of it: a finished output in place, and never an unfinished one that could
// pass for finished. An unfinished temporary file is removed; a file written in place is emptied.

#include "output_target.h"

class OutputDestination {
 public:
  // Empties what is written in place or, opened by its path, is a regular file. Fails with "Cannot
  // write to file <path>".
  OutputDestination(OutputTarget target, const char* path);
  ~OutputDestination();
  OutputDestination(const OutputDestination&) = delete;
  OutputDestination& operator=(const OutputDestination&) = delete;

  int fd() const { return target_.file.get(); }
  OutputWay way() const { return target_.way; }
  bool replaces_existing() const { return target_.replaces_existing; }

  // Closes the file, checking the close, and puts a replacement in place; fails with "Cannot
  // write to file <path>". From the end of the writing to the exit the signals are held.
  void finish();

 private:
  const char* path_;
  OutputTarget target_;
  bool finished_ = false;
};
