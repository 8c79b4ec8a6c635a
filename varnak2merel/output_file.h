#pragma once
// The extractor's output file, written through one large buffer. A regular file, new or existing
// and also when reached through links, is written as a temporary file beside it and takes its
// place only once complete: a run that does not finish leaves it as it was, or absent. Anything
// else (/dev/null, a pipe or terminal reached through /dev/stdout) is written directly and is
// never removed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_helpers.h"
#include "temporary_file.h"

class OutputFile {
 public:
  // Prepares to write `path`, or fails with "Cannot write to file <path>".
  explicit OutputFile(const char* path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes; fails with "Cannot write to file <path>" when the file refuses them.
  void write(std::string_view bytes);

  // Flushes and closes, checking both, then puts a regular file in place. Only a finished file
  // survives this object.
  void finish();

 private:
  void flush();
  void write_through(const char* data, size_t size);
  [[noreturn]] void fail_write() const;

  std::vector<char> buffer_;  // allocated first, before anything is opened for writing
  const char* path_;
  std::string final_path_;    // the regular file that a finished output becomes; empty when written directly
  bool replacing_ = false;    // the finished output replaces an existing file
  TemporaryFile temporary_;
  UniqueFd fd_;
  size_t used_ = 0;     // bytes waiting in the buffer
  uint64_t written_ = 0;  // bytes written to the file
};
