#pragma once
// The extractor's output file: written through one large buffer, and removed again when the run
// does not finish it, so that a partial copy never passes for a complete one.

#include <cstddef>
#include <string_view>
#include <vector>

#include "file_helpers.h"

class OutputFile {
 public:
  // Creates or truncates `path`, or fails with "Cannot write to file <path>".
  explicit OutputFile(const char* path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes; fails with "Cannot write to file <path>" when the file refuses them.
  void write(std::string_view bytes);

  // Flushes and closes, checking both; only a finished file survives this object.
  void finish();

 private:
  void flush();
  [[noreturn]] void fail_write() const;

  const char* path_;
  UniqueFd fd_;
  bool regular_file_;  // only a regular file is ever removed, never a device such as /dev/full
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool finished_ = false;
};
